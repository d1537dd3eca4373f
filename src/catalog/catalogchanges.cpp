#include "catalog/catalogchanges.h"

namespace modTools {

void NoteCatalogChange(sqlite3 *, const std::vector<qint32> &)
{
    // Nothing is kept beside table b yet.
}

} // namespace modTools
