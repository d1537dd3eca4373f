#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// The blocks of a mapped saved copy, each with its checksum, checked when a search first reads
// them: a search that stops after its first rows reads (and checks) only those rows' blocks, not
// the whole copy. Without Qt.
namespace modTools {

class StoreBlocks {
public:
    // The bytes [data, data + bytes) in blocks of 2^shift bytes (the last one shorter), with the
    // XXH3 of each in sums (kept by the caller). fileMapping: data is a read-only mapping of a
    // file, whose pages release() lets go.
    StoreBlocks(const unsigned char *data, uint64_t bytes, const uint64_t *sums, unsigned shift,
                bool fileMapping);

    // Throws DamagedStore unless every block of [p, p + n) has its checksum; each block is
    // checked once.
    void need(const void *p, size_t n) const
    {
        const uint64_t at = uint64_t(static_cast<const unsigned char *>(p) - m_data);
        if (n == 0)
            return;
        if (static_cast<const unsigned char *>(p) < m_data || at + n > m_bytes)
            fail();
        for (uint64_t k = at >> m_shift, last = (at + n - 1) >> m_shift; k <= last; ++k)
            if (!m_whole[k].load(std::memory_order_acquire))
                check(k);
    }
    // Checks every block now, on up to `threads` threads; false when one is damaged.
    bool checkAll(unsigned threads) const;
    // Lets go of the whole pages inside [p, p + n) of a file mapping (a later read maps them
    // again), so that a search over the whole copy does not hold the whole copy in memory.
    void release(const void *p, size_t n) const;

    static uint64_t blockCount(uint64_t bytes, unsigned shift)
    {
        return (bytes + (uint64_t(1) << shift) - 1) >> shift;
    }

private:
    void check(uint64_t k) const;
    [[noreturn]] static void fail();

    const unsigned char *m_data;
    uint64_t m_bytes;
    const uint64_t *m_sums;
    unsigned m_shift;
    bool m_fileMapping;
    std::unique_ptr<std::atomic<bool>[]> m_whole;
};

} // namespace modTools
