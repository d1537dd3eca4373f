#pragma once
#include "catalog/catalogstamp.h"
#include "searchstore/storeview.h"
#include <cstdint>
#include <string>
#include <vector>

// The layout of the saved copy of a search store, a file beside the catalog that a one-shot
// search maps into memory as it lies instead of reading the whole table. Without Qt: the
// command line's search reads it before anything of Qt is loaded.
namespace modTools {

// One part of the file, in the order they lie: header, the blocks' checksums, ids, dates,
// nulls, p and z, then per field its offsets, bytes, capital counts, capital places and capital
// blocks.
struct SavedPart {
    const void *data;
    uint64_t size;
};

// The parts after the header and the checksums lie in blocks of 2^shift bytes, each with its
// own checksum: a search reads and checks only the blocks it needs.
constexpr unsigned SavedBlockShift = 16;

// The header (with the blocks' checksums) and the parts of a store, for its writer (each part
// padded to 8 bytes). False when the stamp cannot be written (an ID of 64 bytes or more).
bool SavedStoreParts(const StoreView &view, const CatalogStamp &stamp, std::vector<unsigned char> &header,
                     std::vector<SavedPart> &parts, unsigned blockShift = SavedBlockShift);

// Points view into the mapped file after checking the header and its checksum, the parts'
// sizes and that they fill the file exactly. False when the file is not a whole copy of this
// program's. checkSums: every block's checksum now (a million books: 91 MB, a few ms on 8
// threads); otherwise the view checks each block when a search first reads it, and a search
// that meets a damaged block throws DamagedStore (view.blocks).
// fileMapping: base is a read-only mapping of the file, whose pages are let go once checked or
// scanned (a search maps again what it reads), so that a search does not hold the whole copy
// in memory.
bool ViewSavedStore(const unsigned char *base, uint64_t size, StoreView &view, CatalogStamp &stamp,
                    bool checkSums = true, bool fileMapping = false);

// Reads the whole of every offset and capital block: true when they hold together, as a copy
// that a long-running search keeps must.
bool CheckSavedStore(const StoreView &view);

} // namespace modTools
