#include "catalog/searchbooks.h"
#include "bookstore/bookfiles.h"

namespace modTools {

namespace {

constexpr qsizetype MaxTrigramsOfAllRun = 6;

struct Filter {
    QLatin1String column;
    QString pattern;
};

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
    qsizetype begin = 0;
    qsizetype end = p.size();
    while (begin < end && p.at(begin) == QLatin1Char(' '))
        ++begin;
    while (end > begin && p.at(end - 1) == QLatin1Char(' '))
        --end;
    p = p.mid(begin, end - begin);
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
            for (QString trigram : IndexTrigrams(f.pattern)) {
                trigram.replace(QLatin1Char('"'), QLatin1String("\"\""));
                match << QString(f.column) + QLatin1String(" : \"") + trigram + QLatin1Char('"');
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
