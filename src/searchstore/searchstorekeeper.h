#pragma once
#include "searchstore/searchstore.h"
#include <memory>

struct sqlite3;

// The program keeps one search store, of the catalog at CatalogPath(). It is made on a worker
// thread, so nobody waits for it; until it is ready, searches run in the engine.
namespace modTools {

// Starts making the store of the catalog at CatalogPath() and returns at once; a store of
// another file is let go of.
void StartSearchStore();
// Brings the store up to the catalog on the worker thread, reading only the changed books.
void RefreshSearchStoreLater();
// After the catalog was written (a synchronization without a window): brings the saved copy
// beside it, when there is one, up to date from the changed books, so that the next one-shot
// search answers from it at once. Any failure leaves it to the next search.
void RefreshSavedSearchStore();
// Waits for the worker thread (benchmarks and tests).
void WaitForSearchStore();
// Stops the worker and lets the store go.
void StopSearchStore();

// The store for a search on db, the catalog at CatalogPath() inside a read transaction whose
// stamp is given: brought up to it first when books changed meanwhile. Nothing while no store
// of this file is ready. Raises AppError.
std::shared_ptr<const SearchStore> SearchStoreFor(sqlite3 *db, const CatalogStamp &stamp);

} // namespace modTools
