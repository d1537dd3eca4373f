#include "catalog/engineerror.h"
#include <sqlite3.h>

namespace modTools {

void ThrowEngineError(sqlite3 *db, int rc, const char *source)
{
    throw EngineError(rc, source, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

} // namespace modTools
