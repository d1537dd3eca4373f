#pragma once
#include "catalog/catalog.h"
#include "catalog/catalogchanges.h"
#include "searchstore/storedata.h"
#include "searchstore/storeview.h"
#include <QString>
#include <QtGlobal>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace modTools {

// One search as the user gives it: patterns as typed ("*" the wildcard, empty: no condition)
// and a lower bound on d (0 or less: none); yoAsYe takes ё for е.
struct SearchQuery {
    QString author;
    QString title;
    QString series;
    qint32 sinceUnix = 0;
    bool yoAsYe = false;
};

// The search store (StoreData) as the rest of the program uses it: searched by the user's query,
// showing rows, saved beside the catalog. Never changed once made.
class SearchStore : public std::enable_shared_from_this<SearchStore> {
public:
    // Reads every row of table b; call inside a read transaction, together with the stamp.
    // Nothing when cancel was set meanwhile. Raises AppError.
    static std::shared_ptr<const SearchStore> load(sqlite3 *db, const std::atomic<bool> *cancel = nullptr);

    // A copy brought to the catalog's present state by reading afresh only the books noted
    // as changed after this store's generation; this store when nothing changed. Call inside a
    // read transaction. Raises AppError.
    std::shared_ptr<const SearchStore> refreshed(sqlite3 *db) const;

    // The places in the store of the first `limit` matching books, in ID order, for shownRows.
    std::vector<size_t> find(const SearchQuery &query, size_t limit) const;
    // The rows a search shows for these books: the columns of the search statement, the same
    // values. The few books whose texts the store cannot give back as stored are read from conn;
    // the others' texts are made when first read, and the rows keep this store alive.
    std::optional<CatalogRows> shownRows(CatalogConnection &conn, const std::vector<size_t> &books) const;

    const CatalogStamp &stamp() const { return m_stamp; }
    size_t bookCount() const { return m_view.bookCount(); }

    // The file beside the catalog that keeps a copy of the store (the one-shot command-line
    // search reads it instead of the whole table).
    static QString savedPath(const QString &catalogPath);
    // Writes the copy; false when it cannot (the search goes on without it).
    bool save(const QString &path) const;
    // Maps a copy into memory and checks its offsets; nothing when missing, damaged or not of
    // this program.
    static std::shared_ptr<const SearchStore> mapSaved(const QString &path);

    // The memory the searches read, for the command line's copy and the tests.
    const StoreView &view() const { return m_view; }

private:
    static std::shared_ptr<const SearchStore> of(std::shared_ptr<const StoreData> data);
    QString shownText(int field, size_t i) const;
    // Columns a, t, s, number and z of rows whose books lie at these places (NoBook: left alone).
    static constexpr size_t NoBook = ~size_t(0);
    void fillShown(const size_t *books, size_t count, int columns, QVariant *cells) const;
    friend class StoreRowFiller;

    CatalogStamp m_stamp;
    std::shared_ptr<const void> m_keep; // what the view points into
    StoreView m_view;
};

} // namespace modTools
