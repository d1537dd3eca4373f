#include "catalog/savedstore.h"
#include "platform/mappedpages.h"
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace modTools {

namespace {

// The last character counts the changes of the layout and of the fold its texts were made with.
constexpr char Magic[8] = {'D', 'Z', 'S', 'T', 'O', 'R', 'E', '7'};

// The bytes after the header in this many pieces, each with its own checksum: the pieces are
// checked side by side, on as many threads as the machine has (at most this many).
constexpr int Pieces = SavedStoreCheck::Pieces;

struct Header {
    char magic[8];
    uint64_t books;
    uint64_t bytes[StoreView::FieldCount];
    uint64_t capitals[StoreView::FieldCount];
    int64_t generation;
    char catalogId[64];
    // XXH3 of each piece, the first one with the header before this: a damaged copy is never
    // searched.
    uint64_t checksums[Pieces];
};
static_assert(sizeof(Header) % 8 == 0, "the parts begin right after the header");

// Where piece k of a file of size bytes begins; piece Pieces is the end of the file.
uint64_t pieceBegin(uint64_t size, int k)
{
    return sizeof(Header) + (size - sizeof(Header)) * uint64_t(k) / Pieces;
}

class PieceSum {
public:
    explicit PieceSum(const void *header, int k) : m_state(XXH3_createState())
    {
        XXH3_64bits_reset(m_state);
        if (k == 0)
            add(header, offsetof(Header, checksums));
    }
    ~PieceSum() { XXH3_freeState(m_state); }
    PieceSum(const PieceSum &) = delete;
    PieceSum &operator=(const PieceSum &) = delete;
    void add(const void *data, uint64_t size) { XXH3_64bits_update(m_state, data, size_t(size)); }
    uint64_t value() const { return XXH3_64bits_digest(m_state); }

private:
    XXH3_state_t *m_state;
};

// The checksums of the file's pieces, for the writer, which has the file as parts in memory.
class FileSums {
public:
    FileSums(const Header &h, uint64_t size) : m_size(size)
    {
        for (int k = 0; k < Pieces; ++k)
            m_sums[k] = std::make_unique<PieceSum>(&h, k);
    }
    // The next bytes of the file, from where the last call ended.
    void add(const void *data, uint64_t size)
    {
        const auto *p = static_cast<const unsigned char *>(data);
        while (size > 0) {
            while (m_at >= pieceBegin(m_size, m_piece + 1) && m_piece < Pieces - 1)
                ++m_piece;
            const uint64_t n = std::min(size, pieceBegin(m_size, m_piece + 1) - m_at);
            m_sums[m_piece]->add(p, n);
            p += n;
            m_at += n;
            size -= n;
        }
    }
    uint64_t value(int k) const { return m_sums[k]->value(); }

private:
    uint64_t m_size;
    uint64_t m_at = sizeof(Header);
    int m_piece = 0;
    std::unique_ptr<PieceSum> m_sums[Pieces];
};

// Whether every piece in [first, Pieces) with that step has the checksum its header gives.
void checkPieces(const unsigned char *base, uint64_t size, const uint64_t *sums, int first, int step,
                 bool fileMapping, std::atomic<bool> &whole)
{
    for (int k = first; k < Pieces && whole; k += step) {
        PieceSum sum(base, k);
        sum.add(base + pieceBegin(size, k), pieceBegin(size, k + 1) - pieceBegin(size, k));
        // Read once for its sum, a piece of a file's mapping need not stay: a search maps again
        // what it reads.
        if (fileMapping)
            platform::dropMappedPages(base + pieceBegin(size, k),
                                      pieceBegin(size, k + 1) - pieceBegin(size, k));
        if (sum.value() != sums[k])
            whole = false;
    }
}

// Rounds up to a multiple of 8: 13 becomes 20 and then 16, while 16 stays 16.
constexpr uint64_t aligned(uint64_t n)
{
    return (n + 7) & ~uint64_t(7);
}

// One entry per started block and a closing one: no books give 1, CapitalBlock books 2, one book
// more 3.
uint64_t blockCount(uint64_t books)
{
    return (books + StoreView::CapitalBlock - 1) / StoreView::CapitalBlock + 1;
}

} // namespace

bool SavedStoreParts(const StoreView &view, const CatalogStamp &stamp, std::vector<unsigned char> &header,
                     std::vector<SavedPart> &parts)
{
    Header h{};
    std::memcpy(h.magic, Magic, sizeof Magic);
    h.books = view.ids.size();
    for (int f = 0; f < StoreView::FieldCount; ++f) {
        h.bytes[f] = view.fields[f].bytes.size();
        h.capitals[f] = view.fields[f].casePos.size();
    }
    h.generation = stamp.generation;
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
    uint64_t size = sizeof h;
    for (const SavedPart &part : parts)
        size += aligned(part.size);
    FileSums sums(h, size);
    for (const SavedPart &part : parts) {
        sums.add(part.data, part.size);
        sums.add(zeros, aligned(part.size) - part.size);
    }
    for (int k = 0; k < Pieces; ++k)
        h.checksums[k] = sums.value(k);
    header.assign(reinterpret_cast<const unsigned char *>(&h),
                  reinterpret_cast<const unsigned char *>(&h + 1));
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
        || h.catalogId[sizeof h.catalogId - 1] != 0)
        return false;
    for (int f = 0; f < StoreView::FieldCount; ++f)
        if (h.bytes[f] == 0 || h.bytes[f] > std::numeric_limits<uint32_t>::max()
            || h.capitals[f] > std::numeric_limits<uint32_t>::max())
            return false;

    // Where each part lies, every one of them inside the file.
    uint64_t at = aligned(sizeof h);
    bool fits = true;
    const auto part = [&](uint64_t length) {
        const uint64_t begin = at;
        at += aligned(length);
        fits = fits && at <= size;
        return fits ? base + begin : base;
    };
    const size_t books = size_t(h.books);
    const size_t blocks = size_t(blockCount(h.books));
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
    if (!fits || at != size)
        return false;
    if (checkSums && !SavedStoreCheck(base, size, fileMapping).whole())
        return false;
    // The last offset ends the buffer: a search that steps from value to value stops there.
    for (const StoreView::Field &field : view.fields)
        if (field.begin[books] != field.bytes.size() || field.caseBlock[blocks - 1] != field.casePos.size())
            return false;
    stamp.catalogId = h.catalogId;
    stamp.generation = h.generation;
    return true;
}

SavedStoreCheck::SavedStoreCheck(const unsigned char *base, uint64_t size, bool fileMapping)
{
    Header h;
    if (size < sizeof h) {
        m_whole = false;
        return;
    }
    std::memcpy(&h, base, sizeof h);
    std::memcpy(m_sums, h.checksums, sizeof m_sums);
    // A small copy is not worth a thread; a large one takes as many as the machine has, to 8.
    const int threads = size < (uint64_t(4) << 20)
            ? 0
            : int(std::clamp<unsigned>(std::thread::hardware_concurrency(), 1, Pieces / 2));
    if (threads == 0) {
        checkPieces(base, size, m_sums, 0, 1, fileMapping, m_whole);
        return;
    }
    for (int t = 0; t < threads; ++t)
        m_threads.emplace_back([this, base, size, t, threads, fileMapping] {
            checkPieces(base, size, m_sums, t, threads, fileMapping, m_whole);
        });
}

SavedStoreCheck::~SavedStoreCheck()
{
    whole();
}

bool SavedStoreCheck::whole()
{
    for (std::thread &t : m_threads)
        t.join();
    m_threads.clear();
    return m_whole;
}

bool CheckSavedStore(const StoreView &view)
{
    const size_t books = view.ids.size();
    for (const StoreView::Field &f : view.fields) {
        // A separator stands before the first value, so no value starts at 0.
        if (f.begin[0] < 1)
            return false;
        bool ascending = true; // one test at the end: the loop has no branch
        // Strictly ascending, because even an empty value is followed by its separator: "ab" and
        // "" give the offsets 1, 4, 5. As ViewSavedStore has matched the last offset with the
        // buffer's size, all of them then lie inside it.
        for (size_t i = 0; i < books; ++i)
            ascending &= f.begin[i + 1] > f.begin[i];
        if (!ascending)
            return false;
        // Made again from the capital counts, so that blocks which disagree with them are refused.
        const std::vector<uint32_t> blocks = StoreView::capitalBlocks(f.caseCount.data(), books);
        if (blocks.size() != f.caseBlock.size()
            || std::memcmp(blocks.data(), f.caseBlock.data(), blocks.size() * sizeof(uint32_t)) != 0)
            return false;
    }
    return true;
}

} // namespace modTools
