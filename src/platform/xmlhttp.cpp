#include "platform/xmlhttp.h"
#include "platform/context.h"
#include "platform/testhooks.h"
#include "platform/usertext.h"
#include <QCoreApplication>
#include <QEventLoop>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QXmlStreamReader>
#include <algorithm>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace platform {

namespace {

// Seconds as a Russian reader writes them: "30", "3600", "0,5".
QString seconds(int ms)
{
    if (ms % 1000 == 0)
        return QString::number(ms / 1000);
    QString text = QLocale(QLocale::Russian, QLocale::Russia).toString(ms / 1000.0, 'f', 3);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text;
}

QString silenceReason()
{
    const QString note = context().timeoutNote;
    return QStringLiteral("Сервер не ответил за %1 с").arg(seconds(context().timeoutMs))
            + (note.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(note));
}

QString deadlineReason(int ms, const QString &what)
{
    return QStringLiteral("Загрузка не закончилась за %1 с (%2)").arg(seconds(ms), what);
}

// A redirect that was not followed (to another scheme than the web's, or from https to http)
// is no answer: the reason names where it led. Empty for any other reply.
QString unfollowedRedirect(const QNetworkReply &reply, const QVariant &status)
{
    if (!status.isValid() || status.toInt() < 300 || status.toInt() >= 400 || status.toInt() == 304)
        return QString();
    const QString target = QString::fromUtf8(reply.rawHeader("Location"));
    if (target.isEmpty())
        return QString();
    std::fprintf(stderr, "doradozuduzo: HTTP %d redirect to %s not followed\n", status.toInt(),
                 target.toLocal8Bit().constData());
    return QStringLiteral("Сервер перенаправил запрос на адрес, по которому программа не загружает: %1")
            .arg(target);
}

// Calls over once, when the reply is still there ms after now.
void watchDeadline(QNetworkReply *reply, int ms, std::function<void()> over)
{
    if (ms > 0)
        QTimer::singleShot(ms, Qt::PreciseTimer, reply, std::move(over));
}

// Watches one reply's progress once a second (or once a window, when the window is shorter);
// when the bytes of the last window stay under the minimum (but are not none), calls tooSlow once
// with the reason. A child of the reply: it goes with it.
class RateWatch : public QObject {
public:
    static void attach(QNetworkReply *reply, std::function<void(const QString &)> tooSlow)
    {
        if (context().minBytesPerSecond > 0 && context().rateWindowMs > 0)
            new RateWatch(reply, std::move(tooSlow));
    }

private:
    RateWatch(QNetworkReply *reply, std::function<void(const QString &)> tooSlow)
        : QObject(reply), m_tooSlow(std::move(tooSlow)), m_windowMs(context().rateWindowMs),
          m_tickMs(std::min(m_windowMs, 1000)), m_ticks(std::max(1, m_windowMs / m_tickMs)),
          m_minimum(context().minBytesPerSecond * m_windowMs / 1000)
    {
        connect(reply, &QNetworkReply::downloadProgress, this,
                [this](qint64 received, qint64) { m_received = received; });
        m_samples.push_back(0);
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(m_tickMs);
        connect(&m_timer, &QTimer::timeout, this, &RateWatch::tick);
        m_timer.start();
    }

    void tick()
    {
        m_samples.push_back(m_received);
        if (qsizetype(m_samples.size()) <= m_ticks)
            return;
        const qint64 inWindow = m_samples.back() - m_samples.front();
        m_samples.pop_front();
        // Nothing at all is silence, which the time-out gives up with its own reason.
        if (inWindow >= m_minimum || inWindow == 0)
            return;
        m_timer.stop();
        const qint64 rate = context().minBytesPerSecond;
        // The callback lets go of the reply, and with it of this watch, later.
        const QString note = context().rateNote;
        m_tooSlow(QStringLiteral("Сервер передает данные слишком медленно: меньше %1 за %2 с")
                          .arg(rate % 1024 == 0 ? QStringLiteral("%1 КБ/с").arg(rate / 1024)
                                                : QStringLiteral("%1 байт/с").arg(rate))
                          .arg(seconds(m_windowMs))
                  + (note.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(note)));
    }

    std::function<void(const QString &)> m_tooSlow;
    int m_windowMs;
    int m_tickMs;
    int m_ticks; // samples in one window
    qint64 m_minimum;
    qint64 m_received = 0;
    std::deque<qint64> m_samples; // bytes received at each tick since the start
    QTimer m_timer;
};

// What a reply holds before the document takes it over (the rest waits in the socket).
constexpr qint64 ReadBufferBytes = 8 * 1024 * 1024;

// Only web addresses: an address handed out by the server must not make us read local files.
bool isWebUrl(const QUrl &url)
{
    return url.isValid() && !url.host().isEmpty()
            && (url.scheme() == QLatin1String("http") || url.scheme() == QLatin1String("https"));
}

QString badUrlReason(const QString &url)
{
    return QStringLiteral("Неверный адрес: \"%1\"").arg(url);
}

// Errors of the connection itself, as opposed to an HTTP answer with a failure status.
bool isTransportError(QNetworkReply::NetworkError error)
{
    return error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied;
}

// No answer to use: the connection failed, no status came, or an error came with a success
// status, so its body did not arrive whole (a compressed body whose unpacking was refused, say).
bool isNoAnswer(QNetworkReply::NetworkError error, const QVariant &status)
{
    if (error == QNetworkReply::NoError)
        return false;
    return isTransportError(error) || !status.isValid() || (status.toInt() >= 200 && status.toInt() < 300);
}

// Lets go of the reply owner waits for, if any; afterwards it waits for none.
void dropReply(QNetworkReply *&reply, const QObject *owner)
{
    dropTransfer(std::exchange(reply, nullptr), owner);
}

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

// While a blocking load runs, input that reaches windows anyway (posted or sent directly rather
// than read from the window system, which the loop's flag already holds back) waits here and is
// delivered, in order, when the outermost blocking load has returned.
class InputHold : public QObject {
public:
    static void begin()
    {
        if (s_depth++ == 0) {
            s_instance = new InputHold;
            QCoreApplication::instance()->installEventFilter(s_instance);
        }
    }
    static void end()
    {
        if (--s_depth > 0 || !s_instance)
            return;
        InputHold *hold = s_instance;
        s_instance = nullptr;
        QCoreApplication::instance()->removeEventFilter(hold);
        for (auto &held : hold->m_held) {
            if (held.first)
                QCoreApplication::postEvent(held.first, held.second.release());
        }
        delete hold;
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!isUserInput(event->type()) || !(watched->isWidgetType() || watched->isWindowType()))
            return false;
        m_held.emplace_back(QPointer<QObject>(watched), std::unique_ptr<QEvent>(event->clone()));
        return true;
    }

private:
    static bool isUserInput(QEvent::Type type)
    {
        switch (type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::Shortcut:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
            return true;
        default:
            return false;
        }
    }

    std::vector<std::pair<QPointer<QObject>, std::unique_ptr<QEvent>>> m_held;
    static inline int s_depth = 0;
    static inline InputHold *s_instance = nullptr;
};

} // namespace

void setMinimumTransferRate(qint64 bytesPerSecond, int windowMs)
{
    context().minBytesPerSecond = bytesPerSecond < 0 ? 0 : bytesPerSecond;
    context().rateWindowMs = windowMs < 1 ? 1 : windowMs;
}

namespace {

// Owned by the application so that it goes before the network stack does.
QPointer<QNetworkAccessManager> g_networkManager;

} // namespace

QNetworkAccessManager &networkManager()
{
    if (!g_networkManager) {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        g_networkManager = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return *g_networkManager;
}

void resetNetworkManager()
{
    // A transfer still under way keeps the manager it runs on, which goes with the application.
    if (g_networkManager && g_networkManager->findChildren<QNetworkReply *>().isEmpty())
        delete g_networkManager.data();
    g_networkManager = nullptr;
}

// ---- XmlNode ----

QString XmlNode::nodeName() const
{
    return m_node.nodeName();
}

QString XmlNode::nodeTypedValue() const
{
    if (m_node.isElement())
        return m_node.toElement().text();
    if (m_node.isAttr())
        return m_node.toAttr().value();
    return m_node.nodeValue();
}

XmlNode XmlNode::selectSingleNode(const QString &path) const
{
    // Steps of child element names, the last one possibly "@attribute".
    QDomNode current = m_node;
    const QStringList steps = path.split(QLatin1Char('/'));
    for (int i = 0; i < steps.size(); ++i) {
        const QString &step = steps.at(i);
        if (current.isNull() || !current.isElement() || step.isEmpty())
            return XmlNode();
        if (step.startsWith(QLatin1Char('@'))) {
            if (i != steps.size() - 1)
                return XmlNode();
            const QDomAttr attr = current.toElement().attributeNode(step.mid(1));
            return attr.isNull() ? XmlNode() : XmlNode(attr);
        }
        current = current.firstChildElement(step);
    }
    return XmlNode(current);
}

QList<XmlNode> XmlNode::selectNodes(const QString &name) const
{
    QList<XmlNode> nodes;
    for (QDomElement e = m_node.firstChildElement(name); !e.isNull(); e = e.nextSiblingElement(name))
        nodes.append(XmlNode(e));
    return nodes;
}

std::optional<QString> XmlNode::getAttribute(const QString &name) const
{
    if (!m_node.isElement())
        return std::nullopt;
    const QDomElement e = m_node.toElement();
    if (!e.hasAttribute(name))
        return std::nullopt;
    return e.attribute(name);
}

// ---- XmlDocument ----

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

    QNetworkRequest request(target);
    request.setTransferTimeout(context().timeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_reply = networkManager().get(request);
    QNetworkReply *reply = m_reply;
    connect(reply, &QNetworkReply::finished, this, [this, reply] { finish(reply); });
    RateWatch::attach(reply, [this, reply](const QString &reason) {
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

// ---- HttpRequest ----

HttpRequest::HttpRequest(QObject *parent) : QObject(parent) {}

HttpRequest::~HttpRequest()
{
    dropReply(m_reply, this);
}

void HttpRequest::open(const QString &method, const QString &url)
{
    dropReply(m_reply, this);
    m_method = method;
    m_url = url;
    m_readyState = 1;
    m_status = 0;
    m_statusText.clear();
    m_body.clear();
}

void HttpRequest::failWithoutAnswer(const QString &why)
{
    m_status = NoAnswerStatus;
    m_statusText = why;
    m_body.clear();
    m_readyState = 4;
}

void HttpRequest::send()
{
    if (m_readyState != 1) {
        failWithoutAnswer(QStringLiteral("Запрос не открыт"));
        return;
    }
    const QUrl target(m_url);
    if (!isWebUrl(target)) {
        failWithoutAnswer(badUrlReason(m_url));
        return;
    }
    QNetworkRequest request(target);
    request.setTransferTimeout(context().timeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    m_reply = m_method.compare(QLatin1String("GET"), Qt::CaseInsensitive) == 0
            ? networkManager().get(request)
            : networkManager().sendCustomRequest(request, m_method.toLatin1());
    m_readyState = 2;
    QNetworkReply *reply = m_reply;
    connect(reply, &QNetworkReply::readyRead, this, [this] { m_readyState = 3; });
    connect(reply, &QNetworkReply::downloadProgress, this, [this, reply](qint64 received, qint64 total) {
        if (reply != m_reply)
            return;
        if (m_maxBodyBytes > 0 && (received > m_maxBodyBytes || total > m_maxBodyBytes)) {
            const qint64 mib = 1024 * 1024;
            const QString limit = m_maxBodyBytes % mib == 0
                    ? QStringLiteral("%1 МБ").arg(m_maxBodyBytes / mib)
                    : QStringLiteral("%1 байт").arg(m_maxBodyBytes);
            dropReply(m_reply, this);
            failWithoutAnswer(QStringLiteral("Ответ сервера больше %1: загрузка прервана").arg(limit));
            return;
        }
        emit progress(received, total);
    });
    connect(reply, &QNetworkReply::finished, this, &HttpRequest::finish);
    RateWatch::attach(reply, [this, reply](const QString &reason) {
        if (reply != m_reply)
            return;
        dropReply(m_reply, this);
        failWithoutAnswer(reason);
    });
    watchDeadline(reply, m_deadlineMs, [this, reply] {
        if (reply != m_reply)
            return;
        dropReply(m_reply, this);
        failWithoutAnswer(deadlineReason(m_deadlineMs, m_deadlineName));
    });
}

void HttpRequest::finish()
{
    QNetworkReply *reply = m_reply;
    if (!reply)
        return;
    m_reply = nullptr;
    reply->deleteLater();

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // abort() disconnects first, so a cancelled reply here is the transfer timeout.
    if (error == QNetworkReply::OperationCanceledError || error == QNetworkReply::TimeoutError) {
        failWithoutAnswer(silenceReason());
        return;
    }
    // A transfer cut off after the headers is no answer either: its body is not the resource.
    if (!status.isValid() || isNoAnswer(error, status)) {
        failWithoutAnswer(networkErrorReason(*reply));
        return;
    }
    if (const QString refused = unfollowedRedirect(*reply, status); !refused.isEmpty()) {
        failWithoutAnswer(refused);
        return;
    }
    m_status = status.toInt();
    const QString phrase = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    // A failure is shown to the user: in Russian, with its code.
    m_statusText = m_status >= 400 ? httpStatusReason(m_status, phrase) : phrase;
    m_body = reply->readAll();
    m_readyState = 4;
}

void HttpRequest::abort()
{
    if (!m_reply)
        return;
    dropReply(m_reply, this);
    failWithoutAnswer(QStringLiteral("Запрос прерван"));
}

} // namespace platform

// Keeps these classes' meta-objects out of the target-wide moc object.
#include "moc_xmlhttp.cpp"
