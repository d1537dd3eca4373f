// The search store made from the catalog's table, or brought up to it, through the engine's C
// interface alone: the command line's search makes it before anything of Qt is loaded.
#include "catalog/catalogstamp.h"
#include "catalog/engineerror.h"
#include "platform/filesystem.h"
#include "searchstore/storecode.h"
#include "searchstore/storedata.h"
#include "text/casefold.h"
#include "text/likefold.h"
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <sqlite3.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace modTools {

namespace {

[[noreturn]] void raise(sqlite3 *db, const char *source)
{
    ThrowEngineError(db, sqlite3_errcode(db), source);
}

// d as "d > bound" compares it with a bound between 1 and 2^31 - 1: 0 for every value that is
// never greater (0 or less, a null), 2^32 - 1 for every value that always is (above 2^31 - 1,
// a text, a blob), else d itself; a fraction rounded up gives the same answer.
uint32_t comparableDate(sqlite3_stmt *st, int col)
{
    constexpr uint32_t Above = std::numeric_limits<uint32_t>::max();
    double v = 0;
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER: {
        const int64_t d = sqlite3_column_int64(st, col);
        return d <= 0 ? 0 : d > std::numeric_limits<int32_t>::max() ? Above : uint32_t(d);
    }
    case SQLITE_FLOAT:
        v = std::ceil(sqlite3_column_double(st, col));
        return !(v > 0) ? 0 : v > double(std::numeric_limits<int32_t>::max()) ? Above : uint32_t(v);
    case SQLITE_NULL:
        return 0;
    default:
        return Above;
    }
}

} // namespace

// The memory of a store made here.
struct OwnedStore {
    std::vector<int32_t> ids;
    std::vector<uint32_t> dates;
    std::vector<uint8_t> nulls;
    std::vector<int32_t> pz;
    std::string bytes[StoreView::FieldCount];
    std::vector<uint32_t> begin[StoreView::FieldCount];
    std::vector<uint8_t> caseCount[StoreView::FieldCount];
    std::vector<uint8_t> casePos[StoreView::FieldCount];
    std::vector<uint32_t> caseBlock[StoreView::FieldCount];
};

// The places of the characters that the shown text writes in capitals where the folded one has
// small letters. False when the text is not the folded one with some letters in capitals (a
// malformed byte, a letter that is not the capital of its small letter, a very long text):
// that book's row is then read from the engine.
bool capitalsOf(const char *text, size_t n, std::vector<uint8_t> &out)
{
    const size_t before = out.size();
    const auto *p = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = p + n;
    size_t index = 0;
    for (; p < end; ++index) {
        const char32_t c = NextLikeChar(p, end);
        // The character has been read: a refusal of the last one also leaves p at the end.
        if (c >= 0x110000 || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFEFF) {
            out.resize(before);
            return false;
        }
        const char32_t f = platform::foldCase(c);
        if (f == c)
            continue;
        if (index > 255 || out.size() - before == 255 || platform::upperCase(f) != c) {
            out.resize(before);
            return false;
        }
        out.push_back(uint8_t(index));
    }
    return true;
}

// Appends books to a store that is being made, in ID order.
class StoreBuilder {
public:
    // textBytes: about the most that a field's folded texts may take (the catalog file's size): the
    // buffers are set aside once at that size and never moved, and the part never written never
    // takes memory, where growing by doubling held the old buffer and the new one at once.
    StoreBuilder(size_t books, size_t textBytes) : m_own(std::make_shared<OwnedStore>())
    {
        m_own->ids.reserve(books);
        m_own->dates.reserve(books);
        m_own->nulls.reserve(books);
        m_own->pz.reserve(2 * books);
        // A separator before the first value too: every value then lies between two, and a
        // pattern anchored at an end is looked for with the separator.
        for (int f = 0; f < StoreView::FieldCount; ++f) {
            m_own->begin[f].reserve(books + 1);
            m_own->caseCount[f].reserve(books);
            m_own->bytes[f].reserve(textBytes + 1);
            m_own->bytes[f] += StoreView::Separator;
        }
    }

    // Columns first.. : n, a, t, s, d, p, z.
    void addFromEngine(sqlite3_stmt *st, int first)
    {
        OwnedStore &s = *m_own;
        s.ids.push_back(int32_t(sqlite3_column_int64(st, first)));
        uint8_t nulls = 0;
        for (int f = 0; f < StoreView::FieldCount; ++f) {
            s.begin[f].push_back(uint32_t(s.bytes[f].size()));
            const size_t capitals = s.casePos[f].size();
            const int col = first + 1 + f;
            const int type = sqlite3_column_type(st, col);
            if (type == SQLITE_NULL) {
                nulls |= uint8_t(1u << f);
            } else {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
                const size_t n = size_t(sqlite3_column_bytes(st, col));
                AppendStoreText(text, n, s.bytes[f]);
                if (type != SQLITE_TEXT || !capitalsOf(text, n, s.casePos[f]))
                    nulls |= StoreView::FromEngine;
            }
            s.bytes[f] += StoreView::Separator;
            s.caseCount[f].push_back(uint8_t(s.casePos[f].size() - capitals));
        }
        s.dates.push_back(comparableDate(st, first + 4));
        for (int c = first + 5; c <= first + 6; ++c) {
            const int64_t v = sqlite3_column_int64(st, c);
            if (sqlite3_column_type(st, c) != SQLITE_INTEGER || v != int32_t(v))
                nulls |= StoreView::FromEngine;
            s.pz.push_back(int32_t(v));
        }
        s.nulls.push_back(nulls);
    }

    // Books [from, to) of another store, unchanged.
    void copy(const StoreData &src, size_t from, size_t to)
    {
        if (from >= to)
            return;
        OwnedStore &s = *m_own;
        s.ids.insert(s.ids.end(), src.m_view.ids.begin() + from, src.m_view.ids.begin() + to);
        s.dates.insert(s.dates.end(), src.m_view.dates.begin() + from, src.m_view.dates.begin() + to);
        s.nulls.insert(s.nulls.end(), src.m_view.nulls.begin() + from, src.m_view.nulls.begin() + to);
        s.pz.insert(s.pz.end(), src.m_view.pz.begin() + 2 * from, src.m_view.pz.begin() + 2 * to);
        for (int f = 0; f < StoreView::FieldCount; ++f) {
            const StoreView::Field &in = src.m_view.fields[f];
            const uint32_t b0 = in.begin[from];
            const uint32_t b1 = in.begin[to];
            const uint32_t shift = uint32_t(s.bytes[f].size()) - b0;
            for (size_t i = from; i < to; ++i)
                s.begin[f].push_back(in.begin[i] + shift);
            s.bytes[f].append(in.bytes.data() + b0, b1 - b0);
            const uint32_t c0 = src.m_view.capitalsStart(f, from);
            const uint32_t c1 = src.m_view.capitalsStart(f, to);
            s.caseCount[f].insert(s.caseCount[f].end(), in.caseCount.begin() + from,
                                  in.caseCount.begin() + to);
            s.casePos[f].insert(s.casePos[f].end(), in.casePos.begin() + c0, in.casePos.begin() + c1);
        }
    }

    std::shared_ptr<const StoreData> finish(const CatalogStamp &stamp)
    {
        OwnedStore &s = *m_own;
        auto store = std::make_shared<StoreData>();
        for (int f = 0; f < StoreView::FieldCount; ++f) {
            if (s.bytes[f].size() > std::numeric_limits<uint32_t>::max())
                throw EngineError(SQLITE_TOOBIG, "SearchStore", "тексты каталога слишком велики для поиска");
            s.begin[f].push_back(uint32_t(s.bytes[f].size()));
            s.begin[f].shrink_to_fit();
            s.caseCount[f].shrink_to_fit();
            s.casePos[f].shrink_to_fit();
            s.caseBlock[f] = StoreView::capitalBlocks(s.caseCount[f].data(), s.caseCount[f].size());
            store->m_view.fields[f].bytes = spanOf(s.bytes[f].data(), s.bytes[f].size());
            store->m_view.fields[f].begin = spanOf(s.begin[f].data(), s.begin[f].size());
            store->m_view.fields[f].caseCount = spanOf(s.caseCount[f].data(), s.caseCount[f].size());
            store->m_view.fields[f].caseBlock = spanOf(s.caseBlock[f].data(), s.caseBlock[f].size());
            store->m_view.fields[f].casePos = spanOf(s.casePos[f].data(), s.casePos[f].size());
        }
        s.pz.shrink_to_fit();
        store->m_view.pz = spanOf(s.pz.data(), s.pz.size());
        s.ids.shrink_to_fit();
        s.dates.shrink_to_fit();
        s.nulls.shrink_to_fit();
        store->m_view.ids = spanOf(s.ids.data(), s.ids.size());
        store->m_view.dates = spanOf(s.dates.data(), s.dates.size());
        store->m_view.nulls = spanOf(s.nulls.data(), s.nulls.size());
        store->m_stamp = stamp;
        store->m_keep = std::move(m_own);
        return store;
    }

private:
    std::shared_ptr<OwnedStore> m_own;
};

namespace {

// The catalog file's size with its write-ahead log: a field's texts take about as much at most.
size_t fileBytes(sqlite3 *db)
{
    const char *name = sqlite3_db_filename(db, "main");
    if (!name || !*name)
        return 0;
    size_t total = 0;
    for (const std::string &path : {std::string(name), std::string(name) + "-wal"}) {
        const platform::PathInfo file = platform::pathInfo(path);
        if (file.exists() && file.regular)
            total += size_t(file.size);
    }
    return total;
}

} // namespace

std::string ShownNumber(int64_t number)
{
    return number == 0 ? std::string() : (number > 9 ? "" : "0") + std::to_string(number);
}

CatalogStamp ReadStoreStamp(sqlite3 *db)
{
    static const char source[] = "ReadCatalogStamp";
    CatalogStamp stamp;
    const int rc = ReadStampOf(db, stamp);
    if (rc == SQLITE_DONE)
        throw EngineError(SQLITE_CORRUPT, source, "в таблице b_state нет записи");
    if (rc != SQLITE_OK)
        ThrowEngineError(db, rc, source);
    return stamp;
}

std::shared_ptr<const StoreData> StoreData::load(sqlite3 *db, const std::atomic<bool> *cancel)
{
    static const char source[] = "SearchStore::load";
    const CatalogStamp stamp = ReadStoreStamp(db);
    size_t books = 0;
    {
        EngineStatement count(db, "select count(*) from b", source);
        if (sqlite3_step(count.handle()) != SQLITE_ROW)
            raise(db, source);
        books = size_t(sqlite3_column_int64(count.handle(), 0));
    }
    StoreBuilder builder(books, fileBytes(db));
    EngineStatement rows(db, "select n, a, t, s, d, p, z from b order by n", source);
    int rc;
    size_t read = 0;
    while ((rc = sqlite3_step(rows.handle())) == SQLITE_ROW) {
        builder.addFromEngine(rows.handle(), 0);
        if ((++read & 4095) == 0 && cancel && cancel->load())
            return nullptr;
    }
    if (rc != SQLITE_DONE)
        raise(db, source);
    return builder.finish(stamp);
}

std::shared_ptr<const StoreData> StoreData::over(const StoreView &view, const CatalogStamp &stamp,
                                                 std::shared_ptr<const void> keep)
{
    auto store = std::make_shared<StoreData>();
    store->m_view = view;
    store->m_stamp = stamp;
    store->m_keep = std::move(keep);
    return store;
}

std::shared_ptr<const StoreData> StoreData::refreshed(sqlite3 *db) const
{
    static const char source[] = "SearchStore::refreshed";
    const CatalogStamp now = ReadStoreStamp(db);
    if (now == m_stamp)
        return shared_from_this();
    if (!now.tracked() || now.catalogId != m_stamp.catalogId || now.generation < m_stamp.generation)
        return load(db); // another file, or one put back from a copy: nothing to go on

    // The changed books in ID order, with their row, or nulls for a book no longer there.
    EngineStatement changed(
            db,
            "select c.n, b.n, b.a, b.t, b.s, b.d, b.p, b.z from b_changed c left join b on b.n = c.n"
            " where c.g > ? order by c.n",
            source);
    if (sqlite3_bind_int64(changed.handle(), 1, m_stamp.generation) != SQLITE_OK)
        raise(db, source);
    size_t largest = 0;
    for (const StoreView::Field &f : m_view.fields)
        largest = std::max(largest, f.bytes.size());
    StoreBuilder builder(m_view.ids.size(), largest + fileBytes(db));
    size_t next = 0; // the first book of this store not yet passed on
    int rc;
    while ((rc = sqlite3_step(changed.handle())) == SQLITE_ROW) {
        const int32_t id = int32_t(sqlite3_column_int64(changed.handle(), 0));
        const size_t at = size_t(std::lower_bound(m_view.ids.begin() + next, m_view.ids.end(), id)
                                 - m_view.ids.begin());
        builder.copy(*this, next, at);
        next = at < m_view.ids.size() && m_view.ids[at] == id ? at + 1 : at;
        if (sqlite3_column_type(changed.handle(), 1) != SQLITE_NULL)
            builder.addFromEngine(changed.handle(), 1);
    }
    if (rc != SQLITE_DONE)
        raise(db, source);
    builder.copy(*this, next, m_view.ids.size());
    return builder.finish(now);
}

} // namespace modTools
