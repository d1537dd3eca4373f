// The search: the input chooses the three patterns, the date bound, the way the store goes about
// it (every book in turn or by key, threads, chunks) and up to four extra rows
// written into a real catalog of 240 rows before the search. The search store, made afresh and
// brought up to date from the noted changes, and the plain scan must all return exactly the rows
// that an independent scan of the table with the independent like finds, with the columns the
// result list shows.
#include "bookfiles/bookfiles.h"
#include "catalog/catalog.h"
#include "catalog/catalogchanges.h"
#include "catalog/catalogschema.h"
#include "fuzzharness.h"
#include "likeoracle.h"
#include "platform/apperror.h"
#include "searchstore/searchbooks.h"
#include "searchstore/searchstore.h"
#include "searchstore/storeview.h"
#include "searchstore/testhooks.h"
#include <QDir>
#include <QFile>
#include <sqlite3.h>

namespace {

// Letters whose case is easy to get wrong, the wildcards, quotes and spaces.
const char32_t Alphabet[] = {U'a',  U'A', U'b', U'B',  U'z',          U'Z',          U' ', U'*', U'%', U'_',
                             U'\'', U'"', U'я', U'Я',  U'ё',          U'Ё',          U'ж', U'Ж', U'ß', U'ẞ',
                             U'σ',  U'Σ', U'ς', U'ა',  U'Ა',        U'İ',          U'i', U'ı', U'I', U'K',
                             U'k',  U'Ω', U'ω', U'Ω',  U'0',          U'1',          U'-', U'.', U'ǅ', U'ǆ',
                             U'Ǆ',  U'Ä', U'ä', U'\\', U'\U00010400', U'\U00010428', U'Ѐ', U'ѐ', U'Ꙁ', U'ꙁ',
                             U'Ⓐ',  U'ⓐ', U'е', U'Е',  U'µ',          U'μ',          U'ſ', U's'};
// text() reduces each input byte modulo this count, and spell() writes indices below it. It has to
// stay under 0xFE, or spell() could produce the two marker bytes below.
constexpr int AlphabetSize = int(sizeof Alphabet / sizeof Alphabet[0]);
// Ends a field of the input. The input is split at this byte before text() sees it, so it never
// stands for a letter.
constexpr char Separator = '\xff';
// Means NULL only when it is the whole field; among other bytes it is mapped to a letter like any
// other.
constexpr char NullField = '\xfe';
// The first input byte picks one of these, and 0 sets no bound. The fixed rows are dated 100 to
// 24000, so 9000 leaves rows 91 to 240 of them and 20000 leaves rows 201 to 240.
constexpr qint32 Since[] = {0, 0, 9000, 20000};
constexpr int BaseRows = 240;
// Lies above all fixed ids, so that deleting from here upwards removes the extra rows and leaves
// the fixed ones.
constexpr qint64 ExtraIdBase = 100000;

QString text(const QByteArray &field)
{
    QString s;
    for (char c : field) {
        // char may be signed, and without the cast a byte from 0x80 up could give a negative
        // index.
        const char32_t ch = Alphabet[uchar(c) % AlphabetSize];
        s += QString::fromUcs4(&ch, 1);
    }
    return s;
}

// Deterministic text for the fixed rows.
QString word(quint32 &state, int maxLength)
{
    QByteArray b;
    // The state is passed by reference, so each call goes on where the last one stopped, and the
    // unsigned arithmetic wraps by definition. The upper bits are taken because the low bits of
    // such a generator repeat after short periods.
    state = state * 1103515245u + 12345u;
    // The length runs from 0 to maxLength inclusive, so empty texts can occur.
    const int length = int((state >> 16) % quint32(maxLength + 1));
    for (int i = 0; i < length; ++i) {
        state = state * 1103515245u + 12345u;
        b += char((state >> 16) & 0xFF);
    }
    return text(b);
}

QString catalogPath()
{
    static const QString path = [] {
        const QString p = fuzz::workDir() + QStringLiteral("/tolvar.mdb");
        QString error;
        // The callback fills the new file with the fixed rows. It reports a failure by returning
        // false with the reason in *why.
        const bool made = createCatalogFile(p, &error, [](sqlite3 *db, QString *why) {
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(db, "insert into b(n,a,t,s,p,d,z) values (?,?,?,?,?,?,?)", -1, &st,
                                   nullptr)
                != SQLITE_OK) {
                *why = QString::fromUtf8(sqlite3_errmsg(db));
                return false;
            }
            // A constant start gives the same rows in every run, so an input that failed once can
            // be replayed on the same table.
            quint32 state = 7;
            for (int n = 1; n <= BaseRows; ++n) {
                const QByteArray a = word(state, 10).toUtf8(), t = word(state, 12).toUtf8(),
                                 s = word(state, 6).toUtf8();
                sqlite3_bind_int(st, 1, n);
                // Every eleventh author, and below every seventh series, stays unbound and is
                // stored as NULL.
                if (n % 11 != 0)
                    sqlite3_bind_text(st, 2, a.constData(), int(a.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(st, 3, t.constData(), int(t.size()), SQLITE_TRANSIENT);
                if (n % 7 != 0)
                    sqlite3_bind_text(st, 4, s.constData(), int(s.size()), SQLITE_TRANSIENT);
                // Gives -2 to 11, which covers each form of the number text: row 16 has 0, row 5
                // has 3 and row 13 has 11.
                sqlite3_bind_int(st, 5, n % 14 - 2);
                sqlite3_bind_int(st, 6, n * 100);
                sqlite3_bind_int(st, 7, n * 3);
                if (sqlite3_step(st) != SQLITE_DONE) {
                    *why = QString::fromUtf8(sqlite3_errmsg(db));
                    sqlite3_finalize(st);
                    return false;
                }
                sqlite3_reset(st);
                // sqlite3_reset keeps the bound values. Without this call row 11 would get the
                // author of row 10 instead of NULL.
                sqlite3_clear_bindings(st);
            }
            sqlite3_finalize(st);
            return true;
        });
        FUZZ_CHECK(made, error);
        const QString books = fuzz::workDir() + QStringLiteral("/BOOKS");
        QDir().mkpath(books);
        // Book 5 is on disk: its rows must say so.
        QFile file(books + QStringLiteral("/x.[5].txt"));
        // Opening for writing creates the file, and an empty one is enough, since only its name
        // and presence are used.
        FUZZ_CHECK(file.open(QIODevice::WriteOnly), file.errorString());
        modTools::SetCatalogPathOverride(p);
        modTools::SetBooksDirOverride(books);
        return p;
    }();
    return path;
}

// What the result list shows of a row: n, a, t, s, the number text, on disk, z.
QString shown(qint64 n, const QVariant &a, const QVariant &t, const QVariant &s, const QString &number,
              bool onDisk, qint64 z)
{
    // Text is quoted and NULL is not, so a NULL field differs both from an empty one and from the
    // word NULL.
    const auto v = [](const QVariant &x) {
        return x.isNull() ? QStringLiteral("NULL") : '"' + x.toString() + '"';
    };
    return QStringLiteral("%1|%2|%3|%4|%5|%6|%7").arg(n).arg(v(a), v(t), v(s), number).arg(onDisk).arg(z);
}

// The user's text as the search reads it: "%" dropped, spaces trimmed, "*" the wildcard.
QByteArray prepared(const QString &typed)
{
    QString p = typed;
    // The order of the steps matters. A typed "%" goes first, so that spaces behind it are trimmed
    // too, and "*" is replaced last, or its "%" would be dropped as well. "*%_*" becomes "%_%";
    // "_" stays a wildcard.
    p.remove(QLatin1Char('%'));
    while (p.startsWith(QLatin1Char(' ')))
        p.remove(0, 1);
    while (p.endsWith(QLatin1Char(' ')))
        p.chop(1);
    p.replace(QLatin1Char('*'), QLatin1Char('%'));
    return p.toUtf8();
}

bool fits(const QByteArray &pattern, const QVariant &value, bool yoAsYe)
{
    return pattern.isEmpty()
            || (!value.isNull()
                && fuzz::likeMatches(pattern, value.toString().toUtf8(), std::nullopt, yoAsYe));
}

QByteArray encode(int since, const QList<QByteArray> &fields)
{
    // The first byte is an index into Since, not a date: 2 selects 9000.
    QByteArray out(1, char(since));
    // The separator stands only between fields, so splitting the result gives back the same number
    // of them, empty ones included.
    for (qsizetype i = 0; i < fields.size(); ++i)
        out += (i ? QByteArray(1, Separator) : QByteArray()) + fields.at(i);
    return out;
}

// The bytes that spell a text in the alphabet (its characters must be in it).
QByteArray spell(const QString &s)
{
    QByteArray out;
    // Goes by whole code points, because the alphabet has characters that take two UTF-16 units.
    for (char32_t c : s.toUcs4()) {
        for (int i = 0; i < AlphabetSize; ++i) {
            if (Alphabet[i] == c) {
                out += char(i);
                break;
            }
        }
    }
    return out;
}

std::shared_ptr<const modTools::SearchStore> loadStore()
{
    modTools::CatalogRef conn = modTools::OpenCatalog();
    // The transaction keeps everything that one load reads on a single state of the catalog.
    modTools::ExecuteSql(*conn, QStringLiteral("begin"));
    std::shared_ptr<const modTools::SearchStore> store = modTools::SearchStore::load(conn->handle());
    modTools::ExecuteSql(*conn, QStringLiteral("commit"));
    return store;
}

} // namespace

QList<QByteArray> fuzzSeeds()
{
    const QByteArray null(1, NullField);
    return {
            encode(0, {spell(QStringLiteral("*я*")), {}, {}}),
            encode(0,
                   {{},
                    spell(QStringLiteral("*ß*")),
                    {},
                    spell(QStringLiteral("STRAẞE")),
                    spell(QStringLiteral("ßa")),
                    null}),
            encode(2,
                   {spell(QStringLiteral(" Ёж* ")),
                    spell(QStringLiteral("ǅ_k")),
                    {},
                    spell(QStringLiteral("ЁЖИК")),
                    spell(QStringLiteral("ǆIK")),
                    spell(QStringLiteral("σς"))}),
            encode(0,
                   {spell(QStringLiteral("ΣΣΣ")),
                    {},
                    spell(QStringLiteral("*ⓐⓐⓐ*")),
                    spell(QStringLiteral("σσς")),
                    spell(QStringLiteral("z")),
                    spell(QStringLiteral("ⒶⒶⒶ"))}),
            encode(3,
                   {{},
                    {},
                    spell(QStringLiteral("*%_*")),
                    spell(QStringLiteral("a")),
                    spell(QStringLiteral("b")),
                    spell(QStringLiteral("%_"))}),
            encode(0,
                   {spell(QStringLiteral("Ꙁꙁꙁ*")),
                    spell(QStringLiteral("'\"")),
                    {},
                    spell(QStringLiteral("ꙀꙀꙀ")),
                    spell(QStringLiteral("'\"")),
                    {}}),
            encode(4,
                   {spell(QStringLiteral("*е*")),
                    spell(QStringLiteral("Ё_")),
                    {},
                    spell(QStringLiteral("ёЖ")),
                    spell(QStringLiteral("еa")),
                    spell(QStringLiteral("ЕЁ")),
                    spell(QStringLiteral("Ёж")),
                    spell(QStringLiteral("ЕЖ")),
                    null}),
            encode(6,
                   {{},
                    spell(QStringLiteral("*µſ*")),
                    spell(QStringLiteral("еЁе")),
                    spell(QStringLiteral("a")),
                    spell(QStringLiteral("μs")),
                    spell(QStringLiteral("ЁЕё"))}),
            encode(1,
                   {spell(QStringLiteral("*ᲐᲐᲐ*")),
                    {},
                    {},
                    spell(QStringLiteral("აააᲐ")),
                    spell(QStringLiteral("x")),
                    {}}),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString path = catalogPath();
    if (size == 0 || size > 2048)
        return 0;
    const qint32 since = Since[data[0] % 4];
    const bool yoAsYe = data[0] & 4; // ё taken as е
    const QList<QByteArray> fields =
            QByteArray(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1)).split(Separator);
    const auto field = [&](qsizetype i) {
        const QByteArray f = fields.value(i);
        return f == QByteArray(1, NullField) ? QVariant() : QVariant(text(f));
    };
    const QString author = field(0).toString(), title = field(1).toString(), series = field(2).toString();

    // A store made before the extra rows, to be brought up to date from the noted changes.
    static std::shared_ptr<const modTools::SearchStore> kept;
    if (!kept)
        kept = loadStore();

    // Extra rows noted as changed, as a synchronization writes them.
    {
        modTools::CatalogRef conn = modTools::OpenCatalog();
        // The harness's own writes need not wait for the disk.
        modTools::ExecuteSql(*conn, QStringLiteral("pragma synchronous=off"));
        modTools::ExecuteSql(*conn, QStringLiteral("begin"));
        modTools::ExecuteSql(*conn, QStringLiteral("delete from b where n >= ?"), {ExtraIdBase});
        std::vector<qint32> changed;
        for (qint32 k = 0; k < 4; ++k)
            changed.push_back(qint32(ExtraIdBase) + k);
        modTools::NoteCatalogChange(conn->handle(), changed);
        for (qsizetype k = 0; k < 4 && 3 + 3 * k < fields.size(); ++k) {
            modTools::ExecuteSql(*conn, QStringLiteral("insert into b(n,a,t,s,p,d,z) values (?,?,?,?,?,?,?)"),
                                 {ExtraIdBase + k, field(3 + 3 * k), field(4 + 3 * k), field(5 + 3 * k),
                                  qint64(k * 5), qint64(10000 * (k + 1)), qint64(k)});
        }
        modTools::ExecuteSql(*conn, QStringLiteral("commit"));
        modTools::CloseCatalog(conn);
    }

    QStringList expected;
    const QByteArray pa = prepared(author), pt = prepared(title), ps = prepared(series);
    const QMap<qint64, fuzz::BookRow> rows = fuzz::readCatalog(path);
    for (auto it = rows.cbegin(); it != rows.cend(); ++it) {
        const fuzz::BookRow &r = *it;
        if (!fits(pa, r.a, yoAsYe) || !fits(pt, r.t, yoAsYe) || !fits(ps, r.s, yoAsYe)
            || (since > 0 && r.d <= since))
            continue;
        const QString number = r.p == 0 ? QString()
                : r.p > 9               ? QString::number(r.p)
                                        : '0' + QString::number(r.p);
        expected << shown(it.key(), r.a, r.t, r.s, number, it.key() == 5, r.z);
    }
    expected.sort();

    const auto compare = [&](const char *how, std::optional<modTools::CatalogRows> found) {
        if (found)
            modTools::MarkBooksOnDisk(*found);
        QStringList got;
        for (int r = 0; found && r < found->rowCount(); ++r) {
            const modTools::CatalogRows &f = *found;
            got << shown(f(0, r).toLongLong(), f(1, r), f(2, r), f(3, r), f(4, r).toString(),
                         f(5, r).toBool(), f(6, r).toLongLong());
        }
        got.sort();
        FUZZ_CHECK(got == expected,
                   QStringLiteral("%1 search for author [%2] title [%3] series [%4] since "
                                  "%5, yo as ye %6\nfound:\n%7\nexpected:\n%8")
                           .arg(QLatin1String(how), author, title, series)
                           .arg(since)
                           .arg(yoAsYe)
                           .arg(got.join('\n'), expected.join('\n')));
    };
    try {
        const modTools::SearchQuery query{author, title, series, since, yoAsYe};
        std::optional<modTools::CatalogRows> plain =
                modTools::SearchBooks(query, modTools::SearchPlan::PlainScan);
        compare("plain", std::move(plain));
        modTools::CatalogRef conn = modTools::OpenCatalog();
        modTools::ExecuteSql(*conn, QStringLiteral("begin"));
        kept = kept->refreshed(conn->handle());
        const std::shared_ptr<const modTools::SearchStore> fresh =
                modTools::SearchStore::load(conn->handle());
        compare("refreshed store", kept->shownRows(*conn, kept->find(query, 4096)));
        compare("fresh store", fresh->shownRows(*conn, fresh->find(query, 4096)));
        // The same search every book in turn or by key, on up to four threads in chunks of a
        // few books, as the first byte chooses.
        const uint8_t way = data[0] >> 2;
        modTools::storeSearchTuning() = {(way & 1) ? modTools::StoreSearchTuning::Rows
                                                   : modTools::StoreSearchTuning::Auto,
                                         1u + ((way >> 1) & 3u), 1u + size_t(way >> 3) * 9};
        std::optional<modTools::CatalogRows> chunked = fresh->shownRows(*conn, fresh->find(query, 4096));
        modTools::storeSearchTuning() = modTools::StoreSearchTuning();
        compare("chunked store", std::move(chunked));
        modTools::ExecuteSql(*conn, QStringLiteral("commit"));
    } catch (const AppError &error) {
        FUZZ_CHECK(false, error.description());
    }
    return 0;
}
