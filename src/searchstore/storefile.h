#pragma once
#include "catalog/catalogstamp.h"
#include "searchstore/storeview.h"
#include <cstdint>
#include <memory>
#include <string>

// The saved copy of a search store as a file, without Qt: written beside the catalog and mapped
// into memory as it lies, by the command line's search and by the rest of the program alike.
namespace modTools {

// The file beside the catalog that keeps a copy of its store.
std::string SavedStorePath(const std::string &catalogPath);

// Writes the copy under a name of its own and puts it in place in one step; false when it
// cannot (the search goes on without it).
bool SaveStoreFile(const StoreView &view, const CatalogStamp &stamp, const std::string &path);

// A file mapped read-only for as long as this lives.
class MappedFile {
public:
    // Nothing when the file is missing, empty or not a plain file.
    static std::shared_ptr<const MappedFile> map(const std::string &path);
    ~MappedFile();
    MappedFile(const MappedFile &) = delete;
    MappedFile &operator=(const MappedFile &) = delete;
    const unsigned char *data() const { return m_base; }
    uint64_t size() const { return m_size; }

private:
    MappedFile(const unsigned char *base, uint64_t size) : m_base(base), m_size(size) {}
    const unsigned char *m_base;
    uint64_t m_size;
};

} // namespace modTools
