#pragma once
#include <functional>
#include <memory>
#include <string>

struct sqlite3;

// The catalog file through the engine's C interface alone: its structure set up in a new file,
// brought up from an earlier version, its errors told to the user, and the opening the command
// line's search does before anything of Qt is loaded. The rest of the program uses the same
// set-up, upgrade and texts through catalog.h and catalogchanges.h. Errors are EngineError.
namespace modTools {

// A new random ID of a catalog file (a GUID as text, without braces).
std::string NewCatalogId();

// What an engine error means for the catalog file at path, for the user: a Russian text naming
// the path, the engine's own text after it in parentheses.
std::string CatalogErrorMessage(int rc, const std::string &path, const std::string &engineText);

// Fills table b of a catalog that is being made, before its indexes exist; false with *error
// set gives up.
using CatalogRowsFiller = std::function<bool(sqlite3 *db, std::string *error)>;
// The structure of a new catalog, on an open transaction: table b (filled by fill), the index
// on d, the file's ID with generation 0, the change notes and their triggers.
void BuildCatalogSchema(sqlite3 *db, const CatalogRowsFiller &fill, const char *source);

// Sets up the structure of a new catalog in the existing empty file at path (0 bytes), in
// place and in one transaction. True when it did; a file that is not empty, not a plain file,
// or that another program filled meanwhile is left as it is. *error says why it could not.
bool SetUpEmptyCatalog(const std::string &path, std::string *error);

// Brings a file made by an earlier catalog maker to this version's structure in one
// transaction; a file already there is left untouched.
void UpgradeCatalog(sqlite3 *db);

struct CloseEngine {
    void operator()(sqlite3 *db) const;
};
using EngineRef = std::unique_ptr<sqlite3, CloseEngine>;

// Opens the existing catalog at path as OpenCatalogAt does, without our like: read-write (an
// empty file set up, an earlier structure brought up), or read-only where the file or its
// folder may not be written. Errors of the file itself come as EngineError whose text is
// CatalogErrorMessage's.
EngineRef OpenCatalogFile(const std::string &path);

} // namespace modTools
