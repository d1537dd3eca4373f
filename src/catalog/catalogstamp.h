#pragma once
#include <cstdint>
#include <string>

struct sqlite3;

// Which catalog file and which state of it, without Qt: the window's search store, its saved
// copy and the command line's search compare stamps to know whether a store shows the
// catalog as it is now.
namespace modTools {

// The file's own ID and its generation (table b_state), raised by every change of table b, the
// program's own (NoteCatalogChange) and any other program's (the file's triggers). An empty ID:
// a file that does not note other programs' changes, whose stamp proves nothing and equals none.
struct CatalogStamp {
    std::string catalogId;
    int64_t generation = -1;
    bool tracked() const { return !catalogId.empty(); }
    bool operator==(const CatalogStamp &other) const
    {
        return tracked() && generation == other.generation && catalogId == other.catalogId;
    }
    bool operator!=(const CatalogStamp &other) const { return !(*this == other); }
};

// Reads the stamp of the open catalog: SQLITE_OK, SQLITE_DONE for a catalog without its
// generation record, or the engine's error.
int ReadStampOf(sqlite3 *db, CatalogStamp &stamp);

} // namespace modTools
