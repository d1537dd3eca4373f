#include "opds/bookfetch.h"
#include "bookfiles/bookfiles.h"
#include "bookstore/bookdownload.h"
#include "catalog/catalog.h"
#include "platform/apperror.h"
#include <QThread>

namespace opds {

namespace {

QString pathOf(const QString &name)
{
    return name.isEmpty() ? QString() : modTools::GetBooksDir(false) + QLatin1Char('/') + name;
}

bool inCatalog(qint32 bookId)
{
    modTools::CatalogRef conn = modTools::OpenCatalog();
    const auto rows =
            modTools::QueryRows(*conn, QStringLiteral("select n from b where n=?"), {QVariant(bookId)});
    modTools::CloseCatalog(conn);
    return rows && rows->rowCount() > 0;
}

} // namespace

BookFetcher::BookFetcher(std::function<bool()> mayDownload, QObject *parent)
    : QObject(parent), m_mayDownload(std::move(mayDownload))
{}

FetchResult BookFetcher::fetch(qint32 bookId)
{
    const QString onDisk = modTools::FindBookFile(bookId);
    if (!onDisk.isEmpty())
        return {pathOf(onDisk), 200, QString()};
    try {
        if (!inCatalog(bookId))
            return {QString(), 404, QStringLiteral("Книга не найдена в каталоге")};
    } catch (const AppError &e) {
        return {QString(), 503, e.description()};
    }
    Q_ASSERT(QThread::currentThread() != thread());
    std::shared_future<FetchResult> result;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_cancelled)
            return {QString(), 503, QStringLiteral("Сервер остановлен")};
        auto it = m_running.find(bookId);
        if (it == m_running.end()) {
            std::promise<FetchResult> &promise = m_promises[bookId];
            it = m_running.emplace(bookId, promise.get_future().share()).first;
            QMetaObject::invokeMethod(
                    this, [this, bookId] { startDownload(bookId); }, Qt::QueuedConnection);
        }
        result = it->second;
    }
    return result.get();
}

void BookFetcher::startDownload(qint32 bookId)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        if (m_cancelled)
            return;
    }
    if (m_mayDownload && !m_mayDownload()) {
        finishDownload(bookId, QStringLiteral("Программа работает в режиме off-line: книги нет на диске"));
        return;
    }
    auto *download = new BookDownload(bookId, this);
    download->setUnattended(true);
    m_downloads[bookId] = download;
    const auto done = [this, download, bookId] {
        // The last text under the book says why it failed, when it did.
        const QString reason = download->label2();
        m_downloads.erase(bookId);
        download->deleteLater();
        finishDownload(bookId, reason);
    };
    connect(download, &BookDownload::closeRequested, this, done);
    connect(download, &BookDownload::stopped, this, done);
    download->start();
}

void BookFetcher::cancelAll()
{
    const auto downloads = std::move(m_downloads);
    m_downloads.clear();
    for (const auto &entry : downloads) {
        entry.second->abort();
        entry.second->deleteLater();
    }
    const std::lock_guard<std::mutex> lock(m_mutex);
    m_cancelled = true;
    for (auto &[id, promise] : m_promises)
        promise.set_value({QString(), 503, QStringLiteral("Сервер остановлен")});
    m_promises.clear();
    m_running.clear();
}

void BookFetcher::finishDownload(qint32 bookId, const QString &reason)
{
    const QString name = modTools::FindBookFile(bookId);
    FetchResult result = name.isEmpty()
            ? FetchResult{QString(), 503,
                          reason.isEmpty() ? QStringLiteral("Книгу не удалось загрузить") : reason}
            : FetchResult{pathOf(name), 200, QString()};
    const std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_promises.find(bookId);
    if (it == m_promises.end())
        return;
    it->second.set_value(result);
    m_promises.erase(it);
    m_running.erase(bookId);
}

} // namespace opds
