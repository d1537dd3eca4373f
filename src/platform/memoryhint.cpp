/*
 * Asks Linux to back a large buffer with huge pages; elsewhere it does nothing.
 */
#include "platform/memoryhint.h"
#include <cstdint>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace platform {

void preferHugePages(const void *data, size_t bytes)
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t Huge = uintptr_t(2) << 20;
    // Rounded inwards to whole 2 MiB blocks, so memory outside the buffer is never touched: 6 MiB
    // starting at 3 MiB gives 4 to 8 MiB. A buffer without a whole block gives no range.
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + Huge - 1) & ~(Huge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(Huge - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data;
    (void)bytes;
#endif
}

} // namespace platform
