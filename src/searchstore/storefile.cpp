#include "searchstore/storefile.h"
#include "platform/filesystem.h"
#include "searchstore/savedstore.h"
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
    const platform::MappedRegion region = platform::mapReadOnly(path);
    if (!region.data)
        return nullptr;
    return std::shared_ptr<const MappedFile>(new MappedFile(region.data, region.size));
}

MappedFile::~MappedFile()
{
    platform::unmap({m_base, m_size});
}

} // namespace modTools
