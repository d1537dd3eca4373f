#include "catalog/catalogchanges.h"
#include "catalog/catalogschemasql.h"
#include "platform/apperror.h"
#include <QUuid>
#include <sqlite3.h>

namespace modTools {

namespace {

[[noreturn]] void raise(sqlite3 *db, const char *source)
{
    throw AppError(sqlite3_errcode(db), QString::fromLatin1(source), QString::fromUtf8(sqlite3_errmsg(db)));
}

struct Statement {
    sqlite3_stmt *stmt = nullptr;
    Statement(sqlite3 *db, const char *sql, const char *source)
    {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK)
            raise(db, source);
    }
    ~Statement() { sqlite3_finalize(stmt); }
};

void exec(sqlite3 *db, const char *sql, const char *source)
{
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        raise(db, source);
}

bool exists(sqlite3 *db, const char *sql, const char *source)
{
    Statement st(db, sql, source);
    return sqlite3_step(st.stmt) == SQLITE_ROW;
}

// What the file holds that this version does not keep, or lacks: nothing when it is current.
bool needsUpgrade(sqlite3 *db, const char *source)
{
    Statement st(db,
                 "select count(*) from sqlite_master where"
                 " (type = 'table' and name in ('b_state', 'b_changed'))",
                 source);
    Statement old(db,
                  "select count(*) from sqlite_master where (type = 'trigger' and tbl_name = 'b')"
                  " or (type = 'table' and name = 'b_fts')"
                  " or (type = 'index' and name = 'b_d' and (select count(*) from pragma_index_info('b_d')) > 1)",
                  source);
    if (sqlite3_step(st.stmt) != SQLITE_ROW || sqlite3_step(old.stmt) != SQLITE_ROW)
        raise(db, source);
    return sqlite3_column_int(st.stmt, 0) != 2 || sqlite3_column_int(old.stmt, 0) != 0;
}

} // namespace

void NoteCatalogChange(sqlite3 *db, const std::vector<qint32> &changedIds)
{
    static const char source[] = "NoteCatalogChange";
    if (changedIds.empty())
        return;
    exec(db, "update b_state set g = g + 1", source);
    Statement read(db, "select g from b_state", source);
    if (sqlite3_step(read.stmt) != SQLITE_ROW)
        raise(db, source);
    const sqlite3_int64 generation = sqlite3_column_int64(read.stmt, 0);
    Statement note(db, "insert or replace into b_changed (n, g) values (?, ?)", source);
    for (const qint32 id : changedIds) {
        if (sqlite3_bind_int64(note.stmt, 1, id) != SQLITE_OK
            || sqlite3_bind_int64(note.stmt, 2, generation) != SQLITE_OK
            || sqlite3_step(note.stmt) != SQLITE_DONE || sqlite3_reset(note.stmt) != SQLITE_OK)
            raise(db, source);
    }
}

CatalogStamp ReadCatalogStamp(sqlite3 *db)
{
    static const char source[] = "ReadCatalogStamp";
    Statement st(db, "select id, g from b_state", source);
    const int rc = sqlite3_step(st.stmt);
    if (rc == SQLITE_DONE)
        throw AppError(SQLITE_CORRUPT, QString::fromLatin1(source),
                       QStringLiteral("The catalog has no generation record"));
    if (rc != SQLITE_ROW)
        raise(db, source);
    CatalogStamp stamp;
    stamp.catalogId = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st.stmt, 0)));
    stamp.generation = sqlite3_column_int64(st.stmt, 1);
    return stamp;
}

void UpgradeCatalogFile(sqlite3 *db)
{
    static const char source[] = "UpgradeCatalogFile";
    if (!needsUpgrade(db, source))
        return;
    // Freed pages need not be overwritten: the dropped index is hundreds of megabytes.
    exec(db, "pragma secure_delete = off; begin immediate", source);
    try {
        // Another program may have done it meanwhile.
        if (needsUpgrade(db, source)) {
            exec(db,
                 "drop trigger if exists b_fts_ai; drop trigger if exists b_fts_ad;"
                 " drop trigger if exists b_fts_au; drop table if exists b_fts",
                 source);
            if (exists(db, "select 1 from sqlite_master where type = 'index' and name = 'b_d'", source)) {
                exec(db, "drop index b_d", source);
                exec(db, schema::DateIndexSql, source);
            }
            if (!exists(db, "select 1 from sqlite_master where type = 'table' and name = 'b_state'", source)) {
                exec(db, schema::StateSql, source);
                Statement insert(db, "insert into b_state (id, g) values (?, 0)", source);
                const QByteArray id = QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1();
                if (sqlite3_bind_text(insert.stmt, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT) != SQLITE_OK
                    || sqlite3_step(insert.stmt) != SQLITE_DONE)
                    raise(db, source);
            }
            exec(db, schema::ChangedSql, source);
        }
        exec(db, "commit", source);
    } catch (...) {
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
        throw;
    }
}

} // namespace modTools
