#pragma once
#include "platform/xmlnode.h"
#include <QByteArray>
#include <QDomDocument>
#include <QObject>
#include <QString>
#include <utility>

class QNetworkReply;

namespace platform {

// Why a document did not load (XmlParseError::errorCode).
enum XmlLoadError {
    XmlErrNone = 0,
    XmlErrNetwork = 1,    // no HTTP answer: refused, unreachable, cut off
    XmlErrHttpStatus = 2, // an answer, but not a success status
    XmlErrParse = 3,      // not well-formed
    XmlErrDtd = 4,        // a document type declaration: never processed
    XmlErrAborted = 5,    // abort() while loading
    XmlErrTimeout = 6,    // the server went silent for longer than timeoutMs(), or sent too slowly
    XmlErrBadUrl = 7,     // not an http or https address
    XmlErrTooLarge = 8,   // the body is longer than maxBytes()
};

struct XmlParseError {
    int errorCode = 0; // 0 only when the document arrived with an HTTP success status and parsed
    QString reason;    // for the user: "HTTP 404 Not Found", the network error, the parser's message
    QString srcText;   // the offending line of a document, else the address
};

// A document that loads itself from a URL by HTTP GET. Synchronous loads run a local event loop
// that repaints windows but delivers no user input; asynchronous ones report through
// readystatechange. No DTDs, no external entities.
class XmlDocument : public QObject {
    Q_OBJECT
public:
    explicit XmlDocument(QObject *parent = nullptr);
    ~XmlDocument() override;

    bool async() const { return m_async; }
    void setAsync(bool async) { m_async = async; }
    bool resolveExternals() const { return false; }

    bool load(const QString &url);
    // For documents that already are in memory (tests, files).
    bool loadXml(const QByteArray &data);
    const XmlParseError &parseError() const { return m_parseError; }
    XmlNode documentElement() const;
    int readyState() const { return m_readyState; } // 0 idle, 1 loading, 4 completed
    void abort();

    // A body longer than this many bytes (0: no limit) fails the load as soon as it is
    // announced or received; limitName names the setting in the reason shown to the user.
    void setMaxBytes(qint64 bytes, const QString &limitName);
    qint64 maxBytes() const { return m_maxBytes; }
    // The whole transfer, from the request to the last byte, ends at the latest this many
    // milliseconds after load() (0: no deadline); what names the setting in the reason.
    void setDeadline(int ms, const QString &what);
    // Keeps the body as it came instead of building a document tree (a caller that reads it
    // with its own streaming reader); documentElement() is then null.
    void setKeepBody(bool keep) { m_keepBody = keep; }
    // The body kept by setKeepBody(true), handed over once.
    QByteArray takeBody() { return std::exchange(m_body, QByteArray()); }

    // Gives up a transfer that stays silent this many milliseconds (0: never). Shared by every
    // document and every HttpRequest.
    static void setTimeoutMs(int ms);
    static int timeoutMs();

signals:
    void readystatechange();

private:
    void finish(QNetworkReply *reply);
    void fail(int code, const QString &reason, const QString &srcText);
    void parse(const QByteArray &data);
    void setReadyState(int state);
    // Moves what has arrived into m_body; false (and the load failed) once it is over maxBytes().
    bool takeArrived(QNetworkReply *reply);
    void failTooLarge(const QString &url);
    bool m_async = true;
    bool m_keepBody = false;
    qint64 m_maxBytes = 0;
    QString m_limitName;
    int m_deadlineMs = 0;
    QString m_deadlineName;
    QByteArray m_body;
    int m_readyState = 0;
    XmlParseError m_parseError;
    QDomDocument m_doc;
    QNetworkReply *m_reply = nullptr;
};

} // namespace platform
