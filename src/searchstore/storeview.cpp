#include "searchstore/storeview.h"
#include "searchstore/searchtuning.h"
#include "searchstore/storecode.h"
#include "text/casefold.h"
#include "text/likefold.h"
#include "text/utf8.h"
#include <algorithm>
#include <atomic>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace modTools {

namespace {

constexpr size_t NotFound = size_t(-1);
// The separator's byte stands for "_" inside a compiled piece: no value holds it.
constexpr char Separator = StoreView::Separator;
constexpr char AnyOneByte = StoreView::Separator;
constexpr char32_t AnyOne = LikeAnyOne;
// е and ё in the store's code: with ё taken as е, a folded pattern holds е alone, and where it
// does a value may hold either.
constexpr char Ye = char(StoreYe);
constexpr char Yo = char(StoreYo);

// Whether v[0, len) holds the folded piece; with yo, the piece's every е may be ё in v.
inline bool sameAt(const char *v, const char *piece, size_t len, bool yo)
{
    if (!yo)
        return std::memcmp(v, piece, len) == 0;
    for (size_t i = 0; i < len; ++i)
        if (v[i] != piece[i] && !(piece[i] == Ye && v[i] == Yo))
            return false;
    return true;
}

// Which bytes of a folded piece have to be themselves in a value: all but those of its е when
// ё is taken as е.
std::vector<bool> fixedBytes(const std::string &piece, bool yo)
{
    std::vector<bool> fixed(piece.size(), true);
    if (yo)
        for (size_t i = 0; i < piece.size(); ++i)
            fixed[i] = piece[i] != Ye;
    return fixed;
}

// A literal run looked for across a whole buffer: two of its bytes, the first and the last, are
// compared sixteen places at a time, the rest only where both agree. With yo (ё taken as е) both
// are bytes that every match holds as they are, and the rest is compared with е standing for ё
// too; candidateKeys gives no run without such a byte.
struct Key {
    std::string bytes;
    bool yo = false;
    size_t p1 = 0;
    size_t p2 = 0;

    Key(std::string b, bool yoAsYe) : bytes(std::move(b)), yo(yoAsYe)
    {
        const std::vector<bool> fixed = fixedBytes(bytes, yo);
        p2 = bytes.size() - 1;
        while (!fixed[p2])
            --p2;
        while (!fixed[p1])
            ++p1;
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
                if (sameAt(hay + at, bytes.data(), k, yo))
                    return at;
                mask &= mask - 1;
            }
        }
#endif
        for (; s <= last; ++s)
            if (hay[s + p1] == bytes[p1] && hay[s + p2] == bytes[p2] && sameAt(hay + s, bytes.data(), k, yo))
                return s;
        return NotFound;
    }
};

// One field's pattern, folded: the pieces between "%" ("_" written as AnyOneByte), and for a
// pattern with "_" the characters too, matched the way the like matches them.
struct FieldPattern {
    int field = 0;
    std::vector<std::string> pieces;
    bool charLevel = false;
    bool yo = false; // ё taken as е, and the pattern holds е
    std::vector<char32_t> chars;
    std::vector<size_t> pieceEnd;
    // The pieces between the ends as keys, when each has a byte that every match holds (not
    // with "_", not a lone е taken for ё too): found sixteen places at a time.
    std::vector<Key> middle;
    double rate = 1; // the share of books expected to match, for the order of the tests

    bool anchored() const { return pieces.size() == 1 || !pieces.front().empty() || !pieces.back().empty(); }
};

bool compilePattern(const std::string &bytes, int field, bool yoAsYe, FieldPattern &out)
{
    if (bytes.empty())
        return false;
    out.field = field;
    CompileLikePattern(reinterpret_cast<const unsigned char *>(bytes.data()), bytes.size(), yoAsYe, out.chars,
                       out.pieceEnd);
    // The same pieces as bytes of the store's code, for the byte-wise search.
    out.pieces.assign(1, std::string());
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.data());
    const unsigned char *end = p + bytes.size();
    while (p < end) {
        const unsigned char *at = p;
        const char32_t c = NextLikeChar(p, end);
        if (c == '%') {
            out.pieces.emplace_back();
        } else if (c == '_') {
            out.pieces.back() += AnyOneByte;
            out.charLevel = true;
        } else {
            AppendStoreText(reinterpret_cast<const char *>(at), size_t(p - at), out.pieces.back(), yoAsYe);
            if (c >= 0x110000)
                out.charLevel = true; // a malformed byte: compared as a character of its own
        }
    }
    out.yo = yoAsYe
            && std::find(out.chars.begin(), out.chars.end(), platform::foldCase(U'ё', true))
                    != out.chars.end();
    if (!out.charLevel) {
        for (size_t k = 1; k + 1 < out.pieces.size(); ++k) {
            const std::string &piece = out.pieces[k];
            if (piece.empty())
                continue;
            const std::vector<bool> fixed = fixedBytes(piece, out.yo);
            if (std::find(fixed.begin(), fixed.end(), true) == fixed.end()) {
                out.middle.clear();
                break;
            }
            out.middle.emplace_back(piece, out.yo);
        }
    }
    return true;
}

// The first place of piece in v[from, to), or NotFound.
size_t findIn(const char *v, size_t from, size_t to, const std::string &piece, bool yo)
{
    const size_t len = piece.size();
    // With yo the piece may begin with е, which a value may hold as ё.
    if (yo && piece[0] == Ye) {
        for (; from + len <= to; ++from)
            if (sameAt(v + from, piece.data(), len, yo))
                return from;
        return NotFound;
    }
    const char first = piece[0];
    while (from + len <= to) {
        const void *hit = std::memchr(v + from, first, to - from - len + 1);
        if (!hit)
            return NotFound;
        const size_t at = size_t(static_cast<const char *>(hit) - v);
        if (sameAt(v + at + 1, piece.data() + 1, len - 1, yo))
            return at;
        from = at + 1;
    }
    return NotFound;
}

bool matchBytes(const FieldPattern &p, const char *v, size_t n)
{
    const std::vector<std::string> &ps = p.pieces;
    if (ps.size() == 1)
        return n == ps[0].size() && sameAt(v, ps[0].data(), n, p.yo);
    const std::string &first = ps.front();
    const std::string &last = ps.back();
    // An open end is no call: "*" alone passes every value.
    if (n < first.size() + last.size() || (!first.empty() && !sameAt(v, first.data(), first.size(), p.yo))
        || (!last.empty() && !sameAt(v + n - last.size(), last.data(), last.size(), p.yo)))
        return false;
    // Every piece has a fixed length, so leftmost-first between the two ends is enough.
    size_t pos = first.size();
    const size_t limit = n - last.size();
    if (!p.middle.empty()) {
        for (const Key &key : p.middle) {
            const size_t at = key.find(v, pos, limit);
            if (at == NotFound)
                return false;
            pos = at + key.bytes.size();
        }
        return true;
    }
    for (size_t k = 1; k + 1 < ps.size(); ++k) {
        if (ps[k].empty())
            continue;
        const size_t at = findIn(v, pos, limit, ps[k], p.yo);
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
    const char32_t yo = platform::foldCase(U'ё');
    const char32_t ye = platform::foldCase(U'ё', true);
    while (s < end) {
        const char32_t c = NextStoreChar(s, end);
        buf[valueLen++] = p.yo && c == yo ? ye : c;
    }
    return MatchLikePieces(p.chars.data(), p.pieceEnd, buf.data(), valueLen);
}

// The literal runs of a pattern that may be looked for across the whole buffer, a run at an
// anchored end taken with the separator there (it then occurs once per value at most); only runs
// with a byte that every match holds as it is.
std::vector<std::string> candidateKeys(const FieldPattern &p)
{
    std::vector<std::string> out;
    const size_t last = p.pieces.size() - 1;
    for (size_t k = 0; k <= last; ++k) {
        const std::string &piece = p.pieces[k];
        // A byte that a match may hold otherwise (ё for е) says nothing by itself.
        const std::vector<bool> fixed = fixedBytes(piece, p.yo);
        size_t begin = 0;
        while (begin <= piece.size()) {
            size_t end = piece.find(AnyOneByte, begin);
            if (end == std::string::npos)
                end = piece.size();
            if (end > begin) {
                const bool atStart = k == 0 && begin == 0;
                const bool atEnd = k == last && end == piece.size();
                if (atStart || atEnd
                    || std::find(fixed.begin() + begin, fixed.begin() + end, true) != fixed.begin() + end)
                    out.push_back((atStart ? std::string(1, Separator) : std::string())
                                  + piece.substr(begin, end - begin)
                                  + (atEnd ? std::string(1, Separator) : std::string()));
            }
            begin = end + 1;
        }
    }
    return out;
}

using Field = StoreView::Field;

// Where value i of the field begins; a saved copy whose offsets run backwards or out of its
// buffer is refused here, where a search first reads them.
inline size_t valueStart(const StoreView &view, const Field &f, size_t i)
{
    view.need(&f.begin[i], 2 * sizeof(uint32_t));
    const uint32_t b0 = f.begin[i];
    const uint32_t b1 = f.begin[i + 1];
    if (b0 == 0 || b1 <= b0 || b1 > f.bytes.size())
        throw DamagedStore();
    return b0;
}

} // namespace

std::string LikePatternOf(const std::string &typed)
{
    std::string p;
    p.reserve(typed.size());
    for (const char c : typed)
        if (c != '%')
            p += c == '*' ? '%' : c;
    const size_t first = p.find_first_not_of(' ');
    if (first == std::string::npos)
        return std::string();
    return p.substr(first, p.find_last_not_of(' ') - first + 1);
}

StoreSearchTuning &storeSearchTuning()
{
    static StoreSearchTuning tuning;
    return tuning;
}

namespace {

// What a search costs, in nanoseconds, measured on a million books: a key looked for across a
// buffer reads about 30 bytes a nanosecond; each place it is found costs the book's tests.
// Below parallelFrom a second thread costs more than it saves.
struct CostNs {
    double scanPerByte, perHit, perRow, perDate, parallelFrom;
};
constexpr CostNs Cost{0.035, 80, 30, 1, 1.5e6};

// The share of a field's values that hold the key, counted in a few windows spread over the
// buffer (all of it when small): the search looks for the key the rarest across all fields.
double hitRate(const Key &key, const Field &f, size_t books)
{
    constexpr size_t Windows = 8;
    constexpr size_t Window = 8192;
    const char *hay = f.bytes.data();
    const size_t total = f.bytes.size();
    size_t sampled = 0;
    size_t hits = 0;
    const auto count = [&](size_t from, size_t to) {
        sampled += to - from;
        for (;;) {
            const size_t at = key.find(hay, from, to);
            if (at == NotFound || at + 1 >= to)
                break;
            ++hits;
            // On to the end of that value: the separator there may begin the next match.
            const void *end = std::memchr(hay + at + 1, Separator, to - at - 1);
            if (!end)
                break;
            from = size_t(static_cast<const char *>(end) - hay);
        }
    };
    if (total <= 2 * Windows * Window) {
        count(0, total);
    } else {
        for (size_t w = 0; w < Windows; ++w) {
            const size_t from = w * (total - Window) / (Windows - 1);
            count(from, from + Window);
        }
    }
    if (sampled == 0 || books == 0)
        return 1;
    // Values per sampled byte, as the whole buffer holds them.
    return std::min(1.0, double(hits) * double(total) / double(sampled) / double(books));
}

// The places of matching books in [r0, r1), at most limit, in ID order; stops early when
// cancelled() says so (checked now and then).
using ChunkScan = std::function<void(size_t r0, size_t r1, std::vector<size_t> &out,
                                     const std::function<bool()> &cancelled)>;

// The books in chunks of the ID range on several threads, the chunks' rows joined in ID order;
// once the chunks before some point hold `limit` rows together the later ones are dropped.
// The first chunk is scanned alone, on this thread.
std::vector<size_t> scanInChunks(size_t books, size_t limit, unsigned threads, size_t chunkBooks,
                                 const ChunkScan &scan)
{
    const size_t chunks = (books + chunkBooks - 1) / chunkBooks;
    std::vector<std::vector<size_t>> found(chunks);
    std::vector<char> done(chunks, 0);
    std::atomic<size_t> next{0};
    std::atomic<size_t> stopAt{chunks}; // chunks from here on are not needed
    std::mutex lock;
    size_t prefix = 0;     // chunks [0, prefix) are done
    size_t prefixRows = 0; // and hold this many rows
    std::exception_ptr failure;
    const auto work = [&] {
        for (;;) {
            const size_t c = next.fetch_add(1);
            if (c >= chunks || c >= stopAt.load())
                return;
            try {
                scan(c * chunkBooks, std::min(books, (c + 1) * chunkBooks), found[c],
                     [&, c] { return c >= stopAt.load(std::memory_order_relaxed); });
            } catch (...) {
                const std::lock_guard<std::mutex> hold(lock);
                if (!failure)
                    failure = std::current_exception();
                stopAt = 0;
                return;
            }
            const std::lock_guard<std::mutex> hold(lock);
            done[c] = 1;
            while (prefix < chunks && done[prefix] && prefixRows < limit)
                prefixRows += found[prefix++].size();
            if (prefixRows >= limit && stopAt.load() > prefix)
                stopAt = prefix;
        }
    };
    // The first chunk alone first: a search whose rows are many is done there, without threads.
    std::vector<std::thread> helpers;
    next = 1;
    scan(0, std::min(books, chunkBooks), found[0], [] { return false; });
    done[0] = 1;
    prefix = 1;
    prefixRows = found[0].size();
    if (prefixRows >= limit)
        stopAt = 1;
    for (unsigned t = 1; t < threads && t < chunks && stopAt.load() > 1; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error &) {
            break; // no thread to be had: the ones there are do the rest
        }
    }
    work();
    for (std::thread &h : helpers)
        h.join();
    if (failure)
        std::rethrow_exception(failure);
    std::vector<size_t> out;
    for (size_t c = 0; c < std::min(chunks, stopAt.load()) && out.size() < limit; ++c)
        out.insert(out.end(), found[c].begin(),
                   found[c].begin() + std::ptrdiff_t(std::min(found[c].size(), limit - out.size())));
    return out;
}

} // namespace

std::vector<size_t> StoreView::find(const std::string (&typed)[FieldCount], int32_t sinceUnix, size_t limit,
                                    bool yoAsYe) const
{
    const StoreSearchTuning &tuning = storeSearchTuning();
    std::vector<FieldPattern> patterns;
    for (int f = 0; f < FieldCount; ++f) {
        FieldPattern p;
        if (compilePattern(typed[f], f, yoAsYe, p))
            patterns.push_back(std::move(p));
    }
    const bool byDate = sinceUnix > 0;
    const uint32_t since = uint32_t(sinceUnix);
    const StoreBlocks *const checked = blocks.get();
    const auto need = [checked](const void *p, size_t n) {
        if (checked)
            checked->need(p, n);
    };
    const size_t books = ids.size();
    if (books == 0 || limit == 0)
        return {};

    // The key to look for: of every literal run of every pattern, the one whose search costs
    // least, by how often it occurs in a sample of its field; each pattern's expected share of
    // matches orders the tests of a book, the rarest first.
    int keyField = -1;
    std::string keyBytes;
    double keyCost = 0;
    for (FieldPattern &p : patterns) {
        const Field &f = fields[p.field];
        for (std::string &candidate : candidateKeys(p)) {
            const double rate = hitRate(Key(candidate, p.yo), f, books);
            p.rate = std::min(p.rate, rate);
            const double cost =
                    double(f.bytes.size()) * Cost.scanPerByte + rate * double(books) * Cost.perHit;
            if (keyField < 0 || cost < keyCost) {
                keyField = p.field;
                keyBytes = std::move(candidate);
                keyCost = cost;
            }
        }
    }
    std::stable_sort(patterns.begin(), patterns.end(), [](const FieldPattern &x, const FieldPattern &y) {
        return x.rate < y.rate || (x.rate == y.rate && x.anchored() && !y.anchored());
    });
    // Book by book: the date first, then the rarest pattern.
    double rowsCost = double(books) * Cost.perRow;
    if (byDate) {
        const size_t newer =
                size_t(std::count_if(dates.begin(), dates.end(), [&](uint32_t d) { return d > since; }));
        rowsCost = double(books) * Cost.perDate + double(newer) * Cost.perRow;
    }
    if (tuning.plan == StoreSearchTuning::Rows
        || (tuning.plan == StoreSearchTuning::Auto && keyField >= 0 && rowsCost < keyCost))
        keyField = -1;
    const double cost = keyField < 0 ? rowsCost : keyCost;

    // Of a mapped copy checked block by block, every byte that decides a row is checked before it
    // is read; the samples above only steer the search, whose rows are the same whichever way.
    const auto matchesRow = [&](size_t i, std::vector<char32_t> &buf) {
        if (byDate) {
            need(&dates[i], sizeof(uint32_t));
            if (!(dates[i] > since))
                return false;
        }
        need(&nulls[i], 1);
        for (const FieldPattern &p : patterns) {
            if (nulls[i] & (1u << p.field))
                return false;
            const Field &f = fields[p.field];
            const char *v = f.bytes.data() + valueStart(*this, f, i);
            const size_t n = f.begin[i + 1] - f.begin[i] - 1;
            need(v, n);
            if (!(p.charLevel ? matchChars(p, v, n, buf) : matchBytes(p, v, n)))
                return false;
        }
        return true;
    };

    unsigned threads = tuning.threads;
    if (threads == 0)
        threads = cost < Cost.parallelFrom ? 1
                                           : std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
    const bool oneThread = threads <= 1;

    ChunkScan scan;
    if (keyField < 0) {
        scan = [&](size_t r0, size_t r1, std::vector<size_t> &out, const std::function<bool()> &cancelled) {
            std::vector<char32_t> buf;
            for (size_t i = r0; i < r1 && out.size() < limit; ++i) {
                if ((i & 4095) == 0 && cancelled())
                    return;
                if (matchesRow(i, buf))
                    out.push_back(i);
            }
        };
    } else {
        const bool keyYo = std::find_if(patterns.begin(), patterns.end(), [&](const FieldPattern &p) {
                               return p.field == keyField;
                           })->yo;
        scan = [&, key = Key(keyBytes, keyYo)](size_t r0, size_t r1, std::vector<size_t> &out,
                                               const std::function<bool()> &cancelled) {
            std::vector<char32_t> buf;
            const bool keyAtStart = key.bytes[0] == Separator;
            const Field &f = fields[keyField];
            const char *hay = f.bytes.data();
            // The separator before book r0's value to the one after book r1 - 1's.
            need(&f.begin[r0], (r1 - r0 + 1) * sizeof(uint32_t));
            size_t from = valueStart(*this, f, r0) - 1;
            const size_t total = f.begin[r1];
            if (total > f.bytes.size() || total < from)
                throw DamagedStore();
            need(hay + from, total - from);
            // Scanned once, a file's pages of the chunk need not stay. (With several threads the
            // whole field goes at the end: letting pages go while other threads run costs every
            // processor a flush of its address cache.)
            struct Release {
                const StoreBlocks *blocks;
                const void *bytes, *offsets;
                size_t byteCount, offsetCount;
                ~Release()
                {
                    if (blocks) {
                        blocks->release(bytes, byteCount);
                        blocks->release(offsets, offsetCount);
                    }
                }
            } release{oneThread ? checked : nullptr, hay + from, &f.begin[r0], total - from,
                      (r1 - r0) * sizeof(uint32_t)};
            size_t row = r0;
            size_t seen = 0;
            while (out.size() < limit) {
                if ((++seen & 1023) == 0 && cancelled())
                    return;
                const size_t found = key.find(hay, from, total);
                if (found == NotFound)
                    break;
                const size_t at = keyAtStart ? found + 1 : found; // inside the value
                // The book whose value holds the place: usually one of the next few.
                size_t steps = 0;
                while (row < r1 && f.begin[row + 1] <= at && ++steps < 16)
                    ++row;
                if (row < r1 && f.begin[row + 1] <= at)
                    row = size_t(std::upper_bound(f.begin.begin() + row, f.begin.begin() + r1 + 1,
                                                  uint32_t(at))
                                 - f.begin.begin())
                            - 1;
                if (row >= r1)
                    throw DamagedStore(); // offsets out of order
                if (matchesRow(row, buf))
                    out.push_back(row);
                // The separator may begin the next match; a damaged copy must not hold the search in place.
                from = std::max<size_t>(f.begin[row + 1] - 1, found + 1);
            }
        };
    }

    if (threads <= 1) {
        std::vector<size_t> out;
        // A copy checked block by block is scanned a chunk at a time, so that only the chunks a
        // search reaches are checked.
        const size_t step = blocks ? std::max<size_t>(tuning.chunkBooks, 16384) : books;
        for (size_t r0 = 0; r0 < books && out.size() < limit; r0 += step)
            scan(r0, std::min(books, r0 + step), out, [] { return false; });
        return out;
    }
    const size_t chunkBooks = tuning.chunkBooks
            ? tuning.chunkBooks
            : std::max<size_t>(4096, (books + threads * 8 - 1) / (threads * 8));
    std::vector<size_t> out = scanInChunks(books, limit, threads, chunkBooks, scan);
    if (checked && keyField >= 0) {
        const Field &f = fields[keyField];
        checked->release(f.bytes.data(), f.bytes.size());
        checked->release(f.begin.data(), f.begin.size() * sizeof(uint32_t));
    }
    return out;
}

std::vector<uint32_t> StoreView::capitalBlocks(const uint8_t *counts, size_t books)
{
    // Block by block, the sum of a whole block without a test per value: the check of a mapped
    // copy makes them all again.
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

uint32_t StoreView::capitalsStart(int field, size_t i) const
{
    const Field &f = fields[field];
    if (i == ids.size()) {
        need(&f.caseBlock[f.caseBlock.size() - 1], sizeof(uint32_t));
        return f.caseBlock[f.caseBlock.size() - 1];
    }
    const size_t block = i / CapitalBlock;
    need(&f.caseBlock[block], sizeof(uint32_t));
    uint32_t at = f.caseBlock[block];
    size_t k = block * CapitalBlock;
    need(&f.caseCount[k], i - k);
#if defined(__SSE2__)
    // Sixteen counts at a time: every shown text asks for this.
    const __m128i zero = _mm_setzero_si128();
    for (; k + 16 <= i; k += 16) {
        const __m128i sums =
                _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(&f.caseCount[k])), zero);
        at += uint32_t(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    }
#endif
    for (; k < i; ++k)
        at += f.caseCount[k];
    return at;
}

// The value and the capitals of book i's field where they hold together, else false.
bool StoreView::shownParts(int field, size_t i, Shown &parts) const
{
    const Field &f = fields[field];
    need(&f.begin[i], 2 * sizeof(uint32_t));
    need(&f.caseCount[i], 1);
    const uint32_t b0 = f.begin[i];
    const uint32_t b1 = f.begin[i + 1];
    const uint32_t capitals = capitalsStart(field, i);
    if (b0 == 0 || b1 <= b0 || b1 > f.bytes.size() || capitals > f.casePos.size()
        || f.casePos.size() - capitals < f.caseCount[i])
        return false;
    need(f.bytes.data() + b0, b1 - b0);
    need(f.casePos.data() + capitals, f.caseCount[i]);
    parts.p = reinterpret_cast<const unsigned char *>(f.bytes.data() + b0);
    parts.end = reinterpret_cast<const unsigned char *>(f.bytes.data() + b1 - 1);
    parts.mark = f.casePos.data() + capitals;
    parts.lastMark = parts.mark + f.caseCount[i];
    return true;
}

bool StoreView::canShow(size_t i) const
{
    try {
        need(&ids[i], sizeof(int32_t));
        need(&nulls[i], 1);
        need(&pz[2 * i], 2 * sizeof(int32_t));
        if (nulls[i] & FromEngine)
            return true;
        Shown parts;
        for (int f = 0; f < FieldCount; ++f)
            if (!(nulls[i] & (1u << f)) && !shownParts(f, i, parts))
                return false;
        return true;
    } catch (const DamagedStore &) {
        return false;
    }
}

void StoreView::releaseBetween(size_t from, size_t to) const
{
    if (!blocks || from >= to)
        return;
    const auto release = [&](const void *p, size_t size, size_t i0, size_t i1) {
        const auto *bytes = static_cast<const unsigned char *>(p);
        blocks->release(bytes + i0 * size, (i1 - i0) * size);
    };
    release(ids.data(), sizeof(int32_t), from, to);
    release(dates.data(), sizeof(uint32_t), from, to);
    release(nulls.data(), 1, from, to);
    release(pz.data(), 2 * sizeof(int32_t), from, to);
    for (int field = 0; field < FieldCount; ++field) {
        const Field &f = fields[field];
        release(f.begin.data(), sizeof(uint32_t), from, to);
        release(f.caseCount.data(), 1, from, to);
        release(f.caseBlock.data(), sizeof(uint32_t), from / CapitalBlock, to / CapitalBlock);
        need(&f.begin[from], sizeof(uint32_t));
        need(&f.begin[to], sizeof(uint32_t));
        const size_t b0 = std::min<size_t>(f.begin[from], f.bytes.size());
        const size_t b1 = std::min<size_t>(f.begin[to], f.bytes.size());
        if (b0 < b1)
            release(f.bytes.data(), 1, b0, b1);
        const size_t c0 = std::min<size_t>(capitalsStart(field, from), f.casePos.size());
        const size_t c1 = std::min<size_t>(capitalsStart(field, to), f.casePos.size());
        if (c0 < c1)
            release(f.casePos.data(), 1, c0, c1);
    }
}

void StoreView::appendShown(int field, size_t i, std::string &out) const
{
    Shown parts;
    if (!shownParts(field, i, parts))
        throw DamagedStore();
    const unsigned char *p = parts.p;
    const unsigned char *const end = parts.end;
    const uint8_t *mark = parts.mark;
    const uint8_t *const lastMark = parts.lastMark;
    // The folded text as UTF-8, but for the characters written in capitals, in one pass written
    // in place: no character's bytes more than double (a letter's one byte is two in UTF-8, and a
    // capital takes at most one byte more than its small letter).
    const StoreCodeTable &code = storeCodeTable();
    const size_t at = out.size();
    out.resize(at + 2 * size_t(end - p));
    char *w = &out[at];
    size_t index = 0;
    while (p < end) {
        const unsigned char b = *p;
        if (mark < lastMark && *mark <= index) {
            const unsigned char *from = p;
            const char32_t c = platform::upperCase(NextStoreChar(p, end));
            ++mark;
            if (c >= 0x110000) { // only a damaged copy has these
                std::string raw; // a malformed byte: no longer than its code
                AppendStoreTextAsUtf8(from, p, raw);
                std::memcpy(w, raw.data(), raw.size());
                w += raw.size();
            } else if (c < 0x80) {
                *w++ = char(c);
            } else if (c < 0x800) {
                *w++ = char(0xC0 | (c >> 6));
                *w++ = char(0x80 | (c & 0x3F));
            } else if (c < 0x10000) {
                *w++ = char(0xE0 | (c >> 12));
                *w++ = char(0x80 | ((c >> 6) & 0x3F));
                *w++ = char(0x80 | (c & 0x3F));
            } else {
                *w++ = char(0xF0 | (c >> 18));
                *w++ = char(0x80 | ((c >> 12) & 0x3F));
                *w++ = char(0x80 | ((c >> 6) & 0x3F));
                *w++ = char(0x80 | (c & 0x3F));
            }
        } else if (const char32_t letter = code.letter[b]) {
            *w++ = char(0xC0 | (letter >> 6));
            *w++ = char(0x80 | (letter & 0x3F));
            ++p;
        } else if (b < 0x80) {
            *w++ = char(b);
            ++p;
        } else {
            const unsigned char *from = p;
            NextStoreChar(p, end);
            if (b == StoreEscape && p - from == 2) {
                *w++ = char(0xC0 | (from[1] & 0x3F));
            } else {
                std::memcpy(w, from, size_t(p - from)); // UTF-8 as it is
                w += p - from;
            }
        }
        ++index;
    }
    out.resize(size_t(w - out.data()));
}

} // namespace modTools
