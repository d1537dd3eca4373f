#include "catalog/savedstore.h"
#include <cstring>
#include <limits>

namespace modTools {

namespace {

// The last character counts the changes of the layout and of the fold its texts were made with.
constexpr char Magic[8] = {'D', 'Z', 'S', 'T', 'O', 'R', 'E', '5'};

struct Header {
    char magic[8];
    uint64_t books;
    uint64_t bytes[StoreView::FieldCount];
    uint64_t capitals[StoreView::FieldCount];
    int64_t generation;
    char catalogId[64];
};

constexpr uint64_t aligned(uint64_t n)
{
    return (n + 7) & ~uint64_t(7);
}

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
    header.assign(reinterpret_cast<const unsigned char *>(&h),
                  reinterpret_cast<const unsigned char *>(&h + 1));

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
    return true;
}

bool ViewSavedStore(const unsigned char *base, uint64_t size, StoreView &view, CatalogStamp &stamp)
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
    // The last offset ends the buffer: a search that steps from value to value stops there.
    for (const StoreView::Field &field : view.fields)
        if (field.begin[books] != field.bytes.size() || field.caseBlock[blocks - 1] != field.casePos.size())
            return false;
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
