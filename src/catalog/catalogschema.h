#pragma once
#include <QString>
#include <functional>

struct sqlite3;

// Fills table b of a catalog that is being made, before its indexes exist (a bulk load is
// many times faster that way). Returns false and sets *error, or raises AppError, to give up.
using CatalogFiller = std::function<bool(sqlite3 *db, QString *error)>;

// Makes a new catalog file at path: table b, the index on d, the file's ID with generation 0
// and the empty table of change notes, WAL journal. Never replaces an existing entry; on failure nothing is left at path and *error
// says why.
bool createCatalogFile(const QString &path, QString *error);
bool createCatalogFile(const QString &path, QString *error, const CatalogFiller &fill);

// Sets up the structure of a new catalog in the existing empty file at path (0 bytes: a file
// made by hand or by a copy that failed), in place and in one transaction. True when it did; a
// file that is not empty, not a plain file, or that another program filled meanwhile is left as
// it is. *error says why it could not.
bool setUpEmptyCatalogFile(const QString &path, QString *error);
