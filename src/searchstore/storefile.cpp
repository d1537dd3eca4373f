#include "searchstore/storefile.h"
#include "searchstore/savedstore.h"
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace modTools {

std::string SavedStorePath(const std::string &catalogPath)
{
    return catalogPath + ".search";
}

namespace {

bool writeAll(int fd, const void *data, uint64_t size)
{
    const auto *p = static_cast<const char *>(data);
    while (size > 0) {
        const ssize_t n = ::write(fd, p, size_t(std::min<uint64_t>(size, 1u << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= uint64_t(n);
    }
    return true;
}

} // namespace

bool SaveStoreFile(const StoreView &view, const CatalogStamp &stamp, const std::string &path)
{
    std::vector<unsigned char> header;
    std::vector<SavedPart> parts;
    if (!SavedStoreParts(view, stamp, header, parts))
        return false;
    parts.insert(parts.begin(), {header.data(), header.size()});

    // A name nobody else picks, in the same folder: the rename replaces the old copy in one step,
    // so a search never maps half a file.
    std::random_device random;
    const std::string work = path + '.' + std::to_string(random()) + std::to_string(getpid()) + ".part";
    const int fd = open(work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    static const char zeros[8] = {};
    bool ok = true;
    for (const SavedPart &part : parts)
        ok = ok && writeAll(fd, part.data, part.size) && writeAll(fd, zeros, (8 - part.size % 8) % 8);
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(work.c_str(), path.c_str()) == 0;
    if (!ok)
        unlink(work.c_str());
    return ok;
}

std::shared_ptr<const MappedFile> MappedFile::map(const std::string &path)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    void *base = MAP_FAILED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        base = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (base == MAP_FAILED)
        return nullptr;
    return std::shared_ptr<const MappedFile>(
            new MappedFile(static_cast<const unsigned char *>(base), uint64_t(st.st_size)));
}

MappedFile::~MappedFile()
{
    munmap(const_cast<unsigned char *>(m_base), size_t(m_size));
}

} // namespace modTools
