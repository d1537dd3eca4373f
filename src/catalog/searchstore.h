#pragma once
#include "catalog/catalog.h"
#include "catalog/catalogchanges.h"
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
// and a lower bound on d (0 or less: none).
struct SearchQuery {
    QString author;
    QString title;
    QString series;
    qint32 sinceUnix = 0;
};

// Author, title, series and d of every book of table b in memory, in ID order, the texts
// folded as our like folds them. It answers a search with the same books as the plain scan
// of table b, in ID order, without the engine. Never changed once made: a refreshed copy
// replaces it, so another thread may go on searching the old one.
class SearchStore : public std::enable_shared_from_this<SearchStore> {
public:
    // Reads every row of table b; call inside a read transaction, together with the stamp.
    // Nothing when cancel was set meanwhile. Raises AppError.
    static std::shared_ptr<const SearchStore> load(sqlite3 *db, const std::atomic<bool> *cancel = nullptr);

    // A copy brought to the catalog's present state by reading afresh only the books noted
    // as changed after this store's generation; this store when nothing changed. Call inside a
    // read transaction. Raises AppError.
    std::shared_ptr<const SearchStore> refreshed(sqlite3 *db) const;

    // The IDs of the first `limit` matching books, in ID order.
    std::vector<qint32> search(const SearchQuery &query, size_t limit) const;
    // The same books as places in the store, for shownRows.
    std::vector<size_t> find(const SearchQuery &query, size_t limit) const;
    // The rows a search shows for these books: the columns of the search statement, the same
    // values. The few books whose texts the store cannot give back as stored are read from conn;
    // the others' texts are made when first read, and the rows keep this store alive.
    std::optional<CatalogRows> shownRows(CatalogConnection &conn, const std::vector<size_t> &books) const;

    const CatalogStamp &stamp() const { return m_stamp; }
    size_t bookCount() const { return m_ids.size(); }
    size_t memoryBytes() const;

    // The file beside the catalog that keeps a copy of the store (the one-shot command-line
    // search reads it instead of the whole table).
    static QString savedPath(const QString &catalogPath);
    // Writes the copy; false when it cannot (the search goes on without it).
    bool save(const QString &path) const;
    // Maps a copy into memory without reading it; nothing when missing or not of this program.
    static std::shared_ptr<const SearchStore> mapSaved(const QString &path);

    enum FieldIndex { Author, Title, Series, FieldCount };

    // A run of values that lie in memory the store keeps alive (its own, or a mapped file).
    template<typename T>
    struct Span {
        const T *ptr = nullptr;
        size_t count = 0;
        const T &operator[](size_t i) const { return ptr[i]; }
        const T *begin() const { return ptr; }
        const T *end() const { return ptr + count; }
        const T *data() const { return ptr; }
        size_t size() const { return count; }
    };

    // A mark beside the null bits: this book's row is read from the engine when shown.
    static constexpr uint8_t FromEngine = 8;

private:
    struct Field {
        Span<char> bytes;         // the folded values, each between two 0xFF bytes
        Span<uint32_t> begin;     // value i is bytes[begin[i], begin[i + 1] - 1)
        Span<uint8_t> casePos;    // the places of the characters shown in capitals, value by value
        Span<uint8_t> caseCount;  // how many of them each value has
        Span<uint32_t> caseBlock; // where the capitals of every 64th value begin, and the end
    };
    static constexpr size_t CapitalBlock = 64;
    static std::vector<uint32_t> capitalBlocks(const uint8_t *counts, size_t books);
    uint32_t capitalsStart(int field, size_t i) const;
    QString shownText(int field, size_t i) const;
    // Columns a, t, s, number and z of rows whose books lie at these places (NoBook: left alone).
    static constexpr size_t NoBook = ~size_t(0);
    void fillShown(const size_t *books, size_t count, int columns, QVariant *cells) const;
    friend class StoreBuilder;
    friend class StoreRowFiller;

    CatalogStamp m_stamp;
    std::shared_ptr<const void> m_keep; // what the spans point into
    Span<qint32> m_ids;
    Span<quint32> m_dates; // d as the comparison d > bound sees it
    Span<uint8_t> m_nulls; // bit f: field f is null; FromEngine
    Span<qint32> m_pz;     // p and z of each book
    Field m_fields[FieldCount];
};

} // namespace modTools
