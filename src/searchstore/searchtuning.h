#pragma once
#include <cstddef>

namespace modTools {

// How StoreView::find goes about a search. By default it chooses for itself: the literal run of
// the patterns that costs least to look for (by how often it occurs in a sample of its field)
// or every book in turn, on several threads (chunks of the ID range, joined in ID order) when the
// search is long. Tests set these to run every way on a small catalog; the rows never differ.
// The program itself keeps the defaults.
struct StoreSearchTuning {
    enum Plan { Auto, Rows };
    Plan plan = Auto;      // Rows: every book in turn, no key
    unsigned threads = 0;  // 0: by the search's expected cost, up to 8
    size_t chunkBooks = 0; // books a chunk; 0: an eighth of each thread's share, 4096 or more
};
StoreSearchTuning &storeSearchTuning();

} // namespace modTools
