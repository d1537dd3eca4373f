#include "opds/catalogindex.h"
#include "catalog/catalog.h"
#include "catalog/catalogchanges.h"
#include "catalog/statement.h"
#include "text/likefold.h"
#include <algorithm>
#include <numeric>
#include <sqlite3.h>
#include <unordered_map>

namespace opds {

namespace {

constexpr uint32_t NoGroup = ~uint32_t(0);

// The text without the spaces at its ends (U+0020, as the book files' names trim them).
std::pair<const char *, size_t> trimmed(const unsigned char *text, int bytes)
{
    const char *p = reinterpret_cast<const char *>(text);
    size_t b = 0, e = text ? size_t(bytes) : 0;
    while (b < e && p[b] == ' ')
        ++b;
    while (e > b && p[e - 1] == ' ')
        --e;
    return {p + b, e - b};
}

// Groups of one kind while the table is read: folded text to group. The texts go into one
// block, so that the index holds a few large allocations, not two small ones a group.
struct Grouping {
    struct Pending {
        size_t key, keyLength, shown, shownLength;
        uint32_t count;
    };
    std::unordered_map<std::string, uint32_t> byKey;
    std::vector<Pending> groups;
    std::string texts;
    std::string folded;

    uint32_t add(const unsigned char *text, int bytes)
    {
        const auto [p, n] = trimmed(text, bytes);
        if (n == 0)
            return NoGroup;
        folded.clear();
        modTools::FoldLikeText(p, n, folded);
        const auto [it, fresh] = byKey.try_emplace(folded, uint32_t(groups.size()));
        if (fresh) {
            groups.push_back({texts.size(), folded.size(), texts.size() + folded.size(), n, 0});
            texts += folded;
            texts.append(p, n);
        }
        ++groups[it->second].count;
        return it->second;
    }
};

} // namespace

std::string CatalogIndex::fold(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    const auto [p, n] = trimmed(reinterpret_cast<const unsigned char *>(utf8.constData()), int(utf8.size()));
    return foldAsIs(p, n);
}

std::string CatalogIndex::foldAsIs(const char *utf8, size_t bytes)
{
    std::string out;
    modTools::FoldLikeText(utf8, bytes, out);
    return out;
}

std::shared_ptr<const CatalogIndex> CatalogIndex::build(sqlite3 *db)
{
    auto index = std::make_shared<CatalogIndex>();
    index->m_stamp = modTools::ReadCatalogStamp(db);

    Grouping grouping[KindCount];
    std::vector<uint32_t> dates;
    std::vector<int32_t> numbers;
    {
        modTools::Statement st(db, "select n, a, s, d, p from b order by n", "CatalogIndex",
                               &modTools::CatalogErrorText);
        sqlite3_stmt *h = st.handle();
        while (st.step()) {
            index->m_ids.push_back(qint32(sqlite3_column_int64(h, 0)));
            for (int k = 0; k < KindCount; ++k) {
                const int column = k == Authors ? 1 : 2;
                index->m_groupOf[k].push_back(
                        grouping[k].add(sqlite3_column_text(h, column), sqlite3_column_bytes(h, column)));
            }
            // d as the comparison of two record times sees it: a time before 1970 is oldest.
            const qint64 d = sqlite3_column_int64(h, 3);
            dates.push_back(uint32_t(std::clamp<qint64>(d, 0, 0xFFFFFFFF)));
            numbers.push_back(int32_t(sqlite3_column_int64(h, 4)));
        }
    }
    const size_t books = index->m_ids.size();

    for (int k = 0; k < KindCount; ++k) {
        grouping[k].byKey = {};
        index->m_texts[k] = std::move(grouping[k].texts);
        const std::string &texts = index->m_texts[k];
        std::vector<Group> groups;
        groups.reserve(grouping[k].groups.size());
        for (const Grouping::Pending &g : grouping[k].groups)
            groups.push_back({std::string_view(texts.data() + g.key, g.keyLength),
                              std::string_view(texts.data() + g.shown, g.shownLength), 0, g.count});
        grouping[k].groups = {};
        // Sorted by key; old places to new ones.
        std::vector<uint32_t> order(groups.size());
        std::iota(order.begin(), order.end(), 0u);
        std::sort(order.begin(), order.end(),
                  [&](uint32_t x, uint32_t y) { return groups[x].key < groups[y].key; });
        std::vector<uint32_t> placeOf(groups.size());
        std::vector<Group> sorted;
        sorted.reserve(groups.size());
        uint32_t first = 0;
        for (uint32_t i = 0; i < order.size(); ++i) {
            placeOf[order[i]] = i;
            sorted.push_back(groups[order[i]]);
            sorted.back().first = first;
            first += sorted.back().count;
        }
        std::vector<uint32_t> &groupOf = index->m_groupOf[k];
        std::vector<qint32> &members = index->m_members[k];
        members.resize(first);
        std::vector<uint32_t> filled(sorted.size(), 0);
        for (size_t b = 0; b < books; ++b) {
            if (groupOf[b] == NoGroup)
                continue;
            groupOf[b] = placeOf[groupOf[b]];
            const Group &g = sorted[groupOf[b]];
            members[g.first + filled[groupOf[b]]++] = index->m_ids[b];
        }
        if (k == Series) {
            // A series by its numbers; books in ID order within one number.
            const auto placeOfId = [&](qint32 id) {
                return size_t(std::lower_bound(index->m_ids.begin(), index->m_ids.end(), id)
                              - index->m_ids.begin());
            };
            for (const Group &g : sorted) {
                std::stable_sort(
                        members.begin() + g.first, members.begin() + g.first + g.count,
                        [&](qint32 x, qint32 y) { return numbers[placeOfId(x)] < numbers[placeOfId(y)]; });
            }
        }
        index->m_groups[k] = std::move(sorted);
    }

    std::vector<uint32_t> byDate(books);
    std::iota(byDate.begin(), byDate.end(), 0u);
    std::sort(byDate.begin(), byDate.end(),
              [&](uint32_t x, uint32_t y) { return dates[x] != dates[y] ? dates[x] > dates[y] : x > y; });
    index->m_newest.reserve(books);
    for (uint32_t b : byDate)
        index->m_newest.push_back(index->m_ids[b]);
    return index;
}

QString CatalogIndex::shownText(const Group &group)
{
    return QString::fromUtf8(group.shown.data(), qsizetype(group.shown.size()));
}

std::pair<size_t, size_t> CatalogIndex::prefixRange(Kind kind, const std::string &foldedPrefix) const
{
    const std::vector<Group> &g = m_groups[kind];
    const std::string_view prefix(foldedPrefix);
    const auto lower = std::lower_bound(g.begin(), g.end(), prefix,
                                        [](const Group &x, std::string_view p) { return x.key < p; });
    // The keys that begin with the prefix follow each other; the first that does not ends them.
    const auto upper = std::partition_point(
            lower, g.end(), [&](const Group &x) { return x.key.compare(0, prefix.size(), prefix) == 0; });
    return {size_t(lower - g.begin()), size_t(upper - g.begin())};
}

long CatalogIndex::groupOf(Kind kind, qint32 bookId) const
{
    const auto it = std::lower_bound(m_ids.begin(), m_ids.end(), bookId);
    if (it == m_ids.end() || *it != bookId)
        return -1;
    const uint32_t g = m_groupOf[kind][size_t(it - m_ids.begin())];
    return g == NoGroup ? -1 : long(g);
}

} // namespace opds
