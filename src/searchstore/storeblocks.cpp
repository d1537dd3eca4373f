#include "searchstore/storeblocks.h"
#include "platform/mappedpages.h"
#include "searchstore/storeview.h"
#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace modTools {

StoreBlocks::StoreBlocks(const unsigned char *data, uint64_t bytes, const uint64_t *sums, unsigned shift,
                         bool fileMapping)
    : m_data(data), m_bytes(bytes), m_sums(sums), m_shift(shift), m_fileMapping(fileMapping),
      m_whole(new std::atomic<bool>[size_t(blockCount(bytes, shift))])
{
    for (uint64_t k = 0; k < blockCount(bytes, shift); ++k)
        m_whole[k].store(false, std::memory_order_relaxed);
}

void StoreBlocks::fail()
{
    throw DamagedStore();
}

void StoreBlocks::check(uint64_t k) const
{
    const uint64_t begin = k << m_shift;
    const uint64_t size = std::min(m_bytes - begin, uint64_t(1) << m_shift);
    // Two threads may check one block at once: both find the same.
    if (XXH3_64bits(m_data + begin, size_t(size)) != m_sums[k])
        fail();
    m_whole[k].store(true, std::memory_order_release);
}

bool StoreBlocks::checkAll(unsigned threads) const
{
    const uint64_t blocks = blockCount(m_bytes, m_shift);
    std::atomic<uint64_t> next{0};
    std::atomic<bool> whole{true};
    // Runs of blocks a thread at a time; a mapped file's pages go once checked, so that a check
    // of the whole copy does not hold the whole copy in memory (a search maps again what it reads).
    constexpr uint64_t Run = 16;
    const auto work = [&] {
        for (uint64_t first; whole && (first = next.fetch_add(Run)) < blocks;) {
            const uint64_t last = std::min(blocks, first + Run);
            for (uint64_t k = first; k < last && whole; ++k) {
                try {
                    if (!m_whole[k].load(std::memory_order_acquire))
                        check(k);
                } catch (const DamagedStore &) {
                    whole = false;
                }
            }
            const uint64_t from = first << m_shift;
            release(m_data + from, size_t(std::min(m_bytes, last << m_shift) - from));
        }
    };
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads && uint64_t(t) * Run < blocks; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error &) {
            break; // no thread to be had: this one does the rest
        }
    }
    work();
    for (std::thread &h : helpers)
        h.join();
    return whole;
}

void StoreBlocks::release(const void *p, size_t n) const
{
    if (m_fileMapping)
        platform::dropMappedPages(p, n);
}

} // namespace modTools
