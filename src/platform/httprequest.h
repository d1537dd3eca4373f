#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

class QNetworkReply;

namespace platform {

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

} // namespace platform
