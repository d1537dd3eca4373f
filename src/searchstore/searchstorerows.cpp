// The window's side of the search store: its searches by the user's query, the rows it shows,
// and the saved copy beside the catalog. The store itself is made in searchstore.cpp.
#include "catalog/catalog.h"
#include "catalog/engineerror.h"
#include "catalog/statement.h"
#include "platform/apperror.h"
#include "searchstore/searchbooks.h"
#include "searchstore/searchstore.h"
#include <algorithm>

namespace modTools {

namespace {

inline void prefetch(const void *p)
{
#if defined(__GNUC__)
    __builtin_prefetch(p);
#else
    (void)p;
#endif
}

} // namespace

std::shared_ptr<const SearchStore> SearchStore::of(std::shared_ptr<const StoreData> data)
{
    if (!data)
        return nullptr;
    auto store = std::make_shared<SearchStore>();
    store->m_stamp = data->stamp();
    store->m_view = data->view();
    store->m_keep = std::move(data);
    return store;
}

std::shared_ptr<const SearchStore> SearchStore::load(sqlite3 *db, const std::atomic<bool> *cancel)
{
    try {
        return of(StoreData::load(db, cancel));
    } catch (const EngineError &e) {
        RaiseAppError(e);
    }
}

std::shared_ptr<const SearchStore> SearchStore::refreshed(sqlite3 *db) const
{
    const std::shared_ptr<const StoreData> data = StoreData::over(m_view, m_stamp, m_keep);
    try {
        const std::shared_ptr<const StoreData> fresh = data->refreshed(db);
        return fresh == data ? shared_from_this() : of(fresh);
    } catch (const EngineError &e) {
        RaiseAppError(e);
    }
}

std::vector<size_t> SearchStore::find(const SearchQuery &query, size_t limit) const
{
    const std::string patterns[StoreView::FieldCount] = {LikePatternOf(query.author.toStdString()),
                                                         LikePatternOf(query.title.toStdString()),
                                                         LikePatternOf(query.series.toStdString())};
    return m_view.find(patterns, query.sinceUnix, limit, query.yoAsYe);
}

QString SearchStore::shownText(int field, size_t i) const
{
    thread_local std::string text;
    text.clear();
    m_view.appendShown(field, i, text);
    return TextFromUtf8(text.data(), qsizetype(text.size()));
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
            prefetch(&m_view.nulls[j]);
            prefetch(&m_view.pz[2 * j]);
            for (const StoreView::Field &f : m_view.fields) {
                prefetch(&f.begin[j]);
                prefetch(&f.caseBlock[j / StoreView::CapitalBlock]);
                prefetch(&f.caseCount[j]);
            }
        }
        if (k + 8 < count && books[k + 8] != NoBook) {
            const size_t j = books[k + 8];
            for (const StoreView::Field &f : m_view.fields) {
                prefetch(f.bytes.data() + f.begin[j]);
                prefetch(f.caseCount.data() + j / StoreView::CapitalBlock * StoreView::CapitalBlock);
                prefetch(f.casePos.data() + f.caseBlock[j / StoreView::CapitalBlock]);
            }
        }
    };
    for (size_t k = 0; k < count; ++k) {
        ahead(k);
        const size_t i = books[k];
        if (i == NoBook)
            continue; // read from the engine when the rows were made
        QVariant *row = cells + k * size_t(columns);
        const uint8_t marks = m_view.nulls[i];
        for (int f = 0; f < StoreView::FieldCount; ++f)
            row[1 + f] = (marks & (1u << f)) ? QVariant() : QVariant(shownText(f, i));
        const qint32 number = m_view.pz[2 * i];
        row[4] = QVariant(QString::fromStdString(ShownNumber(number)));
        row[6] = QVariant(qlonglong(m_view.pz[2 * i + 1]));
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
        const qint32 id = m_view.ids[i];
        if (m_view.nulls[i] & StoreView::FromEngine) {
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
                conn, QLatin1String("select ") + ShownColumns + QLatin1String(" from b"), fromEngine);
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
