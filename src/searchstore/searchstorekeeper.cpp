#include "searchstore/searchstorekeeper.h"
#include "catalog/catalog.h"
#include "platform/memoryhint.h"
#include "searchstore/testhooks.h"
#include <atomic>
#include <mutex>
#include <thread>

namespace modTools {

namespace {

class Keeper {
public:
    ~Keeper() { stop(); }

    void start(const QString &path, bool fromScratch)
    {
        stopWorker();
        std::shared_ptr<const SearchStore> base;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            if (m_path != path || fromScratch)
                m_store.reset();
            m_path = path;
            base = m_store;
        }
        m_worker = std::thread([this, path, base] { work(path, base); });
    }

    void wait()
    {
        if (m_worker.joinable())
            m_worker.join();
    }

    void stop()
    {
        stopWorker();
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_store.reset();
        m_path.clear();
    }

    QString path()
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_path;
    }

    std::shared_ptr<const SearchStore> store(const QString &path)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        return m_path == path ? m_store : nullptr;
    }

    // Keeps fresh unless the store was replaced meanwhile by a newer one.
    void offer(const QString &path, const std::shared_ptr<const SearchStore> &fresh)
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_path != path)
            return;
        if (!m_store || m_store->stamp().catalogId != fresh->stamp().catalogId
            || m_store->stamp().generation <= fresh->stamp().generation)
            m_store = fresh;
    }

    void adopt(const QString &path, const std::shared_ptr<const SearchStore> &store)
    {
        stopWorker();
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_path = path;
        m_store = store;
    }

private:
    void stopWorker()
    {
        if (!m_worker.joinable())
            return;
        m_cancel = true;
        m_worker.join();
        m_cancel = false;
    }

    void work(const QString &path, const std::shared_ptr<const SearchStore> &base)
    {
        try {
            CatalogRef conn = OpenCatalogAt(path);
            // One read transaction: the stamp and the rows belong to one state of the file.
            ExecuteSql(*conn, QStringLiteral("begin"));
            const std::shared_ptr<const SearchStore> fresh =
                    base ? base->refreshed(conn->handle()) : SearchStore::load(conn->handle(), &m_cancel);
            ExecuteSql(*conn, QStringLiteral("commit"));
            if (fresh)
                offer(path, fresh);
            // Growing the buffers left freed blocks behind on this thread's heap.
            platform::releaseFreeMemory();
        } catch (...) {
            // Searches go on in the engine.
        }
    }

    std::mutex m_mutex;
    std::shared_ptr<const SearchStore> m_store;
    QString m_path;
    std::thread m_worker;
    std::atomic<bool> m_cancel{false};
};

Keeper &keeper()
{
    static Keeper k;
    return k;
}

} // namespace

void StartSearchStore()
{
    keeper().start(CatalogPath(), false);
}

void RefreshSearchStoreLater()
{
    const QString path = keeper().path();
    if (!path.isEmpty())
        keeper().start(path, false);
}

namespace {

// The saved copy of the catalog's store, brought up to the catalog and saved again when it was
// behind; made afresh when missing unless onlyIfSaved. Null when no store can be trusted.
std::shared_ptr<const SearchStore> currentSavedStore(const QString &path, bool onlyIfSaved)
{
    const QString saved = SearchStore::savedPath(path);
    CatalogRef conn = OpenCatalogAt(path);
    sqlite3 *db = conn->handle();
    ExecuteSql(*conn, QStringLiteral("begin"));
    const CatalogStamp stamp = ReadCatalogStamp(db);
    if (!stamp.tracked())
        return nullptr; // no store could be trusted: the engine answers
    std::shared_ptr<const SearchStore> store = SearchStore::mapSaved(saved);
    if (!store && onlyIfSaved)
        return nullptr;
    const bool current = store && store->stamp() == stamp;
    if (!current)
        store = store ? store->refreshed(db) : SearchStore::load(db);
    ExecuteSql(*conn, QStringLiteral("commit"));
    CloseCatalog(conn);
    if (!current)
        store->save(saved); // without it the next search only takes longer
    return store;
}

} // namespace

void UseSavedSearchStore()
{
    try {
        const QString path = CatalogPath();
        if (std::shared_ptr<const SearchStore> store = currentSavedStore(path, false))
            keeper().adopt(path, store);
    } catch (...) {
        // The search itself reports what is wrong with the catalog.
    }
}

void RefreshSavedSearchStore()
{
    try {
        currentSavedStore(CatalogPath(), true);
    } catch (...) {
        // The next search makes it anew.
    }
}

void WaitForSearchStore()
{
    keeper().wait();
}

void StopSearchStore()
{
    keeper().stop();
}

std::shared_ptr<const SearchStore> SearchStoreFor(sqlite3 *db, const CatalogStamp &stamp)
{
    const QString path = CatalogPath();
    const std::shared_ptr<const SearchStore> store = keeper().store(path);
    if (!store || !stamp.tracked())
        return nullptr;
    if (store->stamp() == stamp)
        return store;
    if (store->stamp().catalogId != stamp.catalogId) {
        keeper().start(path, true); // another file at the same place
        return nullptr;
    }
    const std::shared_ptr<const SearchStore> fresh = store->refreshed(db);
    keeper().offer(path, fresh);
    return fresh;
}

} // namespace modTools
