#pragma once
#include <QObject>
#include <QString>
#include <functional>
#include <future>
#include <map>
#include <mutex>

// The text file of a book for a request of any thread: the one in the BOOKS folder, or one that
// the download engine fetches first, on the thread this object lives on (the engine is Qt
// Network's and runs in that thread's event loop). Two requests for one book share a download.
class BookDownload;

namespace opds {

struct FetchResult {
    QString path;   // the file, empty when there is none
    int status = 0; // 200, 404 (no such book) or 503 (not to be had now)
    QString reason; // in Russian, for the reader's screen
};

class BookFetcher : public QObject {
    Q_OBJECT
public:
    // mayDownload is asked on this object's thread before a download starts: false answers 503
    // (the program works off-line).
    explicit BookFetcher(std::function<bool()> mayDownload, QObject *parent = nullptr);

    // Blocks the calling thread (never this object's own) until the file is there or the download
    // has ended. Never waits longer than the download's own time-outs allow.
    FetchResult fetch(qint32 bookId);
    // On this object's thread: every download under way is aborted and its waiting requests are
    // answered 503, so that no worker waits for this thread while it stops the server.
    void cancelAll();

private:
    // On this object's thread.
    void startDownload(qint32 bookId);
    void finishDownload(qint32 bookId, const QString &reason);

    std::function<bool()> m_mayDownload;
    std::mutex m_mutex;
    std::map<qint32, std::shared_future<FetchResult>> m_running;
    std::map<qint32, std::promise<FetchResult>> m_promises;
    std::map<qint32, BookDownload *> m_downloads; // on this object's thread
    bool m_cancelled = false;                     // under m_mutex
};

} // namespace opds
