#include "catalog/catalogstamp.h"
#include "catalog/catalogschemasql.h"
#include <sqlite3.h>
#include <string>

namespace modTools {

namespace {

bool hasStateTable(sqlite3 *db)
{
    sqlite3_stmt *st = nullptr;
    bool found = true; // when even this fails, the stamp's own read tells why
    if (sqlite3_prepare_v2(db, "select 1 from sqlite_master where type = 'table' and name = 'b_state'", -1,
                           &st, nullptr)
        == SQLITE_OK) {
        const int rc = sqlite3_step(st);
        found = rc != SQLITE_DONE;
    }
    sqlite3_finalize(st);
    return found;
}

} // namespace

int ReadStampOf(sqlite3 *db, CatalogStamp &stamp)
{
    static const std::string sql =
            std::string("select id, g, ") + schema::NotingTriggerCountSql + " from b_state";
    // A file of an earlier maker, opened read-only and so never upgraded, has no table b_state:
    // it notes no change, like a file without the triggers.
    if (!hasStateTable(db)) {
        stamp = CatalogStamp();
        return SQLITE_OK;
    }
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        const auto *id = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        stamp.catalogId.assign(id ? id : "", size_t(sqlite3_column_bytes(st, 0)));
        stamp.generation = sqlite3_column_int64(st, 1);
        // Without its triggers the file does not note other programs' changes: no stamp of it
        // proves a store current.
        if (sqlite3_column_int(st, 2) != 3)
            stamp.catalogId.clear();
        rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
    return rc;
}

} // namespace modTools
