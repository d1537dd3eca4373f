#include "searchstore/storefile.h"
#include "platform/filesystem.h"
#include "searchstore/savedstore.h"
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace modTools {

std::string SavedStorePath(const std::string &catalogPath)
{
    return catalogPath + ".search";
}

bool SaveStoreFile(const StoreView &view, const CatalogStamp &stamp, const std::string &path)
{
    std::vector<unsigned char> header;
    std::vector<SavedPart> parts;
    if (!SavedStoreParts(view, stamp, header, parts))
        return false;
    parts.insert(parts.begin(), {header.data(), header.size()});

    // What a copy killed while saving left: as large as the store.
    platform::removeStaleParts(path);
    // The rename replaces the old copy in one step, so a search never maps half a file.
    platform::PartFile file;
    if (!file.open(path))
        return false;
    static const char zeros[8] = {};
    bool ok = true;
    for (const SavedPart &part : parts)
        ok = ok && file.write(part.data, part.size) && file.write(zeros, (8 - part.size % 8) % 8);
    return ok && file.commit();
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
