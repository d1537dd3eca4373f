// The quick search reads what the full command line reads, by the same rules, through the same
// Qt-free code (the *_lean libraries); whatever it is not sure of, it leaves to the full command line.
#include "cli/quicksearch.h"
#include "bookfiles/bookfileids.h"
#include "catalog/catalogstamp.h"
#include "catalog/savedstore.h"
#include "catalog/storeview.h"
#include "catalog/utf8.h"
#include "cli/jsonline.h"
#include "platform/dataplace.h"
#include <algorithm>
#include <array>
#include <climits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sqlite3.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cli {

namespace {

using modTools::StoreView;

struct Request {
    std::string typed[StoreView::FieldCount]; // author, title, series as given
    std::string since, data, catalog, books;  // empty: not given
    bool sinceGiven = false;                  // an empty date is an error, not no date
    bool yoAsYe = false;                      // --yo-as-ye
    bool json = false;                        // --json
};

// UTF-8 as Qt reads the command line without changing it: no malformed byte, no surrogate, no
// byte order mark (Qt would turn each into something else).
bool plainUtf8(const char *s)
{
    const auto *p = reinterpret_cast<const unsigned char *>(s);
    const unsigned char *end = p + std::strlen(s);
    while (p < end) {
        const char32_t c = modTools::DecodeUtf8(p, end);
        if (c >= 0x110000 || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFEFF)
            return false;
    }
    return true;
}

// The options of the search in the two forms "--name value" and "--name=value", each at most
// once; anything else (help, version, a short option, a word, a value that looks like an
// option) is the full command line's to read and to answer.
bool readRequest(int argc, char **argv, Request &r)
{
    struct Option {
        const char *name;
        std::string *value;
        bool seen;
    } options[] = {{"author", &r.typed[StoreView::Author], false},
                   {"title", &r.typed[StoreView::Title], false},
                   {"series", &r.typed[StoreView::Series], false},
                   {"since", &r.since, false},
                   {"data", &r.data, false},
                   {"catalog", &r.catalog, false},
                   {"books", &r.books, false}};
    struct Flag {
        const char *name;
        bool *value;
    } flags[] = {{"--yo-as-ye", &r.yoAsYe}, {"--json", &r.json}};
    if (argc < 2 || std::strcmp(argv[1], "search") != 0)
        return false;
    for (int i = 2; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strncmp(arg, "--", 2) != 0 || !plainUtf8(arg))
            return false;
        Flag *flag = nullptr;
        for (Flag &f : flags)
            if (std::strcmp(arg, f.name) == 0)
                flag = &f;
        if (flag) {
            if (*flag->value)
                return false; // given twice: the full command line's to read
            *flag->value = true;
            continue;
        }
        const char *eq = std::strchr(arg + 2, '=');
        const std::string name = eq ? std::string(arg + 2, eq) : std::string(arg + 2);
        Option *option = nullptr;
        for (Option &o : options)
            if (name == o.name)
                option = &o;
        if (!option || option->seen)
            return false;
        option->seen = true;
        r.sinceGiven = r.sinceGiven || option->value == &r.since;
        if (eq) {
            *option->value = eq + 1;
        } else {
            if (i + 1 >= argc || argv[i + 1][0] == '-' || !plainUtf8(argv[i + 1]))
                return false;
            *option->value = argv[++i];
        }
    }
    return true;
}

// An absolute path with "." and ".." taken out and no doubled or final "/"; false where the
// path climbs above the root or holds a backslash (which the full command line reads its own way).
bool cleanAbsolute(const std::string &path, std::string &out)
{
    if (path.empty() || path[0] != '/' || path.find('\\') != std::string::npos)
        return false;
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t next = path.find('/', at);
        if (next == std::string::npos)
            next = path.size();
        const std::string part = path.substr(at, next - at);
        if (part == "..") {
            if (parts.empty())
                return false;
            parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = next + 1;
    }
    out.clear();
    for (const std::string &part : parts)
        out += "/" + part;
    if (out.empty())
        out = "/";
    return true;
}

bool exeDir(std::string &out)
{
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf);
    if (n <= 0 || size_t(n) >= sizeof buf)
        return false;
    out.assign(buf, size_t(n));
    const size_t slash = out.rfind('/');
    if (slash == std::string::npos)
        return false;
    out.resize(slash == 0 ? 1 : slash);
    return true;
}

// ~/.local/share/DoradoZuduzoApp, or $XDG_DATA_HOME/DoradoZuduzoApp, where both are plain
// absolute paths.
bool userDataDir(std::string &out)
{
    const char *xdg = std::getenv("XDG_DATA_HOME");
    std::string base;
    if (xdg && *xdg) {
        if (!cleanAbsolute(xdg, base) || base != xdg)
            return false;
    } else {
        const char *home = std::getenv("HOME");
        std::string clean;
        if (!home || !cleanAbsolute(home, clean) || clean != home || clean == "/")
            return false;
        base = clean + "/.local/share";
    }
    out = base + "/" + platform::UserDataFolderName;
    return true;
}

// The folder of the catalog and of BOOKS, by the data-folder rule.
bool dataDir(const Request &r, std::string &out)
{
    if (!r.data.empty()) {
        std::string path = r.data;
        if (path[0] != '/') {
            char cwd[PATH_MAX];
            if (!getcwd(cwd, sizeof cwd))
                return false;
            path = std::string(cwd) + "/" + path;
        }
        return cleanAbsolute(path, out);
    }
    std::string exe;
    if (!exeDir(exe))
        return false;
    struct stat st;
    platform::DataFolderFacts facts;
    facts.catalogBesideExe = lstat((exe + "/tolvar.mdb").c_str(), &st) == 0;
    facts.installedLayout = stat((exe + "/" + platform::installedMarker()).c_str(), &st) == 0;
    facts.exeDirWritable = access(exe.c_str(), W_OK) == 0;
    if (platform::chooseDataPlace(facts) == platform::DataPlace::Portable) {
        out = exe;
        return true;
    }
    return userDataDir(out);
}

// The day as the seconds of its start (UTC), from DD.MM.YYYY or YYYY-MM-DD; false for any
// other form and for a day that does not exist.
bool readSince(const std::string &s, int32_t &seconds)
{
    const auto digits = [&](size_t from, size_t count, int &value) {
        value = 0;
        for (size_t i = from; i < from + count; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return false;
            value = value * 10 + (s[i] - '0');
        }
        return true;
    };
    int y = 0, m = 0, d = 0;
    if (s.size() != 10)
        return false;
    const bool russian = s[2] == '.' && s[5] == '.' && digits(0, 2, d) && digits(3, 2, m) && digits(6, 4, y);
    if (!russian && !(s[4] == '-' && s[7] == '-' && digits(0, 4, y) && digits(5, 2, m) && digits(8, 2, d)))
        return false;
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > monthDays[m - 1] + (m == 2 && leap))
        return false;
    // Days since 1970-01-01 in the proleptic Gregorian calendar.
    const int64_t yy = m <= 2 ? y - 1 : y;
    const int64_t era = yy / 400;
    const int64_t yoe = yy - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = era * 146097 + doe - 719468;
    // A day whose seconds do not fit stays a bound above every record, not one in the past.
    seconds = int32_t(std::clamp<int64_t>(days * 86400, std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max()));
    return true;
}

bool readStamp(const std::string &catalog, modTools::CatalogStamp &stamp)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(catalog.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
            == SQLITE_OK;
    // The same wait as the catalog's own connections: a writer holds the file for moments only.
    ok = ok && sqlite3_busy_timeout(db, 5000) == SQLITE_OK && modTools::ReadStampOf(db, stamp) == SQLITE_OK;
    sqlite3_close_v2(db);
    return ok;
}

// The saved copy, mapped for as long as the program runs.
bool mapSaved(const std::string &path, StoreView &view, modTools::CatalogStamp &stamp,
              const unsigned char **mapped, uint64_t *mappedSize)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st;
    void *base = MAP_FAILED;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0)
        base = mmap(nullptr, size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    close(fd);
    if (base == MAP_FAILED)
        return false;
    *mapped = static_cast<const unsigned char *>(base);
    *mappedSize = uint64_t(st.st_size);
    // Its blocks are checked as the search and the rows first read them.
    return modTools::ViewSavedStore(*mapped, *mappedSize, view, stamp, false, true);
}

// What the full command line prints of a text, made of out[from, end): every control character
// (U+0000-U+001F, U+007F-U+009F, the line break too) written as "_". The bytes that may begin
// one are found through a table: this runs over every cell of up to 4096 rows.
void makePrintable(std::string &out, size_t from)
{
    static const struct Suspect {
        bool byte[256] = {};
        Suspect()
        {
            for (int b = 0; b < 0x20; ++b)
                byte[b] = true;
            byte[0x7F] = byte[0xC2] = true;
        }
    } suspect;
    const auto *s = reinterpret_cast<const unsigned char *>(out.data());
    const size_t n = out.size();
    size_t i = from;
#if defined(__SSE2__)
    // Sixteen bytes at a time up to the first that may begin one: below 0x20, 0x7F, 0xC2.
    const __m128i below = _mm_set1_epi8(0x1F);
    const __m128i del = _mm_set1_epi8(0x7F);
    const __m128i c2 = _mm_set1_epi8(char(0xC2));
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_max_epu8(v, below), below),
                                         _mm_or_si128(_mm_cmpeq_epi8(v, del), _mm_cmpeq_epi8(v, c2)));
        if (_mm_movemask_epi8(hit))
            break;
    }
#endif
    while (i < n && !suspect.byte[s[i]])
        ++i;
    if (i == n)
        return; // nearly every text
    size_t to = i;
    while (i < n) {
        const unsigned char b = s[i];
        const bool c1 = b == 0xC2 && i + 1 < n && s[i + 1] >= 0x80 && s[i + 1] <= 0x9F;
        if (c1 || b < 0x20 || b == 0x7F) {
            out[to++] = '_';
            i += c1 ? 2 : 1;
        } else {
            out[to++] = char(b);
            ++i;
        }
    }
    out.resize(to);
}

// Whether the engine's text is one the full command line writes out byte for byte as it is:
// well-formed UTF-8 without surrogates, byte order marks or NUL.
bool plainText(const unsigned char *p, size_t n)
{
    const unsigned char *end = p + n;
    while (p < end) {
        const char32_t c = modTools::DecodeUtf8(p, end);
        if (c == 0 || c >= 0x110000 || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFEFF)
            return false;
    }
    return true;
}

// The texts of the books whose texts the copy cannot give back as stored (a letter whose capital
// is not the one its fold leads back to, capitals past the 255th character): the engine's own,
// read from the catalog. False when one of them is not plain text or its nulls, number or size
// are not the copy's: the full command line then answers.
bool readFromEngine(const std::string &catalog, const StoreView &view, const std::vector<size_t> &books,
                    std::vector<std::array<std::string, StoreView::FieldCount>> &texts)
{
    sqlite3 *db = nullptr;
    sqlite3_stmt *st = nullptr;
    bool ok = sqlite3_open_v2(catalog.c_str(), &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr)
                    == SQLITE_OK
            && sqlite3_busy_timeout(db, 5000) == SQLITE_OK
            && sqlite3_prepare_v2(db, "select a, t, s, p, z from b where n = ?", -1, &st, nullptr)
                    == SQLITE_OK;
    texts.resize(books.size());
    for (size_t k = 0; ok && k < books.size(); ++k) {
        const size_t i = books[k];
        ok = sqlite3_bind_int64(st, 1, view.ids[i]) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW;
        for (int f = 0; ok && f < StoreView::FieldCount; ++f) {
            const int type = sqlite3_column_type(st, f);
            const bool null = (view.nulls[i] & (1u << f)) != 0;
            if (type == SQLITE_NULL) {
                ok = null;
            } else if (type == SQLITE_TEXT && !null) {
                const auto *p = sqlite3_column_text(st, f);
                const size_t n = size_t(sqlite3_column_bytes(st, f));
                ok = plainText(p, n);
                texts[k][size_t(f)].assign(reinterpret_cast<const char *>(p), n);
            } else {
                ok = false;
            }
        }
        for (int c = 0; ok && c < 2; ++c)
            ok = sqlite3_column_type(st, 3 + c) == SQLITE_INTEGER
                    && sqlite3_column_int64(st, 3 + c) == view.pz[2 * i + size_t(c)];
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    sqlite3_close_v2(db);
    return ok;
}

} // namespace

std::optional<int> quickSearch(int argc, char **argv)
{
    Request r;
    std::string dir;
    int32_t since = 0;
    if (!readRequest(argc, argv, r) || (r.sinceGiven && !readSince(r.since, since)))
        return std::nullopt;
    if ((r.catalog.empty() || r.books.empty()) && !dataDir(r, dir))
        return std::nullopt;
    const std::string catalog = r.catalog.empty() ? dir + "/tolvar.mdb" : r.catalog;
    const std::string books = r.books.empty() ? dir + "/BOOKS" : r.books;

    modTools::CatalogStamp now;
    modTools::CatalogStamp saved;
    StoreView view;
    const unsigned char *mapped = nullptr;
    uint64_t mappedSize = 0;
    // The engine opens no missing file: a catalog that is not there is the full command line's.
    if (!readStamp(catalog, now) || !mapSaved(catalog + ".search", view, saved, &mapped, &mappedSize)
        || saved != now)
        return std::nullopt;
    std::string patterns[StoreView::FieldCount];
    for (int f = 0; f < StoreView::FieldCount; ++f)
        patterns[f] = modTools::LikePatternOf(r.typed[f]);
    std::vector<size_t> rows;
    try {
        // One book past the limit tells whether there are more.
        rows = view.find(patterns, since, modTools::MaxSearchRowCount + 1, r.yoAsYe);
    } catch (const modTools::DamagedStore &) {
        return std::nullopt;
    }
    const bool more = rows.size() > modTools::MaxSearchRowCount;
    rows.resize(std::min(rows.size(), modTools::MaxSearchRowCount));
    // Everything that may leave the answer to the full command line is known before the first
    // line goes out: each row's bytes are checked here. Rows from all over the copy keep only the
    // pages of the last few hundred mapped.
    constexpr size_t ReleaseEvery = 512;
    std::vector<size_t> fromEngine;
    for (size_t k = 0; k < rows.size(); ++k) {
        const size_t i = rows[k];
        if (!view.canShow(i))
            return std::nullopt;
        if (view.nulls[i] & StoreView::FromEngine)
            fromEngine.push_back(i);
        if (k % ReleaseEvery == ReleaseEvery - 1)
            view.releaseBefore(i);
    }
    std::vector<std::array<std::string, StoreView::FieldCount>> engineTexts;
    if (!fromEngine.empty() && !readFromEngine(catalog, view, fromEngine, engineTexts))
        return std::nullopt;

    std::vector<int32_t> onDisk;
    modTools::ForEachBookFileIn(books.c_str(), [&](int32_t id, const char *, size_t) {
        onDisk.push_back(id);
        return true;
    });
    std::sort(onDisk.begin(), onDisk.end());

    // One line per book, tab-separated (ID, author, title, series, number, 1/0 on disk, size) or
    // JSON; written a piece at a time, so that a reader at the other end of a pipe starts at once.
    constexpr size_t Piece = 16 * 1024;
    std::string out;
    out.reserve(Piece + 4096);
    std::string texts[StoreView::FieldCount];
    size_t nextFromEngine = 0;
    for (size_t k = 0; k < rows.size(); ++k) {
        const size_t i = rows[k];
        if (k % ReleaseEvery == ReleaseEvery - 1)
            view.releaseBefore(i);
        const int32_t id = view.ids[i];
        // Rows and the books read from the engine are both in ID order.
        const std::array<std::string, StoreView::FieldCount> *own = nullptr;
        if (nextFromEngine < fromEngine.size() && fromEngine[nextFromEngine] == i)
            own = &engineTexts[nextFromEngine++];
        const bool stored = std::binary_search(onDisk.begin(), onDisk.end(), id);
        const int32_t number = view.pz[2 * i];
        if (r.json) {
            JsonBook book;
            book.id = id;
            for (int f = 0; f < StoreView::FieldCount; ++f) {
                if (view.nulls[i] & (1u << f))
                    continue;
                texts[f].clear();
                if (own)
                    texts[f] = (*own)[size_t(f)];
                else
                    view.appendShown(f, i, texts[f]);
                book.texts[f] = &texts[f];
            }
            book.number = number;
            book.onDisk = stored;
            book.size = view.pz[2 * i + 1];
            appendJsonLine(out, book);
        } else {
            out += std::to_string(id);
            for (int f = 0; f < StoreView::FieldCount; ++f) {
                out += '\t';
                if (!(view.nulls[i] & (1u << f))) {
                    const size_t from = out.size();
                    if (own)
                        out += (*own)[size_t(f)];
                    else
                        view.appendShown(f, i, out);
                    makePrintable(out, from);
                }
            }
            out += '\t';
            if (number != 0)
                out += (number > 9 ? "" : "0") + std::to_string(number);
            out += stored ? "\t1\t" : "\t0\t";
            out += std::to_string(view.pz[2 * i + 1]);
            out += '\n';
        }
        if (out.size() >= Piece) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    // Written as the command module writes it.
    if (more)
        std::fputs(moreBooksNote(), stderr);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

} // namespace cli
