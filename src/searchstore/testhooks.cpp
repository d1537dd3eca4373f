#include "searchstore/testhooks.h"
#include "catalog/catalog.h"
#include "searchstore/searchbooks.h"
#include "searchstore/searchstorekeeper.h"

namespace modTools {

void ResetCatalogForTesting()
{
    // No worker goes on reading a catalog whose folder is about to go.
    StopSearchStore();
    SetCatalogPathOverride(QString());
    SetSearchYoAsYe(false);
    storeSearchTuning() = StoreSearchTuning();
}

} // namespace modTools
