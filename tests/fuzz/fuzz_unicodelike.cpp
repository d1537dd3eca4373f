// The catalog's like on a connection of its own: the input is a choice of escape, a pattern and
// up to eight values (raw bytes, malformed UTF-8 included), each value compared with the
// pattern in one statement so that the compiled pattern is reused from row to row. Every answer
// must equal the independent matcher's.
#include "fuzzharness.h"
#include "likeoracle.h"
#include "text/unicodelike.h"
#include <QStringList>
#include <sqlite3.h>

namespace {

// The escape characters the first byte chooses from (0: none).
const char32_t Escapes[] = {0, U'\\', U'!', U'%', U'_', U'Ж', U'a', U'A', U'ß', U'\U00010400'};
// The first input byte is taken modulo this count, so every byte is a valid choice; 0, 10 and 20
// all mean no escape.
constexpr int EscapeCount = int(sizeof Escapes / sizeof Escapes[0]);

sqlite3 *connection()
{
    // One connection serves the whole process. SQLite functions belong to the connection they are
    // registered on, so the like under test has to be registered here, before any statement uses
    // it.
    static sqlite3 *db = [] {
        sqlite3 *d = nullptr;
        FUZZ_CHECK(sqlite3_open_v2(":memory:", &d, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr)
                           == SQLITE_OK,
                   QStringLiteral("no in-memory database"));
        FUZZ_CHECK(modTools::RegisterUnicodeLike(d) == SQLITE_OK, QString::fromUtf8(sqlite3_errmsg(d)));
        // The column has no declared type, so SQLite stores the bound text without converting it.
        FUZZ_CHECK(sqlite3_exec(d, "create table v(x)", nullptr, nullptr, nullptr) == SQLITE_OK,
                   QString::fromUtf8(sqlite3_errmsg(d)));
        return d;
    }();
    return db;
}

void exec(sqlite3 *db, const char *sql)
{
    FUZZ_CHECK(sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK,
               QString::fromUtf8(sqlite3_errmsg(db)));
}

QString show(const QByteArray &b)
{
    // Hex shows malformed UTF-8 exactly, where decoding would replace the bad bytes: "ab" becomes
    // "61 62".
    return QString::fromLatin1(b.toHex(' '));
}

// The input as the harness reads it: choice byte, pattern, 0xFF, values separated by 0xFF.
QByteArray encode(int escape, const QByteArray &pattern, const QList<QByteArray> &values)
{
    QByteArray out(1, char(escape));
    out += pattern;
    // A 0xFF inside the pattern also splits. The seed with pattern D0 25 FF is read back as
    // pattern D0 25 and four values, the first of them empty.
    for (const QByteArray &v : values)
        out += '\xff' + v;
    return out;
}

} // namespace

QList<QByteArray> fuzzSeeds()
{
    // With "\" as the escape, "100\%%" asks for a literal "100%" and then anything, so "1000" must
    // not match. The patterns "a%%b%" and "ab!" end in their own escape character.
    return {
            encode(0, "%ДОСТОЕВ%", {"Фёдор Достоевский", "достоевский", "Толстой"}),
            encode(0, "_ё_", {"мЁд", "мед", "мЁ"}),
            encode(1, "100\\%%", {"100%", "100% и ещё", "1000"}),
            encode(3, "a%%b%", {"a%b", "a%bc", "ab"}),
            encode(0, "%ß%σ%", {"STRAẞE ΣΟΦΊΑ", "strasse σοφία"}),
            encode(0, "ა%", {"Აბ", "აბ"}),
            encode(0, "\xd0%\xff", {"\xd0\xd0", "\xd0", "x\xd0"}),
            encode(2, "ab!", {"ab", "ab!"}),
            encode(0, "%_%_%", {"", "a", "ab", "\xf0\x90\x90\x80\xf0\x90\x90\xa8"}),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0 || size > 8192)
        return 0;
    sqlite3 *db = connection();
    const QByteArray bytes(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const char32_t escapeChar = Escapes[data[0] % EscapeCount];
    const std::optional<char32_t> escape = escapeChar ? std::optional<char32_t>(escapeChar) : std::nullopt;
    // split() returns at least one part, so takeFirst() has something to take even when the input
    // is only the choice byte.
    QList<QByteArray> parts = bytes.split('\xff');
    const QByteArray pattern = parts.takeFirst();
    // Without a value the pattern would never be evaluated, so one empty value stands in.
    if (parts.isEmpty())
        parts << QByteArray();
    if (parts.size() > 8)
        parts.resize(8);

    // The table outlives the input, and rows left from the last one would no longer line up with
    // parts.
    exec(db, "delete from v");
    sqlite3_stmt *insert = nullptr;
    FUZZ_CHECK(sqlite3_prepare_v2(db, "insert into v(x) values (?)", -1, &insert, nullptr) == SQLITE_OK,
               QString::fromUtf8(sqlite3_errmsg(db)));
    for (const QByteArray &v : qAsConst(parts)) {
        // The length is given, so zero bytes do not end the value. constData() is never null, so
        // an empty value is stored as empty text and not as NULL.
        sqlite3_bind_text(insert, 1, v.constData(), int(v.size()), SQLITE_TRANSIENT);
        FUZZ_CHECK(sqlite3_step(insert) == SQLITE_DONE, QString::fromUtf8(sqlite3_errmsg(db)));
        // A statement that has been stepped must be reset before the next value can be bound.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);

    sqlite3_stmt *st = nullptr;
    // Ordering by rowid returns the values in the order of insertion, which lets the loop below
    // pair each row with parts by position.
    const char *sql = escape ? "select x, x like ?1 escape ?2 from v order by rowid"
                             : "select x, x like ?1 from v order by rowid";
    FUZZ_CHECK(sqlite3_prepare_v2(db, sql, -1, &st, nullptr) == SQLITE_OK,
               QString::fromUtf8(sqlite3_errmsg(db)));
    sqlite3_bind_text(st, 1, pattern.constData(), int(pattern.size()), SQLITE_TRANSIENT);
    if (escape) {
        // The escape is bound as the UTF-8 text of one character; U+10400 takes four bytes.
        const QByteArray e = QString::fromUcs4(&escapeChar, 1).toUtf8();
        sqlite3_bind_text(st, 2, e.constData(), int(e.size()), SQLITE_TRANSIENT);
    }
    int row = 0;
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // The matcher gets the bytes that were sent, not column 0 read back, so its answer does
        // not depend on what the database stored.
        const QByteArray &value = parts.at(row++);
        const bool got = sqlite3_column_int(st, 1) != 0;
        const bool expected = fuzz::likeMatches(pattern, value, escape);
        FUZZ_CHECK(got == expected,
                   QStringLiteral("pattern [%1] value [%2] escape %3: like gave %4")
                           .arg(show(pattern), show(value))
                           .arg(uint(escapeChar))
                           .arg(got));
    }
    // The loop also ends on an error, and only SQLITE_DONE shows that all rows were evaluated.
    FUZZ_CHECK(rc == SQLITE_DONE, QString::fromUtf8(sqlite3_errmsg(db)));
    FUZZ_CHECK(row == parts.size(), QStringLiteral("%1 rows").arg(row));
    sqlite3_finalize(st);
    return 0;
}
