#include "platform/xmldocument.h"
#include "platform/context.h"
#include "platform/inputhold.h"
#include "platform/networkmanager.h"
#include "platform/networktext.h"
#include "platform/transferlimits.h"
#include "platform/usertext.h"
#include "platform/webreply.h"
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <QXmlStreamReader>

namespace platform {

namespace {

// What a reply holds before the document takes it over (the rest waits in the socket).
constexpr qint64 ReadBufferBytes = 8 * 1024 * 1024;

QString lineOf(const QByteArray &data, qint64 lineNumber)
{
    const QList<QByteArray> lines = data.split('\n');
    if (lineNumber < 1 || lineNumber > lines.size())
        return QString();
    QByteArray line = lines.at(lineNumber - 1);
    if (line.endsWith('\r'))
        line.chop(1);
    return QString::fromUtf8(line);
}

} // namespace

XmlDocument::XmlDocument(QObject *parent) : QObject(parent) {}

XmlDocument::~XmlDocument()
{
    dropReply(m_reply, this);
}

void XmlDocument::setMaxBytes(qint64 bytes, const QString &limitName)
{
    m_maxBytes = bytes < 0 ? 0 : bytes;
    m_limitName = limitName;
}

void XmlDocument::failTooLarge(const QString &url)
{
    dropReply(m_reply, this);
    m_body = QByteArray();
    fail(XmlErrTooLarge,
         QStringLiteral("Документ больше допустимого размера: предел %1 = %2 байт")
                 .arg(m_limitName)
                 .arg(m_maxBytes),
         url);
    setReadyState(4);
}

bool XmlDocument::takeArrived(QNetworkReply *reply)
{
    // Read as it arrives, so the reply's buffer and ours never both hold the whole body.
    const qint64 length = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
    if (m_maxBytes > 0 && (length > m_maxBytes || m_body.size() + reply->bytesAvailable() > m_maxBytes)) {
        failTooLarge(reply->url().toString());
        return false;
    }
    if (m_body.isEmpty() && length > 0 && m_maxBytes > 0)
        m_body.reserve(length);
    m_body += reply->readAll();
    return true;
}

void XmlDocument::setDeadline(int ms, const QString &what)
{
    m_deadlineMs = ms < 0 ? 0 : ms;
    m_deadlineName = what;
}

void XmlDocument::setTimeoutMs(int ms)
{
    context().timeoutMs = ms < 0 ? 0 : ms;
}

int XmlDocument::timeoutMs()
{
    return context().timeoutMs;
}

void XmlDocument::setReadyState(int state)
{
    m_readyState = state;
    emit readystatechange(); // the receiver may delete this document: nothing may follow
}

void XmlDocument::fail(int code, const QString &reason, const QString &srcText)
{
    m_doc.clear();
    m_body = QByteArray();
    m_parseError = XmlParseError{code, reason, srcText};
}

bool XmlDocument::load(const QString &url)
{
    dropReply(m_reply, this);
    m_doc.clear();
    m_body = QByteArray();
    m_parseError = XmlParseError{};
    const QUrl target(url);

    QPointer<XmlDocument> self(this);
    setReadyState(1);
    if (!self)
        return false;

    if (!isWebUrl(target)) {
        fail(XmlErrBadUrl, badUrlReason(url), url);
        if (m_async) {
            // Asynchronous callers learn of the end from the event, never from inside load().
            QMetaObject::invokeMethod(
                    this,
                    [this] {
                        if (m_readyState == 1 && !m_reply && m_parseError.errorCode == XmlErrBadUrl)
                            setReadyState(4);
                    },
                    Qt::QueuedConnection);
            return false;
        }
        setReadyState(4);
        return false;
    }

    const QNetworkRequest request = webRequest(target);
    m_reply = networkManager().get(request);
    QNetworkReply *reply = m_reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
    watchRate(reply, [this, reply](const QString &reason) {
        if (reply != m_reply)
            return;
        const QString slowUrl = reply->url().toString();
        dropReply(m_reply, this);
        fail(XmlErrTimeout, reason, slowUrl);
        setReadyState(4);
    });
    watchDeadline(reply, m_deadlineMs, [this, reply] {
        if (reply != m_reply)
            return;
        const QString lateUrl = reply->url().toString();
        dropReply(m_reply, this);
        fail(XmlErrTimeout, deadlineReason(m_deadlineMs, m_deadlineName), lateUrl);
        setReadyState(4);
    });
    // The announced length is checked as soon as the head is there; what arrives is taken in
    // as it comes, and the reply buffers at most ReadBufferBytes meanwhile.
    reply->setReadBufferSize(ReadBufferBytes);
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply] {
        if (reply == m_reply)
            takeArrived(reply);
    });
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == m_reply)
            takeArrived(reply);
    });

    if (m_async)
        return true;

    // A blocking load as far as the user is concerned: windows repaint and timers run, but
    // clicks and keys wait in the queue until the document is there.
    QEventLoop loop;
    connect(this, &XmlDocument::readystatechange, &loop, [this, &loop] {
        if (m_readyState == 4)
            loop.quit();
    });
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    if (m_readyState != 4) {
        InputHold::begin();
        loop.exec(QEventLoop::ExcludeUserInputEvents);
        InputHold::end();
    }
    return self && m_parseError.errorCode == 0;
}

void XmlDocument::finish(QNetworkReply *reply)
{
    if (reply != m_reply)
        return;
    m_reply = nullptr;
    reply->deleteLater();

    const QString url = reply->url().toString();
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        // abort() disconnects first, so a cancelled reply here is the transfer timeout.
        fail(XmlErrTimeout, silenceReason(), url);
    } else if (isNoAnswer(error, status)) {
        fail(XmlErrNetwork, networkErrorReason(*reply), url);
    } else if (const QString refused = unfollowedRedirect(*reply, status); !refused.isEmpty()) {
        fail(XmlErrHttpStatus, refused, url);
    } else if (!status.isValid() || status.toInt() < 200 || status.toInt() >= 300) {
        const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        fail(XmlErrHttpStatus, httpStatusReason(status.toInt(), phrase), url);
    } else if (takeArrived(reply)) {
        if (m_keepBody)
            m_parseError = XmlParseError{};
        else
            parse(std::exchange(m_body, QByteArray()));
    } else {
        return; // failTooLarge has ended the load
    }
    setReadyState(4);
}

void XmlDocument::parse(const QByteArray &data)
{
    // Screen first: a document type declaration is refused outright, so neither its entities
    // nor anything it points to are ever looked at.
    QXmlStreamReader reader(data);
    while (!reader.atEnd()) {
        if (reader.readNext() == QXmlStreamReader::DTD) {
            fail(XmlErrDtd,
                 QStringLiteral(
                         "Документ содержит объявление DTD (строка %1): такие документы не принимаются")
                         .arg(reader.lineNumber()),
                 lineOf(data, reader.lineNumber()));
            return;
        }
    }
    if (reader.hasError()) {
        fail(XmlErrParse,
             QStringLiteral("%1 (строка %2, позиция %3)")
                     .arg(xmlErrorReason(reader.errorString()))
                     .arg(reader.lineNumber())
                     .arg(reader.columnNumber()),
             lineOf(data, reader.lineNumber()));
        return;
    }
    QString message;
    int line = 0;
    int column = 0;
    if (!m_doc.setContent(data, false, &message, &line, &column)) {
        fail(XmlErrParse,
             QStringLiteral("%1 (строка %2, позиция %3)").arg(xmlErrorReason(message)).arg(line).arg(column),
             lineOf(data, line));
        return;
    }
    m_parseError = XmlParseError{};
}

bool XmlDocument::loadXml(const QByteArray &data)
{
    dropReply(m_reply, this);
    m_doc.clear();
    m_parseError = XmlParseError{};
    parse(data);
    const bool ok = m_parseError.errorCode == 0;
    setReadyState(4);
    return ok;
}

XmlNode XmlDocument::documentElement() const
{
    return XmlNode(m_doc.documentElement());
}

void XmlDocument::abort()
{
    if (!m_reply)
        return;
    const QString url = m_reply->url().toString();
    dropReply(m_reply, this);
    fail(XmlErrAborted, QStringLiteral("Загрузка прервана"), url);
    setReadyState(4);
}

} // namespace platform

// Keeps the class's meta-object out of the target-wide moc object.
#include "moc_xmldocument.cpp"
