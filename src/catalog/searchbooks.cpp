#include "catalog/searchbooks.h"
#include "bookstore/bookfiles.h"
#include "catalog/unicodelike.h"
#include "platform/text.h"
#include <QHash>
#include <sqlite3.h>

namespace modTools {

namespace {

constexpr qsizetype MaxTrigramsOfAllRun = 6;

struct Filter {
    QLatin1String column;
    QString pattern;
};

// The trigram index folds letter case with tables of its own, older than ours: Georgian
// capitals and later letters of Cyrillic and Latin it keeps apart from their small letters.
// For each character the engine itself is asked once which of the spellings our like takes
// for it it folds together; one spelling per group stands for the others in the index query.
// Empty when the engine cannot be asked: the character is then left out of index queries.
const std::vector<char32_t> &indexSpellings(char32_t c)
{
    static QHash<char32_t, std::vector<char32_t>> known;   // searches run on one thread only
    const auto cached = known.constFind(c);
    if (cached != known.constEnd())
        return *cached;

    const std::vector<char32_t> spellings = LikeSpellings(c);
    std::vector<char32_t> groups;
    if (spellings.size() == 1) {
        groups = spellings;
    } else {
        const auto three = [](char32_t ch) {
            const char32_t text[3] = {ch, ch, ch};
            return QString::fromUcs4(text, 3).toUtf8();
        };
        sqlite3 *db = nullptr;
        sqlite3_stmt *insert = nullptr;
        sqlite3_stmt *match = nullptr;
        bool ok = sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK
                  && sqlite3_exec(db, "create virtual table f using fts5(x, tokenize='trigram case_sensitive 0')",
                                  nullptr, nullptr, nullptr) == SQLITE_OK
                  && sqlite3_prepare_v2(db, "insert into f(rowid, x) values (?, ?)", -1, &insert, nullptr) == SQLITE_OK
                  && sqlite3_prepare_v2(db, "select rowid from f where f match ?", -1, &match, nullptr) == SQLITE_OK;
        for (size_t i = 0; ok && i < spellings.size(); ++i) {
            const QByteArray text = three(spellings[i]);
            ok = sqlite3_bind_int64(insert, 1, qint64(i)) == SQLITE_OK
                 && sqlite3_bind_text(insert, 2, text.constData(), int(text.size()), SQLITE_TRANSIENT) == SQLITE_OK
                 && sqlite3_step(insert) == SQLITE_DONE && sqlite3_reset(insert) == SQLITE_OK;
        }
        std::vector<bool> grouped(spellings.size(), false);
        for (size_t i = 0; ok && i < spellings.size(); ++i) {
            if (grouped[i])
                continue;
            groups.push_back(spellings[i]);
            const QByteArray phrase = '"' + three(spellings[i]) + '"';
            ok = sqlite3_bind_text(match, 1, phrase.constData(), int(phrase.size()), SQLITE_TRANSIENT) == SQLITE_OK;
            int rc = SQLITE_DONE;
            while (ok && (rc = sqlite3_step(match)) == SQLITE_ROW) {
                const qint64 row = sqlite3_column_int64(match, 0);
                if (row >= 0 && size_t(row) < grouped.size())
                    grouped[size_t(row)] = true;
            }
            ok = ok && rc == SQLITE_DONE && sqlite3_reset(match) == SQLITE_OK && grouped[i];
        }
        sqlite3_finalize(insert);
        sqlite3_finalize(match);
        sqlite3_close(db);
        if (!ok)
            groups.clear();
    }
    return *known.insert(c, groups);
}

// The index query for one trigram of one column: the trigram as typed, or the choice between
// its spellings that the index keeps apart. Empty when the trigram is better left out.
QString trigramQuery(const QString &column, const QString &trigram)
{
    constexpr size_t MaxAlternatives = 8;
    QStringList alternatives{QString()};
    for (char32_t c : trigram.toUcs4()) {
        const std::vector<char32_t> &spellings = c == 0 ? std::vector<char32_t>() : indexSpellings(c);
        if (spellings.empty() || size_t(alternatives.size()) * spellings.size() > MaxAlternatives)
            return QString();
        QStringList next;
        for (const QString &head : qAsConst(alternatives)) {
            if (spellings.size() == 1) {
                next << head + QString::fromUcs4(&c, 1);   // the index folds them all together
                continue;
            }
            for (char32_t sp : spellings)
                next << head + QString::fromUcs4(&sp, 1);
        }
        alternatives = next;
    }
    QStringList terms;
    for (QString a : qAsConst(alternatives)) {
        a.replace(QLatin1Char('"'), QLatin1String("\"\""));
        terms << column + QLatin1String(" : \"") + a + QLatin1Char('"');
    }
    return terms.size() == 1 ? terms.constFirst()
                             : QLatin1Char('(') + terms.join(QLatin1String(" OR ")) + QLatin1Char(')');
}

bool hasSearchIndex(CatalogConnection &conn)
{
    // A catalog made without the index is still searched, only slower.
    return QueryRows(conn, QStringLiteral(
        "select 1 from sqlite_master where type='table' and name='b_fts'")).has_value();
}

} // namespace

QString PreparePattern(const QString &typed)
{
    QString p = typed;
    p.remove(QLatin1Char('%'));
    p = platform::trimSpaces(p);
    p.replace(QLatin1Char('*'), QLatin1Char('%'));
    return p;
}

QStringList IndexTrigrams(const QString &likePattern)
{
    QStringList out;
    // Characters, not UTF-16 units: the index counts a character beyond the BMP as one.
    const QList<uint> chars = likePattern.toUcs4();
    const auto add = [&](qsizetype at) {
        const QString trigram =
            QString::fromUcs4(reinterpret_cast<const char32_t *>(chars.constData() + at), 3);
        if (!out.contains(trigram))
            out << trigram;
    };
    const auto flushRun = [&](qsizetype begin, qsizetype end) {
        if (end - begin < 3)
            return;
        // A short run gives all its trigrams; a long one every third and the one at its end:
        // fewer lists to intersect, and each candidate is checked in full anyway.
        const qsizetype step = end - begin > MaxTrigramsOfAllRun + 2 ? 3 : 1;
        qsizetype at = begin;
        for (; at + 3 <= end; at += step)
            add(at);
        if (at - step != end - 3)
            add(end - 3);
    };
    qsizetype runBegin = 0;
    for (qsizetype i = 0; i < chars.size(); ++i) {
        if (chars.at(i) == '%' || chars.at(i) == '_') {
            flushRun(runBegin, i);
            runBegin = i + 1;
        }
    }
    flushRun(runBegin, chars.size());
    return out;
}

SearchStatement BuildSearchStatement(const QString &author, const QString &title,
                                     const QString &series, qint32 sinceUnix, SearchPlan plan)
{
    // The order of the conditions: title, series, author, date.
    const Filter filters[] = {
        {QLatin1String("t"), PreparePattern(title)},
        {QLatin1String("s"), PreparePattern(series)},
        {QLatin1String("a"), PreparePattern(author)},
    };

    QStringList match;
    if (plan == SearchPlan::Indexed) {
        for (const Filter &f : filters) {
            for (const QString &trigram : IndexTrigrams(f.pattern)) {
                const QString query = trigramQuery(QString(f.column), trigram);
                if (!query.isEmpty())
                    match << query;
            }
        }
    }
    // With trigrams to look up, the index hands over the candidates in ID order and each is
    // checked with the same conditions as the plain scan, so both find the same books.
    const bool indexed = !match.isEmpty();
    const QString col = indexed ? QStringLiteral("b.") : QString();

    SearchStatement st;
    QStringList conditions;
    if (indexed) {
        conditions << QStringLiteral(" (b_fts match ?) ");
        st.params << match.join(QLatin1String(" AND "));
    }
    for (const Filter &f : filters) {
        if (f.pattern.isEmpty())
            continue;
        conditions << QLatin1String(" (") + col + f.column + QLatin1String(" like ?) ");
        st.params << f.pattern;
    }
    if (sinceUnix > 0)
        conditions << QLatin1String(" (") + col + QLatin1String("d > ") + QString::number(sinceUnix)
                          + QLatin1String(") ");

    st.sql = QStringLiteral("select %1n,%1a,%1t,%1s,iif(0=%1p,'', iif(%1p>9,''||%1p, '0'||%1p )), FALSE, %1z from ")
                 .arg(col);
    st.sql += indexed ? QStringLiteral("b_fts cross join b on b.n = b_fts.rowid ") : QStringLiteral("b ");
    if (!conditions.isEmpty())
        st.sql += QLatin1String(" where ") + conditions.join(QLatin1String(" and "));
    st.sql += QLatin1String(" limit ") + MaxSearchRows;
    return st;
}

void MarkBooksOnDisk(CatalogRows &rows)
{
    const BookFileIndex files = BookFileIndex::scan();
    for (int r = 0; r < rows.rowCount(); ++r) {
        const qint32 id = qint32(rows(0, r).toLongLong());
        rows(5, r) = !files.find(id).isEmpty();
    }
}

std::optional<CatalogRows> SearchBooks(const QString &author, const QString &title,
                                       const QString &series, qint32 sinceUnix, SearchPlan plan)
{
    CatalogRef conn;
    try {
        conn = OpenCatalog();
        if (plan == SearchPlan::Indexed && !hasSearchIndex(*conn))
            plan = SearchPlan::PlainScan;
        const SearchStatement st = BuildSearchStatement(author, title, series, sinceUnix, plan);
        std::optional<CatalogRows> rows = QueryRows(*conn, st.sql, st.params);
        // The folder is read after the file is closed, so the catalog is not held meanwhile.
        CloseCatalog(conn);
        if (rows)
            MarkBooksOnDisk(*rows);
        return rows;
    } catch (...) {
        CloseCatalog(conn);
        throw;
    }
}

std::optional<CatalogRows> SearchBooks(const QString &author, const QString &title,
                                       const QString &series, qint32 sinceUnix)
{
    return SearchBooks(author, title, series, sinceUnix, SearchPlan::Indexed);
}

} // namespace modTools
