#pragma once
#include <cstdint>
#include <string>

// The file calls of the Qt-free parts (the command line's search, the catalog file, the saved
// search store), with the paths in UTF-8 on every system.
namespace platform {

// What the system tells of a path.
struct PathInfo {
    int error = 0; // the errno value when the path cannot be looked at (ENOENT: nothing there)
    bool regular = false;
    uint64_t size = 0;
    bool exists() const { return error == 0; }
};
// Links are followed unless followLinks is false (a link is then no regular file).
PathInfo pathInfo(const std::string &path, bool followLinks = true);

// Whether this process may write to the file or folder at path.
bool mayWrite(const std::string &path);

// A file mapped read-only: data null when it is missing, empty or not a plain file.
struct MappedRegion {
    const unsigned char *data = nullptr;
    uint64_t size = 0;
};
MappedRegion mapReadOnly(const std::string &path);
void unmap(const MappedRegion &region);

// A file written under a name of its own beside its place ("PATH.<random>.part"), then put in
// place in one step, so that nobody ever reads half of it. While it is written no other
// process takes it for a leftover (removeStaleParts); destroyed unfinished, it is removed.
class PartFile {
public:
    PartFile() = default;
    ~PartFile();
    PartFile(const PartFile &) = delete;
    PartFile &operator=(const PartFile &) = delete;
    // Makes the file for path; false when it cannot.
    bool open(const std::string &path);
    bool write(const void *data, uint64_t size);
    // Flushes it to the disk and renames it over path; false (and nothing left) when it fails.
    bool commit();

private:
    void discard();
    std::string m_path;
    std::string m_work;
#ifdef _WIN32
    void *m_handle = nullptr;
#else
    int m_fd = -1;
#endif
};

// Removes the part files of path ("PATH.*.part") that no running process writes any longer:
// those of a copy that was killed while saving. Returns how many.
int removeStaleParts(const std::string &path);

} // namespace platform
