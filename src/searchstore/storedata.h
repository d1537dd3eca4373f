#pragma once
#include "catalog/catalogstamp.h"
#include "searchstore/storeview.h"
#include <atomic>
#include <memory>
#include <string>

struct sqlite3;

namespace modTools {

// Author, title, series and d of every book of table b in memory, in ID order, the texts
// folded as our like folds them, made through the engine's C interface alone. It answers a
// search with the same books as the plain scan of table b, in ID order, without the engine.
// Never changed once made: a refreshed copy replaces it, so another thread may go on searching
// the old one. Errors are EngineError.
class StoreData : public std::enable_shared_from_this<StoreData> {
public:
    // Reads every row of table b; call inside a read transaction, together with the stamp.
    // Nothing when cancel was set meanwhile.
    static std::shared_ptr<const StoreData> load(sqlite3 *db, const std::atomic<bool> *cancel = nullptr);
    // A store over memory that keep holds (a mapped saved copy).
    static std::shared_ptr<const StoreData> over(const StoreView &view, const CatalogStamp &stamp,
                                                 std::shared_ptr<const void> keep);

    // A copy brought to the catalog's present state by reading afresh only the books noted
    // as changed after this store's generation; this store when nothing changed. Call inside a
    // read transaction.
    std::shared_ptr<const StoreData> refreshed(sqlite3 *db) const;

    const CatalogStamp &stamp() const { return m_stamp; }
    const StoreView &view() const { return m_view; }

private:
    friend class StoreBuilder;
    CatalogStamp m_stamp;
    std::shared_ptr<const void> m_keep; // what the view points into
    StoreView m_view;
};

// A book's number as a search shows it: nothing for 0, two digits at least ("07").
std::string ShownNumber(int64_t number);
// The same made by the engine from column p, for the rows it reads itself.
inline constexpr char ShownNumberSql[] = "iif(0=p,'', iif(p>9,''||p, '0'||p ))";

// The stamp of the open catalog; a catalog without its generation record is damaged.
CatalogStamp ReadStoreStamp(sqlite3 *db);

} // namespace modTools
