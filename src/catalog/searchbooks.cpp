#include "catalog/searchbooks.h"
#include "bookfiles/bookfiles.h"
#include "catalog/catalogchanges.h"
#include "catalog/searchstorekeeper.h"
#include "catalog/storeview.h"

namespace modTools {

namespace {

struct Filter {
    QLatin1String column;
    QString pattern;
};

// The columns of a result row, as the search statement and the fetch by ID both give them.
const QLatin1String ShownColumns("n,a,t,s,iif(0=p,'', iif(p>9,''||p, '0'||p )), FALSE, z");

} // namespace

QString PreparePattern(const QString &typed)
{
    return QString::fromStdString(LikePatternOf(typed.toStdString()));
}

SearchStatement BuildSearchStatement(const QString &author, const QString &title, const QString &series,
                                     qint32 sinceUnix)
{
    // The order of the conditions: title, series, author, date.
    const Filter filters[] = {
            {QLatin1String("t"), PreparePattern(title)},
            {QLatin1String("s"), PreparePattern(series)},
            {QLatin1String("a"), PreparePattern(author)},
    };

    SearchStatement st;
    QStringList conditions;
    for (const Filter &f : filters) {
        if (f.pattern.isEmpty())
            continue;
        conditions << QLatin1String(" (") + f.column + QLatin1String(" like ?) ");
        st.params << f.pattern;
    }
    if (sinceUnix > 0)
        conditions << QLatin1String(" (d > ") + QString::number(sinceUnix) + QLatin1String(") ");

    st.sql = QLatin1String("select ") + ShownColumns + QLatin1String(" from b ");
    if (!conditions.isEmpty())
        st.sql += QLatin1String(" where ") + conditions.join(QLatin1String(" and "));
    // In ID order: the first books of the table that match, whichever index the engine picks.
    st.sql += QLatin1String(" order by n limit ") + MaxSearchRows;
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

std::optional<CatalogRows> SearchBooks(const QString &author, const QString &title, const QString &series,
                                       qint32 sinceUnix, SearchPlan plan)
{
    // Closed by its owner on every way out, an error included.
    CatalogRef conn = OpenCatalog();
    bool reading = false;
    std::optional<CatalogRows> rows;
    std::shared_ptr<const SearchStore> store;
    if (plan == SearchPlan::Store) {
        // The stamp, the store's books and their rows from one state of the file.
        ExecuteSql(*conn, QStringLiteral("begin"));
        reading = true;
        store = SearchStoreFor(conn->handle(), ReadCatalogStamp(conn->handle()));
    }
    if (store) {
        rows = store->shownRows(*conn, store->find({author, title, series, sinceUnix}, MaxSearchRowCount));
    } else {
        const SearchStatement st = BuildSearchStatement(author, title, series, sinceUnix);
        rows = QueryRows(*conn, st.sql, st.params);
    }
    if (reading)
        ExecuteSql(*conn, QStringLiteral("commit"));
    // The folder is read after the file is closed, so the catalog is not held meanwhile.
    CloseCatalog(conn);
    if (rows)
        MarkBooksOnDisk(*rows);
    return rows;
}

std::optional<CatalogRows> SearchBooks(const QString &author, const QString &title, const QString &series,
                                       qint32 sinceUnix)
{
    return SearchBooks(author, title, series, sinceUnix, SearchPlan::Store);
}

} // namespace modTools
