#pragma once
#include <cstddef>

namespace platform {

// Asks the system to back the whole pages of a large, long-lived block with huge pages where
// it can: random reads across it (the search store's rows) then miss the address cache far
// less often. A hint only; nothing happens where there is no such thing.
void preferHugePages(const void *data, size_t bytes);

} // namespace platform
