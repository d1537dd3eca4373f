#include "platform/filesystem.h"
#include <algorithm>
#include <random>
#ifdef _WIN32
#include <cerrno>
#include <windows.h>
#else
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace platform {

namespace {

constexpr char PartEnd[] = ".part";

bool isPartOf(const std::string &name, const std::string &prefix)
{
    const size_t end = sizeof PartEnd - 1;
    return name.size() > prefix.size() + end && name.compare(0, prefix.size(), prefix) == 0
            && name.compare(name.size() - end, end, PartEnd) == 0;
}

std::string folderOf(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string(".")
            : slash == 0              ? std::string("/")
                                      : path.substr(0, slash);
}

std::string nameOf(const std::string &path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string workNameFor(const std::string &path)
{
    std::random_device random;
    return path + '.' + std::to_string(random()) + std::to_string(random()) + PartEnd;
}

#ifdef _WIN32
std::wstring wide(const std::string &utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring out(size_t(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), out.data(), n);
    return out;
}

std::string narrow(const wchar_t *text)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(size_t(n > 0 ? n - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}
#endif

} // namespace

PartFile::~PartFile()
{
    discard();
}

#ifdef _WIN32

PathInfo pathInfo(const std::string &path, bool followLinks)
{
    PathInfo info;
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        info.error = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ENOENT
                : error == ERROR_ACCESS_DENIED                                      ? EACCES
                : error == ERROR_FILENAME_EXCED_RANGE                               ? ENAMETOOLONG
                                                                                    : EIO;
        return info;
    }
    const bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    info.regular = !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && (followLinks || !link);
    info.size = (uint64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
    return info;
}

bool mayWrite(const std::string &path)
{
    const DWORD attributes = GetFileAttributesW(wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES
            && ((attributes & FILE_ATTRIBUTE_DIRECTORY) || !(attributes & FILE_ATTRIBUTE_READONLY));
}

MappedRegion mapReadOnly(const std::string &path)
{
    MappedRegion region;
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return region;
    LARGE_INTEGER size;
    HANDLE mapping = nullptr;
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileSizeEx(file, &size) && size.QuadPart > 0)
        mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr);
    CloseHandle(file);
    if (!mapping)
        return region;
    // The view keeps the mapping alive once its handle is closed.
    const void *base = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, 0);
    CloseHandle(mapping);
    if (base) {
        region.data = static_cast<const unsigned char *>(base);
        region.size = uint64_t(size.QuadPart);
    }
    return region;
}

void unmap(const MappedRegion &region)
{
    if (region.data)
        UnmapViewOfFile(region.data);
}

// Opened without sharing: while it is written nobody else can open or delete it.
bool PartFile::open(const std::string &path)
{
    discard();
    m_path = path;
    m_work = workNameFor(path);
    HANDLE h = CreateFileW(wide(m_work).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    m_handle = h;
    return true;
}

bool PartFile::write(const void *data, uint64_t size)
{
    const auto *p = static_cast<const char *>(data);
    while (m_handle && size > 0) {
        DWORD done = 0;
        const DWORD n = DWORD(std::min<uint64_t>(size, 1u << 30));
        if (!WriteFile(m_handle, p, n, &done, nullptr) || done == 0)
            return false;
        p += done;
        size -= done;
    }
    return m_handle != nullptr;
}

bool PartFile::commit()
{
    if (!m_handle)
        return false;
    const bool flushed = FlushFileBuffers(m_handle) != 0;
    const bool closed = CloseHandle(m_handle) != 0;
    m_handle = nullptr;
    const bool ok = flushed && closed
            && MoveFileExW(wide(m_work).c_str(), wide(m_path).c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok)
        DeleteFileW(wide(m_work).c_str());
    m_work.clear();
    return ok;
}

void PartFile::discard()
{
    if (m_handle) {
        CloseHandle(m_handle);
        m_handle = nullptr;
        DeleteFileW(wide(m_work).c_str());
    }
    m_work.clear();
}

// A part still open for writing cannot be deleted: only the stale ones go.
int removeStaleParts(const std::string &path)
{
    const std::string folder = folderOf(path);
    const std::string prefix = nameOf(path) + '.';
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW(wide(folder + '\\' + prefix + '*' + PartEnd).c_str(), &found);
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    int removed = 0;
    do {
        const std::string name = narrow(found.cFileName);
        if (!(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))
            && isPartOf(name, prefix) && DeleteFileW(wide(folder + '\\' + name).c_str()))
            ++removed;
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return removed;
}

#else

PathInfo pathInfo(const std::string &path, bool followLinks)
{
    PathInfo info;
    struct stat st;
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) {
        info.error = errno;
        return info;
    }
    info.regular = S_ISREG(st.st_mode);
    info.size = uint64_t(st.st_size);
    return info;
}

bool mayWrite(const std::string &path)
{
    return ::access(path.c_str(), W_OK) == 0;
}

MappedRegion mapReadOnly(const std::string &path)
{
    MappedRegion region;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return region;
    struct stat st;
    void *base = MAP_FAILED;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        base = ::mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);
    if (base != MAP_FAILED) {
        region.data = static_cast<const unsigned char *>(base);
        region.size = uint64_t(st.st_size);
    }
    return region;
}

void unmap(const MappedRegion &region)
{
    if (region.data)
        ::munmap(const_cast<unsigned char *>(region.data), size_t(region.size));
}

// The writer holds an exclusive lock on its part from its making to its rename; the system
// drops it when the process ends, a kill included.
bool PartFile::open(const std::string &path)
{
    discard();
    m_path = path;
    for (int attempt = 0; attempt < 8; ++attempt) {
        m_work = workNameFor(path);
        m_fd = ::open(m_work.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno == EEXIST)
            continue;
        if (m_fd < 0)
            break;
        // A cleaner that locked it between the open and this lock has removed it: another name.
        struct stat st;
        if (::flock(m_fd, LOCK_EX) == 0) {
            if (::fstat(m_fd, &st) == 0 && st.st_nlink > 0)
                return true;
        } else if (errno == ENOLCK || errno == EOPNOTSUPP || errno == ENOSYS || errno == EINVAL) {
            // A file system without locks: no cleaner can lock the part either, so none
            // removes it (removeStaleParts takes only what it has locked).
            return true;
        } else {
            ::unlink(m_work.c_str());
        }
        ::close(m_fd);
        m_fd = -1;
    }
    m_work.clear();
    return false;
}

bool PartFile::write(const void *data, uint64_t size)
{
    const auto *p = static_cast<const char *>(data);
    while (m_fd >= 0 && size > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(std::min<uint64_t>(size, 1u << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= uint64_t(n);
    }
    return m_fd >= 0;
}

bool PartFile::commit()
{
    if (m_fd < 0)
        return false;
    // On the disk before the rename: a crash leaves the old copy or the whole new one.
    bool ok = ::fsync(m_fd) == 0;
    // Renamed while still locked: no cleaner can take it in between.
    ok = ok && ::rename(m_work.c_str(), m_path.c_str()) == 0;
    if (!ok)
        ::unlink(m_work.c_str());
    // Synced and renamed, the copy is in place whatever the close says.
    ::close(m_fd);
    m_fd = -1;
    m_work.clear();
    return ok;
}

void PartFile::discard()
{
    if (m_fd >= 0) {
        ::unlink(m_work.c_str());
        ::close(m_fd);
        m_fd = -1;
    }
    m_work.clear();
}

int removeStaleParts(const std::string &path)
{
    const std::string folder = folderOf(path);
    const std::string prefix = nameOf(path) + '.';
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!isPartOf(name, prefix))
            continue;
        const std::string full = folder + '/' + name;
        // Only a plain file, never a link; only while nobody holds it, and the very file locked.
        const int fd = ::open(full.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat held, named;
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && ::lstat(full.c_str(), &named) == 0 && named.st_dev == held.st_dev
            && named.st_ino == held.st_ino && ::unlink(full.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

#endif

} // namespace platform
