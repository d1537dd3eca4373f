#pragma once
#include <QByteArray>
#include <QDomNode>
#include <QList>
#include <QObject>
#include <QString>
#include <optional>
#include <utility>

class QNetworkAccessManager;
class QNetworkReply;

namespace platform {

// The one network manager of the process; it uses the system's proxy settings.
QNetworkAccessManager &networkManager();

// The slowest a transfer (a document load or an HTTP request) may be: once it has run for
// windowMs, fewer than bytesPerSecond × windowMs / 1000 bytes in the last windowMs (but some: no
// bytes at all is silence, for the time-out) give it up, as a server that drips its answer would
// otherwise hold it for ever. A rate of 0: no minimum. Applies to the transfers started afterwards.
void setMinimumTransferRate(qint64 bytesPerSecond, int windowMs);

// A node of a loaded document: an element or an attribute. Copies share the document.
class XmlNode {
public:
    XmlNode() = default;
    explicit XmlNode(const QDomNode &node) : m_node(node) {}

    bool isNull() const { return m_node.isNull(); }
    QString nodeName() const;
    // Element text, or attribute value.
    QString nodeTypedValue() const;
    // "name" (first child element) or "name/@attr" (that element's attribute); null when none.
    XmlNode selectSingleNode(const QString &path) const;
    // Child elements of that name in document order.
    QList<XmlNode> selectNodes(const QString &name) const;
    // nullopt when the attribute is absent; an empty text when it is present but empty.
    std::optional<QString> getAttribute(const QString &name) const;

private:
    QDomNode m_node;
};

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

// An HTTP request polled through readyState. It is given up, with the reason in statusText,
// when the server stays silent for XmlDocument::timeoutMs(), sends slower than the minimum
// transfer rate or more than setMaxBodyBytes(); the caller may give up earlier with abort().
// Redirects are followed as Qt's default policy allows (never https to http).
class HttpRequest : public QObject {
    Q_OBJECT
public:
    // The status of a request that got no HTTP answer at all (refused, unreachable, cut off,
    // aborted, an address that cannot be requested); statusText says why.
    static constexpr int NoAnswerStatus = 599;

    explicit HttpRequest(QObject *parent = nullptr);
    ~HttpRequest() override;

    void open(const QString &method, const QString &url);
    // The largest body accepted (0: no limit); a larger one, announced or arriving, ends the
    // request without an answer.
    void setMaxBodyBytes(qint64 bytes) { m_maxBodyBytes = bytes; }
    // As XmlDocument::setDeadline, from send().
    void setDeadline(int ms, const QString &what)
    {
        m_deadlineMs = ms;
        m_deadlineName = what;
    }
    void send();
    int readyState() const { return m_readyState; } // 0 unsent, 1 opened, 2/3 under way, 4 done
    // HTTP status; a request that got no HTTP answer reports 400 or above with a reason in statusText.
    int status() const { return m_status; }
    // For a failure status its Russian text with the code (httpStatusText), else the server's phrase.
    QString statusText() const { return m_statusText; }
    QByteArray responseBody() const { return m_body; }
    void abort();

signals:
    // Bytes received so far and the announced total (-1 when the server sent no length).
    void progress(qint64 received, qint64 total);

private:
    void finish();
    void failWithoutAnswer(const QString &why);
    QString m_method;
    QString m_url;
    int m_readyState = 0;
    int m_status = 0;
    QString m_statusText;
    QByteArray m_body;
    qint64 m_maxBodyBytes = 0;
    int m_deadlineMs = 0;
    QString m_deadlineName;
    QNetworkReply *m_reply = nullptr;
};

// Lets go of a transfer that may still be running (a QNetworkReply, an HttpRequest, an
// XmlDocument): its signals to receiver are cut first, so its own abort reaches nobody, and it
// is deleted later, as it may be the sender of the signal being handled. Null does nothing.
template<class Transfer>
void dropTransfer(Transfer *transfer, const QObject *receiver)
{
    if (!transfer)
        return;
    QObject::disconnect(transfer, nullptr, receiver, nullptr);
    transfer->abort();
    transfer->deleteLater();
}

} // namespace platform
