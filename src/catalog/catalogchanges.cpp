#include "catalog/catalogchanges.h"
#include "catalog/catalog.h"
#include "catalog/catalogschemasql.h"
#include "catalog/statement.h"
#include "platform/apperror.h"
#include <QUuid>
#include <sqlite3.h>
#include <string>

namespace modTools {

namespace {

bool exists(sqlite3 *db, const char *sql, const char *source)
{
    Statement st(db, sql, source);
    return st.step();
}

// What the file holds that this version does not keep, or lacks: nothing when it is current.
bool needsUpgrade(sqlite3 *db, const char *source)
{
    const std::string current =
            std::string("select (select count(*) from sqlite_master where"
                        "         type = 'table' and name in ('b_state', 'b_changed'))"
                        "     + (select count(*) from pragma_table_info('b_state') where name = 'w') + ")
            + schema::NotingTriggerCountSql;
    Statement st(db, current.c_str(), source);
    Statement old(
            db,
            "select count(*) from sqlite_master where"
            " (type = 'trigger' and tbl_name = 'b' and name in ('b_fts_ai', 'b_fts_ad', 'b_fts_au'))"
            " or (type = 'table' and name = 'b_fts')"
            " or (type = 'index' and name = 'b_d' and (select count(*) from pragma_index_info('b_d')) > 1)",
            source);
    if (!st.step() || !old.step())
        throw AppError(SQLITE_ERROR, QString::fromLatin1(source), QStringLiteral("A count gave no row"));
    return sqlite3_column_int(st.handle(), 0) != 6 || sqlite3_column_int(old.handle(), 0) != 0;
}

bool hasNotingTriggers(sqlite3 *db, const char *source)
{
    Statement st(db, (std::string("select ") + schema::NotingTriggerCountSql).c_str(), source);
    return st.step() && sqlite3_column_int(st.handle(), 0) == 3;
}

} // namespace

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
    static const char source[] = "UpgradeCatalogFile";
    if (!needsUpgrade(db, source))
        return;
    // Freed pages need not be overwritten: the dropped index is hundreds of megabytes.
    ExecuteScript(db, "pragma secure_delete = off; begin immediate", source);
    try {
        // Another program may have done it meanwhile.
        if (needsUpgrade(db, source)) {
            ExecuteScript(db,
                          "drop trigger if exists b_fts_ai; drop trigger if exists b_fts_ad;"
                          " drop trigger if exists b_fts_au; drop table if exists b_fts",
                          source);
            if (exists(db, "select 1 from sqlite_master where type = 'index' and name = 'b_d'", source)) {
                ExecuteScript(db, "drop index b_d", source);
                ExecuteScript(db, schema::DateIndexSql, source);
            }
            if (!exists(db, "select 1 from sqlite_master where type = 'table' and name = 'b_state'",
                        source)) {
                ExecuteScript(db, schema::StateSql, source);
                Statement insert(db, "insert into b_state (id, g) values (?, 0)", source);
                insert.bindText(1, QUuid::createUuid().toString(QUuid::WithoutBraces));
                insert.run();
            } else if (!exists(db, "select 1 from pragma_table_info('b_state') where name = 'w'", source)) {
                ExecuteScript(db, schema::StateWriterColumnSql, source);
            }
            ExecuteScript(db, schema::ChangedSql, source);
            if (!hasNotingTriggers(db, source)) {
                ExecuteScript(db,
                              "drop trigger if exists b_noted_insert; drop trigger if exists b_noted_update;"
                              " drop trigger if exists b_noted_delete",
                              source);
                ExecuteScript(db, schema::NotingTriggersSql, source);
                // Until now another program's changes went unnoticed: no store made before may
                // be taken for this file.
                Statement renew(db, "update b_state set id = ?", source);
                renew.bindText(1, QUuid::createUuid().toString(QUuid::WithoutBraces));
                renew.run();
            }
        }
        ExecuteScript(db, "commit", source);
    } catch (...) {
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace modTools
