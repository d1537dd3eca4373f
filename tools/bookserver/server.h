#pragma once
#include "library.h"

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTcpServer>

class QTcpSocket;

// An injected fault of one endpoint ("config", "update", "book" or "*").
struct Fault {
    QString kind;   // status, close, notarchive, truncate, wrongname, badxml, delay, extra, silent, drip,
                    // huge, nextloop, empty, redirect, gzip
    QString value;  // status code (and reason), byte count, entry name, milliseconds, entries, MiB
                    // or an address
    int count = -1; // requests left; -1 = until cleared
};

struct ServerSettings {
    int bildRequired = 26;
    int lastBild = 26;
    // Templates; "{HOST}" stands for http://127.0.0.1:<port>, "{CURSOR}" (next-url only) for the
    // position after the last record of a portion.
    QString lastBildUrl = QStringLiteral("{HOST}/client.html");
    QString updateUrl = QStringLiteral(
            "{HOST}/"
            "update.xml?since={LAST_UPDATE_UNIXTIME}&r={NO_CACHE_RANDOM_VALUE}&id={INSTALL_ID}&b={BILD}");
    QString bookUrl = QStringLiteral(
            "{HOST}/"
            "book.rar?id={BOOK_ID}&name={FILE_NAME}&r={NO_CACHE_RANDOM_VALUE}&id2={INSTALL_ID}&b={BILD}");
    QString nextUrl = QStringLiteral(
            "{HOST}/update.xml?cursor={CURSOR}&r={NO_CACHE_RANDOM_VALUE}&id={INSTALL_ID}&b={BILD}");
    int portionSize = 1000;

    // Sets one value by its control name; false for an unknown key or a bad value.
    bool set(const QString &key, const QString &value);
};

// Parses "kind", "value" and "count" of a fault; false with a message when invalid.
bool makeFault(const QString &kind, const QString &value, const QString &count, Fault *fault, QString *error);
bool isFaultEndpoint(const QString &endpoint);

class BookHttpServer : public QObject {
    Q_OBJECT
public:
    BookHttpServer(const Library &library, const ServerSettings &settings, QObject *parent = nullptr);

    bool listen(quint16 port, QString *error);
    quint16 port() const { return m_server.serverPort(); }
    // Appends every logged request to this file as well.
    bool setLogFile(const QString &path, QString *error);
    void setFault(const QString &endpoint, const Fault &fault) { m_faults.insert(endpoint, fault); }

private:
    struct Request {
        QByteArray method;
        QByteArray target; // path and query exactly as received
        QString path;
        QString query;
    };
    struct Response {
        int status = 200;
        QByteArray reason;
        QByteArray contentType = "text/plain; charset=utf-8";
        QByteArray body;
        QByteArray location = {};        // a Location header, for a redirect
        QByteArray contentEncoding = {}; // a Content-Encoding header, for a compressed body
    };

    void onNewConnection();
    void onReadyRead(QTcpSocket *socket);
    void handle(QTcpSocket *socket, const Request &request);
    void handleControl(QTcpSocket *socket, const Request &request);
    Response serve(const QString &endpoint, const Request &request, const Fault *fault);
    Response configDocument() const;
    Response portion(const Request &request, const Fault *fault);
    Response book(const Request &request, const Fault *fault) const;
    bool takeFault(const QString &endpoint, Fault *fault);
    void logRequest(const Request &request);
    QString expand(QString templ) const;

    static QByteArray headOf(const Response &response);
    static void send(QTcpSocket *socket, const Response &response, qint64 cut = -1);

    QTcpServer m_server;
    Library m_library;
    ServerSettings m_settings;
    QHash<QString, Fault> m_faults;
    QHash<QTcpSocket *, QByteArray> m_pending; // request bytes until the head is complete
    QStringList m_log;
    QFile m_logFile;
    qint64 m_emptyServed = 0; // portions sent by the fault "empty", for their distinct NEXT
};
