#pragma once
#include "catalog/catalogstamp.h"
#include "catalog/storeview.h"
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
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
// the file exactly and (with checkSums) the checksums of every byte (a million books: 136 MB,
// 2-4 ms on 8 threads); the searches still check the offsets where they read them
// (DamagedStore). False when the file is not a whole copy of this program's.
// fileMapping: base is a read-only mapping of the file, whose pages are let go once read for
// their checksums (a search maps again what it reads), so a check of the whole copy does not hold
// the whole copy in memory.
bool ViewSavedStore(const unsigned char *base, uint64_t size, StoreView &view, CatalogStamp &stamp,
                    bool checkSums = true, bool fileMapping = false);

// The checksums of a mapped copy checked on threads of their own while the caller goes on (the
// command line's quick search reads the catalog's stamp and searches meanwhile, and shows nothing
// before whole() says yes). fileMapping as above. The destructor waits for the threads.
class SavedStoreCheck {
public:
    static constexpr int Pieces = 16; // the bytes after the header, each piece with its checksum
    SavedStoreCheck(const unsigned char *base, uint64_t size, bool fileMapping = false);
    ~SavedStoreCheck();
    SavedStoreCheck(const SavedStoreCheck &) = delete;
    SavedStoreCheck &operator=(const SavedStoreCheck &) = delete;
    // Waits for the check: true when every byte has its checksum.
    bool whole();

private:
    uint64_t m_sums[Pieces];
    std::atomic<bool> m_whole{true};
    std::vector<std::thread> m_threads;
};

// Reads the whole of every offset and capital block: true when they hold together, as a copy
// that a long-running search keeps must.
bool CheckSavedStore(const StoreView &view);

} // namespace modTools
