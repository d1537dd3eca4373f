#include "catalog/catalogchanges.h"
#include "catalog/catalog.h"
#include "catalog/catalogfile.h"
#include "catalog/engineerror.h"
#include "catalog/statement.h"
#include "platform/apperror.h"
#include <sqlite3.h>
#include <string>

namespace modTools {

void BeginOwnChanges(sqlite3 *db)
{
    // The first write of the transaction: a read-only catalog is named here.
    ExecuteScript(db, "update b_state set w = 1", "BeginOwnChanges", &CatalogErrorText);
}

void NoteCatalogChange(sqlite3 *db, const std::vector<qint32> &changedIds)
{
    static const char source[] = "NoteCatalogChange";
    if (changedIds.empty()) {
        ExecuteScript(db, "update b_state set w = 0", source);
        return;
    }
    ExecuteScript(db, "update b_state set g = g + 1, w = 0", source);
    Statement read(db, "select g from b_state", source);
    if (!read.step())
        throw AppError(SQLITE_CORRUPT, QString::fromLatin1(source),
                       QStringLiteral("The catalog has no generation record"));
    const sqlite3_int64 generation = sqlite3_column_int64(read.handle(), 0);
    Statement note(db, "insert or replace into b_changed (n, g) values (?, ?)", source);
    for (const qint32 id : changedIds) {
        note.bindInt(1, id);
        note.bindInt(2, generation);
        note.run();
    }
}

CatalogStamp ReadCatalogStamp(sqlite3 *db)
{
    static const char source[] = "ReadCatalogStamp";
    CatalogStamp stamp;
    const int rc = ReadStampOf(db, stamp);
    if (rc == SQLITE_DONE)
        throw AppError(SQLITE_CORRUPT, QString::fromLatin1(source),
                       QStringLiteral("The catalog has no generation record"));
    if (rc != SQLITE_OK)
        RaiseEngineError(db, rc, source);
    return stamp;
}

void UpgradeCatalogFile(sqlite3 *db)
{
    try {
        UpgradeCatalog(db);
    } catch (const EngineError &e) {
        RaiseAppError(e);
    }
}

} // namespace modTools
