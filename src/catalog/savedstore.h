#pragma once
#include "catalog/catalogstamp.h"
#include "catalog/storeview.h"
#include <cstdint>
#include <string>
#include <vector>

// The layout of the saved copy of a search store, a file beside the catalog that a one-shot
// search maps into memory as it lies instead of reading the whole table. Without Qt: the
// command line's quick search reads it before anything of Qt is loaded.
namespace modTools {

// One part of the file, in the order they lie: header, ids, dates, nulls, p and z, then per
// field its offsets, bytes, capital counts, capital places and capital blocks.
struct SavedPart {
    const void *data;
    uint64_t size;
};

// The header and the parts of a store, for its writer (each part padded to 8 bytes). False
// when the stamp cannot be written (an ID of 64 bytes or more).
bool SavedStoreParts(const StoreView &view, const CatalogStamp &stamp, std::vector<unsigned char> &header,
                     std::vector<SavedPart> &parts);

// Points view into the mapped file after checking the header, the parts' sizes, that they fill
// the file exactly and the checksums of every byte (a million books: 136 MB, 2-4 ms on 8 threads); the searches
// still check the offsets where they read them (DamagedStore). False when the file is not a whole
// copy of this program's.
bool ViewSavedStore(const unsigned char *base, uint64_t size, StoreView &view, CatalogStamp &stamp);

// Reads the whole of every offset and capital block: true when they hold together, as a copy
// that a long-running search keeps must.
bool CheckSavedStore(const StoreView &view);

} // namespace modTools
