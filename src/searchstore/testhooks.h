#pragma once
// For tests and benchmarks only (the program's own files include it only where they define its
// hooks): how the search store searches, and the catalog's process-wide state back to a new
// program's.
#include "searchstore/searchtuning.h"

namespace modTools {

// The search store stopped and let go (its worker ended), no --catalog override, ё and е
// told apart again, the store's search by its own choice.
void ResetCatalogForTesting();

// The saved copy beside the catalog taken for this process's searches when it shows the catalog
// as it is now, else brought up to date from the changed books or made afresh and saved, as
// RefreshSavedSearchStore does after a synchronization without a window: the tests of the saved
// copy search through it. Any failure leaves searches to the engine.
void UseSavedSearchStore();

} // namespace modTools
