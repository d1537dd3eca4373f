#include "searchstore/savedstore.h"
#include "searchstore/storeblocks.h"
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace modTools {

namespace {

// The last character counts the changes of the layout and of the fold and code its texts were
// made with.
constexpr char Magic[8] = {'D', 'Z', 'S', 'T', 'O', 'R', 'E', '8'};

struct Header {
    char magic[8];
    uint64_t books;
    uint64_t bytes[StoreView::FieldCount];
    uint64_t capitals[StoreView::FieldCount];
    int64_t generation;
    char catalogId[64];
    uint64_t blockShift;
    // XXH3 of the header before this and of the blocks' checksums after it: what tells where
    // everything lies is checked before anything is read.
    uint64_t headerSum;
};
static_assert(sizeof(Header) % 8 == 0, "the checksums begin right after the header");

constexpr uint64_t aligned(uint64_t n)
{
    return (n + 7) & ~uint64_t(7);
}

uint64_t blockCount(uint64_t books)
{
    return (books + StoreView::CapitalBlock - 1) / StoreView::CapitalBlock + 1;
}

uint64_t headerSum(const Header &h, const uint64_t *sums, uint64_t blocks)
{
    return XXH3_64bits_withSeed(sums, size_t(blocks * sizeof(uint64_t)),
                                XXH3_64bits(&h, offsetof(Header, headerSum)));
}

// The checksums of the blocks, for the writer, which has the parts in memory one after another.
class BlockSums {
public:
    BlockSums(unsigned shift, std::vector<uint64_t> &sums) : m_block(uint64_t(1) << shift), m_sums(sums)
    {
        XXH3_64bits_reset(m_state);
    }
    ~BlockSums() { XXH3_freeState(m_state); }
    BlockSums(const BlockSums &) = delete;
    BlockSums &operator=(const BlockSums &) = delete;
    void add(const void *data, uint64_t size)
    {
        const auto *p = static_cast<const unsigned char *>(data);
        while (size > 0) {
            const uint64_t n = std::min(size, m_block - m_filled);
            XXH3_64bits_update(m_state, p, size_t(n));
            p += n;
            size -= n;
            if ((m_filled += n) == m_block)
                endBlock();
        }
    }
    void finish()
    {
        if (m_filled > 0)
            endBlock();
    }

private:
    void endBlock()
    {
        m_sums.push_back(XXH3_64bits_digest(m_state));
        XXH3_64bits_reset(m_state);
        m_filled = 0;
    }
    uint64_t m_block;
    uint64_t m_filled = 0;
    std::vector<uint64_t> &m_sums;
    XXH3_state_t *m_state = XXH3_createState();
};

} // namespace

bool SavedStoreParts(const StoreView &view, const CatalogStamp &stamp, std::vector<unsigned char> &header,
                     std::vector<SavedPart> &parts, unsigned blockShift)
{
    Header h{};
    std::memcpy(h.magic, Magic, sizeof Magic);
    h.books = view.ids.size();
    for (int f = 0; f < StoreView::FieldCount; ++f) {
        h.bytes[f] = view.fields[f].bytes.size();
        h.capitals[f] = view.fields[f].casePos.size();
    }
    h.generation = stamp.generation;
    h.blockShift = blockShift;
    if (stamp.catalogId.size() >= sizeof h.catalogId)
        return false;
    std::memcpy(h.catalogId, stamp.catalogId.data(), stamp.catalogId.size());

    parts.clear();
    parts.push_back({view.ids.data(), view.ids.size() * sizeof(int32_t)});
    parts.push_back({view.dates.data(), view.dates.size() * sizeof(uint32_t)});
    parts.push_back({view.nulls.data(), view.nulls.size()});
    parts.push_back({view.pz.data(), view.pz.size() * sizeof(int32_t)});
    for (const StoreView::Field &f : view.fields) {
        parts.push_back({f.begin.data(), f.begin.size() * sizeof(uint32_t)});
        parts.push_back({f.bytes.data(), f.bytes.size()});
        parts.push_back({f.caseCount.data(), f.caseCount.size()});
        parts.push_back({f.casePos.data(), f.casePos.size()});
        parts.push_back({f.caseBlock.data(), f.caseBlock.size() * sizeof(uint32_t)});
    }
    static const char zeros[8] = {};
    std::vector<uint64_t> sums;
    {
        BlockSums blocks(blockShift, sums);
        for (const SavedPart &part : parts) {
            blocks.add(part.data, part.size);
            blocks.add(zeros, aligned(part.size) - part.size);
        }
        blocks.finish();
    }
    h.headerSum = headerSum(h, sums.data(), sums.size());
    header.assign(reinterpret_cast<const unsigned char *>(&h),
                  reinterpret_cast<const unsigned char *>(&h + 1));
    const auto *table = reinterpret_cast<const unsigned char *>(sums.data());
    header.insert(header.end(), table, table + sums.size() * sizeof(uint64_t));
    return true;
}

bool ViewSavedStore(const unsigned char *base, uint64_t size, StoreView &view, CatalogStamp &stamp,
                    bool checkSums, bool fileMapping)
{
    Header h;
    if (size < sizeof h)
        return false;
    std::memcpy(&h, base, sizeof h);
    if (std::memcmp(h.magic, Magic, sizeof Magic) != 0 || h.books > (uint64_t(1) << 31)
        || h.catalogId[sizeof h.catalogId - 1] != 0 || h.blockShift < 8 || h.blockShift > 30)
        return false;
    for (int f = 0; f < StoreView::FieldCount; ++f)
        if (h.bytes[f] == 0 || h.bytes[f] > std::numeric_limits<uint32_t>::max()
            || h.capitals[f] > std::numeric_limits<uint32_t>::max())
            return false;

    // Where each part lies after the header and the checksums, every one of them inside the file.
    const size_t books = size_t(h.books);
    const size_t blocks = size_t(blockCount(h.books));
    uint64_t partsBytes =
            aligned(h.books * sizeof(int32_t)) * 2 + aligned(h.books) + 2 * h.books * sizeof(int32_t);
    for (int f = 0; f < StoreView::FieldCount; ++f)
        partsBytes += aligned((h.books + 1) * sizeof(uint32_t)) + aligned(h.bytes[f]) + aligned(h.books)
                + aligned(h.capitals[f]) + aligned(blocks * sizeof(uint32_t));
    const unsigned shift = unsigned(h.blockShift);
    const uint64_t sumCount = StoreBlocks::blockCount(partsBytes, shift);
    if (size != sizeof h + sumCount * sizeof(uint64_t) + partsBytes)
        return false;
    const auto *sums = reinterpret_cast<const uint64_t *>(base + sizeof h);
    if (headerSum(h, sums, sumCount) != h.headerSum)
        return false;
    const unsigned char *data = base + sizeof h + sumCount * sizeof(uint64_t);
    uint64_t at = 0;
    const auto part = [&](uint64_t length) {
        const uint64_t begin = at;
        at += aligned(length);
        return data + begin;
    };
    view.ids = spanOf(reinterpret_cast<const int32_t *>(part(h.books * sizeof(int32_t))), books);
    view.dates = spanOf(reinterpret_cast<const uint32_t *>(part(h.books * sizeof(uint32_t))), books);
    view.nulls = spanOf(reinterpret_cast<const uint8_t *>(part(h.books)), books);
    view.pz = spanOf(reinterpret_cast<const int32_t *>(part(2 * h.books * sizeof(int32_t))), 2 * books);
    for (int f = 0; f < StoreView::FieldCount; ++f) {
        StoreView::Field &field = view.fields[f];
        field.begin =
                spanOf(reinterpret_cast<const uint32_t *>(part((h.books + 1) * sizeof(uint32_t))), books + 1);
        field.bytes = spanOf(reinterpret_cast<const char *>(part(h.bytes[f])), size_t(h.bytes[f]));
        field.caseCount = spanOf(reinterpret_cast<const uint8_t *>(part(h.books)), books);
        field.casePos = spanOf(reinterpret_cast<const uint8_t *>(part(h.capitals[f])), size_t(h.capitals[f]));
        field.caseBlock = spanOf(reinterpret_cast<const uint32_t *>(part(blocks * sizeof(uint32_t))), blocks);
    }
    auto checked = std::make_shared<StoreBlocks>(data, partsBytes, sums, shift, fileMapping);
    if (checkSums) {
        // A small copy is not worth a thread; a large one takes as many as the machine has, to 8.
        const unsigned threads = size < (uint64_t(4) << 20)
                ? 1
                : std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, 8);
        if (!checked->checkAll(threads))
            return false;
        view.blocks = nullptr;
    } else {
        view.blocks = checked;
    }
    // The last offset ends the buffer: a search that steps from value to value stops there.
    try {
        for (const StoreView::Field &field : view.fields) {
            view.need(&field.begin[books], sizeof(uint32_t));
            view.need(&field.caseBlock[blocks - 1], sizeof(uint32_t));
            if (field.begin[books] != field.bytes.size()
                || field.caseBlock[blocks - 1] != field.casePos.size())
                return false;
        }
    } catch (const DamagedStore &) {
        return false;
    }
    stamp.catalogId = h.catalogId;
    stamp.generation = h.generation;
    return true;
}

bool CheckSavedStore(const StoreView &view)
{
    const size_t books = view.ids.size();
    for (const StoreView::Field &f : view.fields) {
        if (f.begin[0] < 1)
            return false;
        bool ascending = true; // one test at the end: the loop has no branch
        for (size_t i = 0; i < books; ++i)
            ascending &= f.begin[i + 1] > f.begin[i];
        if (!ascending)
            return false;
        const std::vector<uint32_t> blocks = StoreView::capitalBlocks(f.caseCount.data(), books);
        if (blocks.size() != f.caseBlock.size()
            || std::memcmp(blocks.data(), f.caseBlock.data(), blocks.size() * sizeof(uint32_t)) != 0)
            return false;
    }
    return true;
}

} // namespace modTools
