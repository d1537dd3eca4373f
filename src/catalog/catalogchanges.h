#pragma once
#include <QString>
#include <QtGlobal>
#include <vector>

struct sqlite3;

namespace modTools {

// Every writer of table b reports the books it changed here, inside the same transaction as the
// change: the catalog's generation goes up by one and each book is noted with it, so that a
// search store built earlier reads afresh exactly these books. Raises AppError; the caller's
// transaction then rolls back the change with the note.
void NoteCatalogChange(sqlite3 *db, const std::vector<qint32> &changedIds);

// Which file and which state of it: the file's own ID and its generation.
struct CatalogStamp {
    QString catalogId;
    qint64 generation = -1;
    bool operator==(const CatalogStamp &other) const
    {
        return generation == other.generation && catalogId == other.catalogId;
    }
    bool operator!=(const CatalogStamp &other) const { return !(*this == other); }
};

// The stamp of the open catalog. Raises AppError.
CatalogStamp ReadCatalogStamp(sqlite3 *db);

// Brings a file made by an earlier catalog maker to this version's structure in one
// transaction: no trigram index and no triggers, the index on d without the shown columns, the
// generation and the change notes. A file already there is left untouched. Raises AppError.
void UpgradeCatalogFile(sqlite3 *db);

} // namespace modTools
