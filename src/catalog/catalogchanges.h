#pragma once
#include <QtGlobal>
#include <vector>

struct sqlite3;

namespace modTools {

// Every writer of table b reports the books it changed here, inside the same transaction as the
// change, so that whatever is kept beside the table (the search store) can tell what to reload.
void NoteCatalogChange(sqlite3 *db, const std::vector<qint32> &changedIds);

} // namespace modTools
