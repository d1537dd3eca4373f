#include "platform/mappedpages.h"
#include <cstdint>
#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace platform {

void dropMappedPages(const void *at, size_t bytes)
{
#if defined(__linux__)
    const auto page = uintptr_t(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (uintptr_t(at) + page - 1) & ~(page - 1);
    const uintptr_t end = (uintptr_t(at) + bytes) & ~(page - 1);
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
#else
    (void)at;
    (void)bytes;
#endif
}

} // namespace platform
