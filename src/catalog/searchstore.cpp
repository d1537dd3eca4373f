#include "catalog/searchstore.h"
#include "catalog/catalog.h"
#include "catalog/searchbooks.h"
#include "catalog/statement.h"
#include "catalog/unicodelike.h"
#include "platform/apperror.h"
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

constexpr size_t NotFound = size_t(-1);
// Valid UTF-8 never holds this byte: it stands between the values of a buffer, so no match of a
// valid pattern runs from one value into the next, and it stands for "_" inside a compiled piece.
constexpr char Separator = char(0xFF);
constexpr char AnyOneByte = char(0xFF);
constexpr char32_t AnyOne = LikeAnyOne;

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

// One field's pattern, folded: the pieces between "%" ("_" written as AnyOneByte), and for a
// pattern with "_" the characters too, matched the way the like matches them.
struct FieldPattern {
    int field = 0;
    std::vector<std::string> pieces;
    bool charLevel = false;
    std::vector<char32_t> chars;
    std::vector<size_t> pieceEnd;

    bool anchored() const { return pieces.size() == 1 || !pieces.front().empty() || !pieces.back().empty(); }
};

bool compilePattern(const QString &typed, int field, FieldPattern &out)
{
    const QByteArray bytes = PreparePattern(typed).toUtf8();
    if (bytes.isEmpty())
        return false;
    out.field = field;
    out.pieces.assign(1, std::string());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const unsigned char *end = p + bytes.size();
    while (p < end) {
        const unsigned char *at = p;
        const char32_t c = NextLikeChar(p, end);
        if (c == '%') {
            out.pieceEnd.push_back(out.chars.size());
            out.pieces.emplace_back();
        } else if (c == '_') {
            out.chars.push_back(AnyOne);
            out.pieces.back() += AnyOneByte;
            out.charLevel = true;
        } else {
            out.chars.push_back(FoldLikeChar(c));
            FoldLikeText(reinterpret_cast<const char *>(at), size_t(p - at), out.pieces.back());
            if (c >= 0x110000)
                out.charLevel = true; // a malformed byte: compared as a character of its own
        }
    }
    out.pieceEnd.push_back(out.chars.size());
    return true;
}

// The first place of piece in v[from, to), or NotFound.
size_t findIn(const char *v, size_t from, size_t to, const std::string &piece)
{
    const size_t len = piece.size();
    const char first = piece[0];
    while (from + len <= to) {
        const void *hit = std::memchr(v + from, first, to - from - len + 1);
        if (!hit)
            return NotFound;
        const size_t at = size_t(static_cast<const char *>(hit) - v);
        if (std::memcmp(v + at + 1, piece.data() + 1, len - 1) == 0)
            return at;
        from = at + 1;
    }
    return NotFound;
}

bool matchBytes(const FieldPattern &p, const char *v, size_t n)
{
    const std::vector<std::string> &ps = p.pieces;
    if (ps.size() == 1)
        return n == ps[0].size() && std::memcmp(v, ps[0].data(), n) == 0;
    const std::string &first = ps.front();
    const std::string &last = ps.back();
    if (n < first.size() + last.size() || std::memcmp(v, first.data(), first.size()) != 0
        || std::memcmp(v + n - last.size(), last.data(), last.size()) != 0)
        return false;
    // Every piece has a fixed length, so leftmost-first between the two ends is enough.
    size_t pos = first.size();
    const size_t limit = n - last.size();
    for (size_t k = 1; k + 1 < ps.size(); ++k) {
        if (ps[k].empty())
            continue;
        const size_t at = findIn(v, pos, limit, ps[k]);
        if (at == NotFound)
            return false;
        pos = at + ps[k].size();
    }
    return true;
}

// The like's own procedure on the characters of the folded value.
bool matchChars(const FieldPattern &p, const char *v, size_t n, std::vector<char32_t> &buf)
{
    // Between one and four bytes a character.
    const size_t fixedChars = p.chars.size();
    if (n < fixedChars || (p.pieceEnd.size() == 1 && n > 4 * fixedChars))
        return false;
    if (buf.size() < n)
        buf.resize(n);
    const auto *s = reinterpret_cast<const unsigned char *>(v);
    const unsigned char *end = s + n;
    size_t valueLen = 0;
    while (s < end)
        buf[valueLen++] = NextLikeChar(s, end);
    return MatchLikePieces(p.chars.data(), p.pieceEnd, buf.data(), valueLen);
}

// A literal run looked for across a whole buffer: two of its bytes are compared sixteen
// places at a time, the rest only where both agree. Of a Cyrillic letter the second byte says
// more than the first, so the first continuation byte is taken, else the first byte.
struct Key {
    std::string bytes;
    size_t p1 = 0;
    size_t p2 = 0;

    explicit Key(std::string b) : bytes(std::move(b))
    {
        p2 = bytes.size() - 1;
        if (bytes[0] == Separator)
            return; // one place in every value: the best byte there is
        for (size_t i = 0; i < p2; ++i) {
            if ((static_cast<unsigned char>(bytes[i]) & 0xC0) == 0x80) {
                p1 = i;
                break;
            }
        }
    }

    size_t find(const char *hay, size_t from, size_t to) const
    {
        const size_t k = bytes.size();
        if (to < from + k)
            return NotFound;
        if (k == 1) {
            const void *hit = std::memchr(hay + from, bytes[0], to - from);
            return hit ? size_t(static_cast<const char *>(hit) - hay) : NotFound;
        }
        const size_t last = to - k; // the last place a match may start
        size_t s = from;
#if defined(__SSE2__)
        const __m128i c1 = _mm_set1_epi8(bytes[p1]);
        const __m128i c2 = _mm_set1_epi8(bytes[p2]);
        for (; s + 15 <= last; s += 16) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hay + s + p1));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(hay + s + p2));
            unsigned mask =
                    unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(a, c1), _mm_cmpeq_epi8(b, c2))));
            while (mask) {
                const size_t at = s + size_t(__builtin_ctz(mask));
                if (std::memcmp(hay + at, bytes.data(), k) == 0)
                    return at;
                mask &= mask - 1;
            }
        }
#endif
        for (; s <= last; ++s)
            if (hay[s + p1] == bytes[p1] && hay[s + p2] == bytes[p2]
                && std::memcmp(hay + s, bytes.data(), k) == 0)
                return s;
        return NotFound;
    }
};

// The literal run of a pattern that is looked for across the whole buffer: the longest one, a
// run at an anchored end taken with the separator there (it then occurs once per value at
// most). Empty when the pattern has no literal character.
std::string bestKey(const FieldPattern &p, int *score)
{
    std::string best;
    *score = 0;
    const size_t last = p.pieces.size() - 1;
    for (size_t k = 0; k <= last; ++k) {
        const std::string &piece = p.pieces[k];
        size_t begin = 0;
        while (begin <= piece.size()) {
            size_t end = piece.find(AnyOneByte, begin);
            if (end == std::string::npos)
                end = piece.size();
            if (end > begin) {
                const bool atStart = k == 0 && begin == 0;
                const bool atEnd = k == last && end == piece.size();
                const int value = int(end - begin) + (atStart ? 3 : 0) + (atEnd ? 3 : 0);
                if (value > *score) {
                    *score = value;
                    best = (atStart ? std::string(1, Separator) : std::string())
                            + piece.substr(begin, end - begin)
                            + (atEnd ? std::string(1, Separator) : std::string());
                }
            }
            begin = end + 1;
        }
    }
    return best;
}

} // namespace

// The memory of a store made here.
struct OwnedStore {
    std::vector<qint32> ids;
    std::vector<quint32> dates;
    std::vector<uint8_t> nulls;
    std::vector<qint32> pz;
    std::string bytes[SearchStore::FieldCount];
    std::vector<uint32_t> begin[SearchStore::FieldCount];
    std::vector<uint8_t> caseCount[SearchStore::FieldCount];
    std::vector<uint8_t> casePos[SearchStore::FieldCount];
    std::vector<uint32_t> caseBlock[SearchStore::FieldCount];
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
        const char32_t f = FoldLikeChar(c);
        if (f == c)
            continue;
        if (index > 255 || out.size() - before == 255 || QChar::toUpper(f) != c) {
            out.resize(before);
            return false;
        }
        out.push_back(uint8_t(index));
    }
    return true;
}

template<typename T>
SearchStore::Span<T> spanOf(const T *p, size_t n)
{
    SearchStore::Span<T> s;
    s.ptr = p;
    s.count = n;
    return s;
}

// Appends books to a store that is being made, in ID order.
class StoreBuilder {
public:
    explicit StoreBuilder(size_t books) : m_own(std::make_shared<OwnedStore>())
    {
        m_own->ids.reserve(books);
        m_own->dates.reserve(books);
        m_own->nulls.reserve(books);
        m_own->pz.reserve(2 * books);
        // A separator before the first value too: every value then lies between two, and a
        // pattern anchored at an end is looked for with the separator.
        for (int f = 0; f < SearchStore::FieldCount; ++f) {
            m_own->begin[f].reserve(books + 1);
            m_own->caseCount[f].reserve(books);
            m_own->bytes[f] += Separator;
        }
    }

    // Columns first.. : n, a, t, s, d, p, z.
    void addFromEngine(sqlite3_stmt *st, int first)
    {
        OwnedStore &s = *m_own;
        s.ids.push_back(qint32(sqlite3_column_int64(st, first)));
        uint8_t nulls = 0;
        for (int f = 0; f < SearchStore::FieldCount; ++f) {
            s.begin[f].push_back(uint32_t(s.bytes[f].size()));
            const size_t capitals = s.casePos[f].size();
            const int col = first + 1 + f;
            const int type = sqlite3_column_type(st, col);
            if (type == SQLITE_NULL) {
                nulls |= uint8_t(1u << f);
            } else {
                const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(st, col));
                const size_t n = size_t(sqlite3_column_bytes(st, col));
                FoldLikeText(text, n, s.bytes[f]);
                if (type != SQLITE_TEXT || !capitalsOf(text, n, s.casePos[f]))
                    nulls |= SearchStore::FromEngine;
            }
            s.bytes[f] += Separator;
            s.caseCount[f].push_back(uint8_t(s.casePos[f].size() - capitals));
        }
        s.dates.push_back(comparableDate(st, first + 4));
        for (int c = first + 5; c <= first + 6; ++c) {
            const qint64 v = sqlite3_column_int64(st, c);
            if (sqlite3_column_type(st, c) != SQLITE_INTEGER || v != qint32(v))
                nulls |= SearchStore::FromEngine;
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
        s.ids.insert(s.ids.end(), src.m_ids.begin() + from, src.m_ids.begin() + to);
        s.dates.insert(s.dates.end(), src.m_dates.begin() + from, src.m_dates.begin() + to);
        s.nulls.insert(s.nulls.end(), src.m_nulls.begin() + from, src.m_nulls.begin() + to);
        s.pz.insert(s.pz.end(), src.m_pz.begin() + 2 * from, src.m_pz.begin() + 2 * to);
        for (int f = 0; f < SearchStore::FieldCount; ++f) {
            const SearchStore::Field &in = src.m_fields[f];
            const uint32_t b0 = in.begin[from];
            const uint32_t b1 = in.begin[to];
            const uint32_t shift = uint32_t(s.bytes[f].size()) - b0;
            for (size_t i = from; i < to; ++i)
                s.begin[f].push_back(in.begin[i] + shift);
            s.bytes[f].append(in.bytes.data() + b0, b1 - b0);
            const uint32_t c0 = src.capitalsStart(f, from);
            const uint32_t c1 = src.capitalsStart(f, to);
            s.caseCount[f].insert(s.caseCount[f].end(), in.caseCount.begin() + from,
                                  in.caseCount.begin() + to);
            s.casePos[f].insert(s.casePos[f].end(), in.casePos.begin() + c0, in.casePos.begin() + c1);
        }
    }

    std::shared_ptr<const SearchStore> finish(const CatalogStamp &stamp)
    {
        OwnedStore &s = *m_own;
        auto store = std::make_shared<SearchStore>();
        for (int f = 0; f < SearchStore::FieldCount; ++f) {
            if (s.bytes[f].size() > std::numeric_limits<uint32_t>::max())
                throw AppError(SQLITE_TOOBIG, QStringLiteral("SearchStore"),
                               QStringLiteral("The catalog's texts are too long for the search store"));
            s.begin[f].push_back(uint32_t(s.bytes[f].size()));
            s.bytes[f].shrink_to_fit();
            s.begin[f].shrink_to_fit();
            s.caseCount[f].shrink_to_fit();
            s.casePos[f].shrink_to_fit();
            s.caseBlock[f] = SearchStore::capitalBlocks(s.caseCount[f].data(), s.caseCount[f].size());
            store->m_fields[f].bytes = spanOf(s.bytes[f].data(), s.bytes[f].size());
            store->m_fields[f].begin = spanOf(s.begin[f].data(), s.begin[f].size());
            store->m_fields[f].caseCount = spanOf(s.caseCount[f].data(), s.caseCount[f].size());
            store->m_fields[f].caseBlock = spanOf(s.caseBlock[f].data(), s.caseBlock[f].size());
            store->m_fields[f].casePos = spanOf(s.casePos[f].data(), s.casePos[f].size());
        }
        s.pz.shrink_to_fit();
        store->m_pz = spanOf(s.pz.data(), s.pz.size());
        s.ids.shrink_to_fit();
        s.dates.shrink_to_fit();
        s.nulls.shrink_to_fit();
        store->m_ids = spanOf(s.ids.data(), s.ids.size());
        store->m_dates = spanOf(s.dates.data(), s.dates.size());
        store->m_nulls = spanOf(s.nulls.data(), s.nulls.size());
        store->m_stamp = stamp;
        store->m_keep = std::move(m_own);
        return store;
    }

private:
    std::shared_ptr<OwnedStore> m_own;
};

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
    StoreBuilder builder(books);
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
    if (now.catalogId != m_stamp.catalogId || now.generation < m_stamp.generation)
        return load(db); // another file, or one put back from a copy: nothing to go on

    // The changed books in ID order, with their row, or nulls for a book no longer there.
    Statement changed(
            db,
            "select c.n, b.n, b.a, b.t, b.s, b.d, b.p, b.z from b_changed c left join b on b.n = c.n"
            " where c.g > ? order by c.n",
            source);
    if (sqlite3_bind_int64(changed.handle(), 1, m_stamp.generation) != SQLITE_OK)
        raise(db, source);
    StoreBuilder builder(m_ids.size());
    size_t next = 0; // the first book of this store not yet passed on
    int rc;
    while ((rc = sqlite3_step(changed.handle())) == SQLITE_ROW) {
        const qint32 id = qint32(sqlite3_column_int64(changed.handle(), 0));
        const size_t at = size_t(std::lower_bound(m_ids.begin() + next, m_ids.end(), id) - m_ids.begin());
        builder.copy(*this, next, at);
        next = at < m_ids.size() && m_ids[at] == id ? at + 1 : at;
        if (sqlite3_column_type(changed.handle(), 1) != SQLITE_NULL)
            builder.addFromEngine(changed.handle(), 1);
    }
    if (rc != SQLITE_DONE)
        raise(db, source);
    builder.copy(*this, next, m_ids.size());
    return builder.finish(now);
}

size_t SearchStore::memoryBytes() const
{
    size_t total = m_ids.size() * sizeof(qint32) + m_dates.size() * sizeof(quint32) + m_nulls.size()
            + m_pz.size() * sizeof(qint32);
    for (const Field &f : m_fields)
        total += f.bytes.size() + (f.begin.size() + f.caseBlock.size()) * sizeof(uint32_t)
                + f.caseCount.size() + f.casePos.size();
    return total;
}

std::vector<qint32> SearchStore::search(const SearchQuery &query, size_t limit) const
{
    std::vector<qint32> ids;
    for (const size_t i : find(query, limit))
        ids.push_back(m_ids[i]);
    return ids;
}

std::vector<size_t> SearchStore::find(const SearchQuery &query, size_t limit) const
{
    std::vector<size_t> out;
    // Anchored patterns first: their test at the ends of a value is the cheapest.
    std::vector<FieldPattern> patterns;
    const QString *typed[FieldCount] = {&query.author, &query.title, &query.series};
    for (int f = 0; f < FieldCount; ++f) {
        FieldPattern p;
        if (compilePattern(*typed[f], f, p))
            patterns.push_back(std::move(p));
    }
    std::stable_sort(patterns.begin(), patterns.end(), [](const FieldPattern &x, const FieldPattern &y) {
        return x.anchored() && !y.anchored();
    });
    const bool byDate = query.sinceUnix > 0;
    const quint32 since = quint32(query.sinceUnix);
    const size_t books = m_ids.size();

    std::vector<char32_t> buf;
    const auto matchesRow = [&](size_t i) {
        if (byDate && !(m_dates[i] > since))
            return false;
        for (const FieldPattern &p : patterns) {
            if (m_nulls[i] & (1u << p.field))
                return false;
            const Field &f = m_fields[p.field];
            const char *v = f.bytes.data() + f.begin[i];
            const size_t n = f.begin[i + 1] - f.begin[i] - 1;
            if (!(p.charLevel ? matchChars(p, v, n, buf) : matchBytes(p, v, n)))
                return false;
        }
        return true;
    };

    // The best literal run of all the patterns is looked for across its field's whole buffer,
    // and only the books where it occurs are tested.
    int keyField = -1;
    std::string keyBytes;
    int bestScore = 0;
    for (const FieldPattern &p : patterns) {
        int score = 0;
        std::string key = bestKey(p, &score);
        if (score > bestScore) {
            bestScore = score;
            keyBytes = std::move(key);
            keyField = p.field;
        }
    }
    // A date that leaves few books is the better guide.
    if (keyField >= 0 && byDate) {
        const size_t newer =
                size_t(std::count_if(m_dates.begin(), m_dates.end(), [&](quint32 d) { return d > since; }));
        if (newer * 8 < books)
            keyField = -1;
    }

    if (keyField < 0) {
        for (size_t i = 0; i < books && out.size() < limit; ++i)
            if (matchesRow(i))
                out.push_back(i);
        return out;
    }

    const char keyBytes0 = keyBytes[0];
    const Key key(std::move(keyBytes));
    const Field &f = m_fields[keyField];
    const char *hay = f.bytes.data();
    const size_t total = f.bytes.size();
    size_t row = 0;
    size_t from = 0;
    while (out.size() < limit) {
        const size_t found = key.find(hay, from, total);
        if (found == NotFound)
            break;
        const size_t at = keyBytes0 == Separator ? found + 1 : found; // inside the value
        // The book whose value holds the place: usually one of the next few.
        size_t steps = 0;
        while (f.begin[row + 1] <= at && ++steps < 16)
            ++row;
        if (f.begin[row + 1] <= at)
            row = size_t(std::upper_bound(f.begin.begin() + row, f.begin.end(), uint32_t(at))
                         - f.begin.begin())
                    - 1;
        if (matchesRow(row))
            out.push_back(row);
        from = f.begin[row + 1] - 1; // the separator may begin the next match
    }
    return out;
}

std::vector<uint32_t> SearchStore::capitalBlocks(const uint8_t *counts, size_t books)
{
    // Block by block, the sum of a whole block without a test per value: the saved copy's
    // blocks are made on every command-line search.
    std::vector<uint32_t> blocks((books + CapitalBlock - 1) / CapitalBlock + 1);
    uint32_t total = 0;
    size_t b = 0;
    for (; (b + 1) * CapitalBlock <= books; ++b) {
        blocks[b] = total;
        uint32_t sum = 0;
        for (size_t k = 0; k < CapitalBlock; ++k)
            sum += counts[b * CapitalBlock + k];
        total += sum;
    }
    if (b * CapitalBlock < books) {
        blocks[b++] = total;
        for (size_t i = (b - 1) * CapitalBlock; i < books; ++i)
            total += counts[i];
    }
    blocks[b] = total;
    return blocks;
}

uint32_t SearchStore::capitalsStart(int field, size_t i) const
{
    const Field &f = m_fields[field];
    if (i == m_ids.size())
        return f.caseBlock[f.caseBlock.size() - 1];
    const size_t block = i / CapitalBlock;
    uint32_t at = f.caseBlock[block];
    for (size_t k = block * CapitalBlock; k < i; ++k)
        at += f.caseCount[k];
    return at;
}

QString SearchStore::shownText(int field, size_t i) const
{
    const Field &f = m_fields[field];
    const auto *p = reinterpret_cast<const unsigned char *>(f.bytes.data() + f.begin[i]);
    const unsigned char *end = reinterpret_cast<const unsigned char *>(f.bytes.data() + f.begin[i + 1] - 1);
    const uint8_t *mark = f.casePos.data() + capitalsStart(field, i);
    const uint8_t *lastMark = mark + f.caseCount[i];
    // Never more UTF-16 units than UTF-8 bytes.
    QString out(qsizetype(end - p), Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    char16_t *const first = d;
    for (size_t index = 0; p < end; ++index) {
        // The folded text is valid UTF-8: one- and two-byte characters read here.
        char32_t c;
        if (*p < 0x80) {
            c = *p++;
        } else if ((*p & 0xE0) == 0xC0 && end - p >= 2) {
            c = char32_t(((p[0] & 0x1F) << 6) | (p[1] & 0x3F));
            p += 2;
        } else {
            c = NextLikeChar(p, end);
        }
        if (mark < lastMark && *mark == index) {
            c = QChar::toUpper(c);
            ++mark;
        }
        if (c < 0x10000) {
            *d++ = char16_t(c);
        } else {
            *d++ = QChar::highSurrogate(c);
            *d++ = QChar::lowSurrogate(c);
        }
    }
    out.truncate(qsizetype(d - first));
    return out;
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
            prefetch(&m_nulls[j]);
            prefetch(&m_pz[2 * j]);
            for (const Field &f : m_fields) {
                prefetch(&f.begin[j]);
                prefetch(&f.caseBlock[j / CapitalBlock]);
                prefetch(&f.caseCount[j]);
            }
        }
        if (k + 8 < count && books[k + 8] != NoBook) {
            const size_t j = books[k + 8];
            for (const Field &f : m_fields) {
                prefetch(f.bytes.data() + f.begin[j]);
                prefetch(f.caseCount.data() + j / CapitalBlock * CapitalBlock);
                prefetch(f.casePos.data() + f.caseBlock[j / CapitalBlock]);
            }
        }
    };
    for (size_t k = 0; k < count; ++k) {
        ahead(k);
        const size_t i = books[k];
        if (i == NoBook)
            continue; // read from the engine when the rows were made
        QVariant *row = cells + k * size_t(columns);
        const uint8_t marks = m_nulls[i];
        for (int f = 0; f < FieldCount; ++f)
            row[1 + f] = (marks & (1u << f)) ? QVariant() : QVariant(shownText(f, i));
        const qint32 number = m_pz[2 * i];
        row[4] = QVariant(number == 0          ? QString(QLatin1String(""))
                                  : number > 9 ? QString::number(number)
                                               : QLatin1Char('0') + QString::number(number));
        row[6] = QVariant(qlonglong(m_pz[2 * i + 1]));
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
        const qint32 id = m_ids[i];
        if (m_nulls[i] & FromEngine) {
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
