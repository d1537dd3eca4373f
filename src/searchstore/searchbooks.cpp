#include "searchstore/searchbooks.h"
#include "bookfiles/bookfiles.h"
#include "catalog/catalogchanges.h"
#include "catalog/statement.h"
#include "searchstore/searchcondition.h"
#include "searchstore/searchstorekeeper.h"
#include "searchstore/storeview.h"
#include "text/unicodelike.h"

namespace modTools {

QString PreparePattern(const QString &typed)
{
    return QString::fromStdString(LikePatternOf(typed.toStdString()));
}

namespace {

// The where clause of a search (empty: none) and its parameters.
SearchStatement whereClause(const QString &author, const QString &title, const QString &series,
                            qint32 sinceUnix)
{
    const QString patterns[StoreView::FieldCount] = {PreparePattern(author), PreparePattern(title),
                                                     PreparePattern(series)};
    const bool used[StoreView::FieldCount] = {!patterns[0].isEmpty(), !patterns[1].isEmpty(),
                                              !patterns[2].isEmpty()};
    std::vector<int> bound;
    SearchStatement st;
    st.sql = QString::fromStdString(SearchConditionSql(used, sinceUnix, bound));
    for (const int f : bound)
        st.params << patterns[f];
    return st;
}

// Whether more books match than a search shows.
bool moreThanShown(CatalogConnection &conn, const SearchQuery &q)
{
    SearchStatement st = whereClause(q.author, q.title, q.series, q.sinceUnix);
    st.sql = QLatin1String("select count(*) from (select 1 from b ") + st.sql
            + QLatin1String(" limit 1 offset ") + QString::number(MaxSearchRowCount) + QLatin1String(")");
    const std::optional<CatalogRows> rows = QueryRows(conn, st.sql, st.params);
    return rows && (*rows)(0, 0).toInt() > 0;
}

} // namespace

SearchStatement BuildSearchStatement(const QString &author, const QString &title, const QString &series,
                                     qint32 sinceUnix)
{
    SearchStatement st = whereClause(author, title, series, sinceUnix);
    st.sql = QLatin1String("select ") + ShownColumns + QLatin1String(" from b ") + st.sql;
    // In ID order: the first books of the table that match, whichever index the engine picks.
    st.sql += QLatin1String(" order by n limit ") + MaxSearchRows;
    return st;
}

namespace {

bool g_searchYoAsYe = false;

} // namespace

void SetSearchYoAsYe(bool on)
{
    g_searchYoAsYe = on;
}

bool SearchYoAsYe()
{
    return g_searchYoAsYe;
}

void MarkBooksOnDisk(CatalogRows &rows)
{
    const BookFileIndex files = BookFileIndex::scan();
    for (int r = 0; r < rows.rowCount(); ++r) {
        const qint32 id = qint32(rows(0, r).toLongLong());
        rows(5, r) = !files.find(id).isEmpty();
    }
}

std::optional<CatalogRows> SearchBooks(const SearchQuery &query, SearchPlan plan, bool *more)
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
        // One book past the limit tells whether there are more.
        std::vector<size_t> books = store->find(query, MaxSearchRowCount + (more ? 1 : 0));
        if (more)
            *more = books.size() > MaxSearchRowCount;
        books.resize(std::min(books.size(), MaxSearchRowCount));
        rows = store->shownRows(*conn, books);
    } else {
        // The connection's like takes the same rule as the store.
        if (query.yoAsYe) {
            const int rc = RegisterUnicodeLike(conn->handle(), true);
            if (rc != 0)
                RaiseEngineError(conn->handle(), rc, "SearchBooks");
        }
        const SearchStatement st =
                BuildSearchStatement(query.author, query.title, query.series, query.sinceUnix);
        rows = QueryRows(*conn, st.sql, st.params);
        if (more)
            *more = rows && size_t(rows->rowCount()) == MaxSearchRowCount && moreThanShown(*conn, query);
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
                                       qint32 sinceUnix, SearchPlan plan)
{
    return SearchBooks({author, title, series, sinceUnix, SearchYoAsYe()}, plan);
}

std::optional<CatalogRows> SearchBooks(const QString &author, const QString &title, const QString &series,
                                       qint32 sinceUnix)
{
    return SearchBooks(author, title, series, sinceUnix, SearchPlan::Store);
}

} // namespace modTools
