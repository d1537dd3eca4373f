#pragma once
#include "catalog/catalogstamp.h"
#include <QtGlobal>
#include <vector>

struct sqlite3;

namespace modTools {

// Every writer of table b reports the books it changed here, inside the same transaction as the
// change: the catalog's generation goes up by one and each book is noted with it, so that a
// search store built earlier reads afresh exactly these books. Raises AppError; the caller's
// transaction then rolls back the change with the note.
// The program's own writer calls BeginOwnChanges before its first change of the transaction, so
// that the file's triggers, which note other programs' changes, pass its changes over; its
// NoteCatalogChange ends that (also with no books changed). Raise AppError.
void BeginOwnChanges(sqlite3 *db);
void NoteCatalogChange(sqlite3 *db, const std::vector<qint32> &changedIds);

// The stamp of the open catalog. Raises AppError.
CatalogStamp ReadCatalogStamp(sqlite3 *db);

// Brings a file made by an earlier catalog maker to this version's structure in one
// transaction: no trigram index and its triggers, the index on d without the shown columns, the
// generation, the change notes and the triggers that note other programs' changes. A file already there is left untouched. Raises AppError.
void UpgradeCatalogFile(sqlite3 *db);

} // namespace modTools
