/*
 * Reads the catalog's stamp through the plain SQLite interface, reporting failure by result code
 * instead of an exception.
 */
#include "catalog/catalogstamp.h"
#include <sqlite3.h>

namespace modTools {

int ReadStampOf(sqlite3 *db, CatalogStamp &stamp)
{
    sqlite3_stmt *st = nullptr;
    int rc = sqlite3_prepare_v2(db, "select id, g from b_state", -1, &st, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        const auto *id = reinterpret_cast<const char *>(sqlite3_column_text(st, 0));
        // The length is asked for after the text, so it counts UTF-8 bytes.
        stamp.catalogId.assign(id ? id : "", size_t(sqlite3_column_bytes(st, 0)));
        stamp.generation = sqlite3_column_int64(st, 1);
        rc = SQLITE_OK;
    }
    sqlite3_finalize(st);
    return rc;
}

} // namespace modTools
