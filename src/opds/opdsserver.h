#pragma once
#include "opds/limitedhttp.h"
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

// The catalog served to reading devices as OPDS 1.2: feeds, search and the books as text or
// EPUB, read-only, on one address and port. Requests are answered by worker threads; a book
// that is not on disk yet is downloaded on the thread that started the server, which must run
// an event loop.
namespace opds {

class BookFetcher;
class CatalogFeeds;

struct ServerOptions {
    QString address = QStringLiteral("127.0.0.1");
    quint16 port = 8643; // 0: any free port
    // The stored hash of the password asked of every client when the address is not loopback;
    // empty: none.
    QString passwordHash;
    HttpLimits limits;
    // Asked on the starting thread before a download: false while the program is off-line.
    std::function<bool()> mayDownload;
};

// The settings of section Misc: OpdsAddress, OpdsPort, OpdsPasswordHash (OpdsServer: whether the
// window serves). What is missing or wrong is the default.
ServerOptions savedServerOptions();
bool isLoopback(const QString &address);

class OpdsServer : public QObject {
    Q_OBJECT
public:
    explicit OpdsServer(QObject *parent = nullptr);
    ~OpdsServer() override;

    // Listens and returns; false with the reason (in Russian) when the address cannot be had.
    bool start(const ServerOptions &options, QString *error);
    void stop();
    bool isRunning() const { return m_thread.joinable(); }
    quint16 port() const { return m_port; }
    // The addresses a reader's catalog list takes: http://ADDRESS:PORT/opds, one per address of
    // this computer when the server listens on all of them.
    QStringList catalogUrls() const;

private:
    void route(const httplib::Request &req, httplib::Response &res);
    bool authorized(const httplib::Request &req);

    ServerOptions m_options;
    std::unique_ptr<BookFetcher> m_fetcher;
    std::unique_ptr<CatalogFeeds> m_feeds;
    std::unique_ptr<LimitedHttpServer> m_http;
    std::thread m_thread;
    std::thread m_warmup; // makes the feeds' index at the start
    quint16 m_port = 0;
    std::mutex m_authMutex;
    std::set<std::string> m_granted; // Authorization values already checked against the hash
};

} // namespace opds
