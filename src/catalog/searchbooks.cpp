#include "catalog/searchbooks.h"
#include "bookstore/bookfiles.h"

namespace modTools {

namespace {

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

bool IndexCanAnswer(const QString &likePattern)
{
    int run = 0;
    for (qsizetype i = 0; i < likePattern.size(); ++i) {
        const QChar c = likePattern.at(i);
        if (c == QLatin1Char('%') || c == QLatin1Char('_')) {
            run = 0;
            continue;
        }
        // The index counts characters, not UTF-16 units.
        if (c.isLowSurrogate() && i > 0 && likePattern.at(i - 1).isHighSurrogate())
            continue;
        if (++run >= 3)
            return true;
    }
    return false;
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

    SearchStatement st;
    QStringList conditions;
    QStringList indexed;
    QVariantList indexedParams;
    QVariantList plainParams;
    for (const Filter &f : filters) {
        if (f.pattern.isEmpty())
            continue;
        if (plan == SearchPlan::Indexed && IndexCanAnswer(f.pattern)) {
            indexed << f.column + QLatin1String(" like ?");
            indexedParams << f.pattern;
        } else {
            conditions << QLatin1String(" (") + f.column + QLatin1String(" like ?) ");
            plainParams << f.pattern;
        }
    }
    if (!indexed.isEmpty()) {
        // The index narrows the candidates; the engine then checks each with our like, so the
        // rows are those of the plain scan.
        conditions.prepend(QLatin1String(" (n in (select rowid from b_fts where ")
                           + indexed.join(QLatin1String(" and ")) + QLatin1String(")) "));
    }
    if (sinceUnix > 0)
        conditions << QLatin1String(" (d > ") + QString::number(sinceUnix) + QLatin1String(") ");

    st.sql = QStringLiteral("select n,a,t,s,iif(0=p,'', iif(p>9,''||p, '0'||p )), FALSE, z from b ");
    if (!conditions.isEmpty())
        st.sql += QLatin1String(" where ") + conditions.join(QLatin1String(" and "));
    st.sql += QLatin1String(" limit ") + MaxSearchRows;
    st.params = indexedParams + plainParams;
    return st;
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
        if (!rows)
            return std::nullopt;
        const BookFileIndex files = BookFileIndex::scan();
        for (int r = 0; r < rows->rowCount(); ++r) {
            const qint32 id = qint32((*rows)(0, r).toLongLong());
            (*rows)(5, r) = !files.find(id).isEmpty();
        }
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
