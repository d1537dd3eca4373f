#include "catalog/searchstore.h"
#include "catalog/catalog.h"
#include "catalog/likefold.h"
#include "catalog/searchbooks.h"
#include "catalog/statement.h"
#include "catalog/storecode.h"
#include "platform/apperror.h"
#include "platform/casefold.h"
#include <QFileInfo>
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

// Stands between the values of a buffer (valid UTF-8 never holds it).
constexpr char Separator = char(0xFF);

inline void prefetch(const void *p)
{
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

[[noreturn]] void raise(sqlite3 *db, const char *source)
{
    RaiseEngineError(db, sqlite3_errcode(db), source);
}

// d as "d > bound" compares it with a bound between 1 and 2^31 - 1: 0 for every value that is
// never greater (0 or less, a null), 2^32 - 1 for every value that always is (above 2^31 - 1,
// a text, a blob), else d itself; a fraction rounded up gives the same answer.
quint32 comparableDate(sqlite3_stmt *st, int col)
{
    constexpr quint32 Above = std::numeric_limits<quint32>::max();
    double v = 0;
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER: {
        const qint64 d = sqlite3_column_int64(st, col);
        return d <= 0 ? 0 : d > std::numeric_limits<qint32>::max() ? Above : quint32(d);
    }
    case SQLITE_FLOAT:
        v = std::ceil(sqlite3_column_double(st, col));
        return !(v > 0) ? 0 : v > double(std::numeric_limits<qint32>::max()) ? Above : quint32(v);
    case SQLITE_NULL:
        return 0;
    default:
        return Above;
    }
}

} // namespace

// The memory of a store made here.
struct OwnedStore {
    std::vector<qint32> ids;
    std::vector<quint32> dates;
    std::vector<uint8_t> nulls;
    std::vector<qint32> pz;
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
            m_own->bytes[f] += Separator;
        }
    }

    // Columns first.. : n, a, t, s, d, p, z.
    void addFromEngine(sqlite3_stmt *st, int first)
    {
        OwnedStore &s = *m_own;
        s.ids.push_back(qint32(sqlite3_column_int64(st, first)));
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
            s.bytes[f] += Separator;
            s.caseCount[f].push_back(uint8_t(s.casePos[f].size() - capitals));
        }
        s.dates.push_back(comparableDate(st, first + 4));
        for (int c = first + 5; c <= first + 6; ++c) {
            const qint64 v = sqlite3_column_int64(st, c);
            if (sqlite3_column_type(st, c) != SQLITE_INTEGER || v != qint32(v))
                nulls |= StoreView::FromEngine;
            s.pz.push_back(qint32(v));
        }
        s.nulls.push_back(nulls);
    }

    // Books [from, to) of another store, unchanged.
    void copy(const SearchStore &src, size_t from, size_t to)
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

    std::shared_ptr<const SearchStore> finish(const CatalogStamp &stamp)
    {
        OwnedStore &s = *m_own;
        auto store = std::make_shared<SearchStore>();
        for (int f = 0; f < StoreView::FieldCount; ++f) {
            if (s.bytes[f].size() > std::numeric_limits<uint32_t>::max())
                throw AppError(SQLITE_TOOBIG, QStringLiteral("SearchStore"),
                               QStringLiteral("The catalog's texts are too long for the search store"));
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
    const QString path = QString::fromUtf8(name);
    return size_t(std::max<qint64>(0, QFileInfo(path).size())
                  + std::max<qint64>(0, QFileInfo(path + QStringLiteral("-wal")).size()));
}

} // namespace

std::shared_ptr<const SearchStore> SearchStore::load(sqlite3 *db, const std::atomic<bool> *cancel)
{
    static const char source[] = "SearchStore::load";
    const CatalogStamp stamp = ReadCatalogStamp(db);
    size_t books = 0;
    {
        Statement count(db, "select count(*) from b", source);
        if (sqlite3_step(count.handle()) != SQLITE_ROW)
            raise(db, source);
        books = size_t(sqlite3_column_int64(count.handle(), 0));
    }
    StoreBuilder builder(books, fileBytes(db));
    Statement rows(db, "select n, a, t, s, d, p, z from b order by n", source);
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

std::shared_ptr<const SearchStore> SearchStore::refreshed(sqlite3 *db) const
{
    static const char source[] = "SearchStore::refreshed";
    const CatalogStamp now = ReadCatalogStamp(db);
    if (now == m_stamp)
        return shared_from_this();
    if (!now.tracked() || now.catalogId != m_stamp.catalogId || now.generation < m_stamp.generation)
        return load(db); // another file, or one put back from a copy: nothing to go on

    // The changed books in ID order, with their row, or nulls for a book no longer there.
    Statement changed(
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
        const qint32 id = qint32(sqlite3_column_int64(changed.handle(), 0));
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

size_t SearchStore::memoryBytes() const
{
    size_t total = m_view.ids.size() * sizeof(qint32) + m_view.dates.size() * sizeof(quint32)
            + m_view.nulls.size() + m_view.pz.size() * sizeof(qint32);
    for (const StoreView::Field &f : m_view.fields)
        total += f.bytes.size() + (f.begin.size() + f.caseBlock.size()) * sizeof(uint32_t)
                + f.caseCount.size() + f.casePos.size();
    return total;
}

std::vector<qint32> SearchStore::search(const SearchQuery &query, size_t limit) const
{
    std::vector<qint32> ids;
    for (const size_t i : find(query, limit))
        ids.push_back(m_view.ids[i]);
    return ids;
}

std::vector<size_t> SearchStore::find(const SearchQuery &query, size_t limit) const
{
    const std::string patterns[StoreView::FieldCount] = {LikePatternOf(query.author.toStdString()),
                                                         LikePatternOf(query.title.toStdString()),
                                                         LikePatternOf(query.series.toStdString())};
    return m_view.find(patterns, query.sinceUnix, limit, query.yoAsYe);
}

QString SearchStore::shownText(int field, size_t i) const
{
    thread_local std::string text;
    text.clear();
    m_view.appendShown(field, i, text);
    return TextFromUtf8(text.data(), qsizetype(text.size()));
}

// The texts, number and size of the rows a search shows, made when the rows are first read.
class StoreRowFiller : public RowFiller {
public:
    StoreRowFiller(std::shared_ptr<const SearchStore> store, std::vector<size_t> books)
        : m_store(std::move(store)), m_books(std::move(books))
    {}
    void fill(int first, int count, int columns, QVariant *cells) const override
    {
        m_store->fillShown(m_books.data() + first, size_t(count), columns, cells);
    }

private:
    std::shared_ptr<const SearchStore> m_store;
    std::vector<size_t> m_books; // the store's place of each row; NoBook for a row of the engine
};

void SearchStore::fillShown(const size_t *books, size_t count, int columns, QVariant *cells) const
{
    // The books lie anywhere in memory: their parts are asked for a few books ahead, so that
    // the waits for memory overlap instead of adding up.
    const auto ahead = [&](size_t k) {
        if (k + 16 < count && books[k + 16] != NoBook) {
            const size_t j = books[k + 16];
            prefetch(&m_view.nulls[j]);
            prefetch(&m_view.pz[2 * j]);
            for (const StoreView::Field &f : m_view.fields) {
                prefetch(&f.begin[j]);
                prefetch(&f.caseBlock[j / StoreView::CapitalBlock]);
                prefetch(&f.caseCount[j]);
            }
        }
        if (k + 8 < count && books[k + 8] != NoBook) {
            const size_t j = books[k + 8];
            for (const StoreView::Field &f : m_view.fields) {
                prefetch(f.bytes.data() + f.begin[j]);
                prefetch(f.caseCount.data() + j / StoreView::CapitalBlock * StoreView::CapitalBlock);
                prefetch(f.casePos.data() + f.caseBlock[j / StoreView::CapitalBlock]);
            }
        }
    };
    for (size_t k = 0; k < count; ++k) {
        ahead(k);
        const size_t i = books[k];
        if (i == NoBook)
            continue; // read from the engine when the rows were made
        QVariant *row = cells + k * size_t(columns);
        const uint8_t marks = m_view.nulls[i];
        for (int f = 0; f < StoreView::FieldCount; ++f)
            row[1 + f] = (marks & (1u << f)) ? QVariant() : QVariant(shownText(f, i));
        const qint32 number = m_view.pz[2 * i];
        row[4] = QVariant(number == 0          ? QString(QLatin1String(""))
                                  : number > 9 ? QString::number(number)
                                               : QLatin1Char('0') + QString::number(number));
        row[6] = QVariant(qlonglong(m_view.pz[2 * i + 1]));
    }
}

std::optional<CatalogRows> SearchStore::shownRows(CatalogConnection &conn,
                                                  const std::vector<size_t> &books) const
{
    constexpr int Columns = 7;
    QVector<QVariant> values;
    values.reserve(qsizetype(books.size()) * Columns);
    std::vector<size_t> rowBook; // the store's place of each row
    rowBook.reserve(books.size());
    std::vector<qint32> fromEngine;
    std::vector<size_t> engineRows; // where each of them goes
    // ID and on-disk mark now; the texts, number and size when the rows are read.
    for (const size_t i : books) {
        const qint32 id = m_view.ids[i];
        if (m_view.nulls[i] & StoreView::FromEngine) {
            fromEngine.push_back(id);
            engineRows.push_back(rowBook.size());
            rowBook.push_back(NoBook);
        } else {
            rowBook.push_back(i);
        }
        values << QVariant(qlonglong(id)) << QVariant() << QVariant() << QVariant() << QVariant()
               << QVariant(qlonglong(0)) << QVariant();
    }
    // A row the store cannot show as the engine does is read from the engine.
    if (!fromEngine.empty()) {
        const std::optional<CatalogRows> rows = QueryBookRows(
                conn, QStringLiteral("select n,a,t,s,iif(0=p,'', iif(p>9,''||p, '0'||p )), FALSE, z from b"),
                fromEngine);
        std::vector<bool> filled(fromEngine.size(), false);
        for (int r = 0; rows && r < rows->rowCount(); ++r) {
            const qint32 id = qint32((*rows)(0, r).toLongLong());
            const size_t k =
                    size_t(std::lower_bound(fromEngine.begin(), fromEngine.end(), id) - fromEngine.begin());
            if (k == fromEngine.size() || fromEngine[k] != id)
                continue;
            for (int c = 0; c < Columns; ++c)
                values[qsizetype(engineRows[k]) * Columns + c] = (*rows)(c, r);
            filled[k] = true;
        }
        // A book gone from the table meanwhile is left out, as the engine would.
        for (size_t k = fromEngine.size(); k-- > 0;) {
            if (!filled[k]) {
                values.remove(qsizetype(engineRows[k]) * Columns, Columns);
                rowBook.erase(rowBook.begin() + qsizetype(engineRows[k]));
            }
        }
    }
    if (values.isEmpty())
        return std::nullopt;
    constexpr quint32 Lazy = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 6);
    return CatalogRows(Columns, std::move(values),
                       std::make_shared<StoreRowFiller>(shared_from_this(), std::move(rowBook)), Lazy);
}

} // namespace modTools
