#include "opds/opdsserver.h"
#include "catalog/catalog.h"
#include "opds/bookfetch.h"
#include "opds/catalogfeeds.h"
#include "opds/password.h"
#include "platform/apperror.h"
#include "platform/settings.h"
#include <QCryptographicHash>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QUrl>
#include <cstdio>

namespace opds {

namespace {

const QString Misc = QStringLiteral("Misc");

// A whole number of the query, or -1 when it is not one (absent: 0).
qint64 pageParam(const httplib::Request &req)
{
    if (!req.has_param("page"))
        return 0;
    const QString text = QString::fromStdString(req.get_param_value("page"));
    bool ok = false;
    const qint64 page = text.toLongLong(&ok);
    return ok && page >= 0 && page < 100000000 && text == QString::number(page) ? page : -1;
}

// A book ID of the path, 1 to 2^31 - 1 written without a sign or leading zeros, or 0.
qint32 idOf(const QString &s)
{
    bool ok = false;
    const qint32 id = s.toInt(&ok);
    return ok && id > 0 && s == QString::number(id) ? id : 0;
}

void send(httplib::Response &res, const Reply &reply)
{
    res.status = reply.status;
    if (!reply.fileName.isEmpty()) {
        // RFC 6266: a plain name for readers that know only ASCII, the real one in UTF-8.
        res.set_header("Content-Disposition",
                       ("attachment; filename=\"" + reply.asciiName + "\"; filename*=UTF-8''"
                        + QUrl::toPercentEncoding(QString::fromUtf8(reply.fileName)))
                               .toStdString());
    }
    res.set_content(reply.body.constData(), size_t(reply.body.size()), reply.type.constData());
}

} // namespace

bool isLoopback(const QString &address)
{
    const QHostAddress a(address);
    return !a.isNull() ? a.isLoopback()
                       : address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0;
}

ServerOptions savedServerOptions()
{
    ServerOptions o;
    const QString address = GetSetting(Misc, QStringLiteral("OpdsAddress")).trimmed();
    if (!address.isEmpty())
        o.address = address;
    bool ok = false;
    const int port = GetSetting(Misc, QStringLiteral("OpdsPort")).trimmed().toInt(&ok);
    if (ok && port > 0 && port < 65536)
        o.port = quint16(port);
    o.passwordHash = GetSetting(Misc, QStringLiteral("OpdsPasswordHash")).trimmed();
    return o;
}

OpdsServer::OpdsServer(QObject *parent) : QObject(parent) {}

OpdsServer::~OpdsServer()
{
    stop();
}

bool OpdsServer::start(const ServerOptions &options, QString *error)
{
    stop();
    m_options = options;
    const QHostAddress address(options.address);
    if (address.isNull() && options.address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) != 0) {
        *error = QStringLiteral("Неверный адрес сервера: ") + options.address;
        return false;
    }
    m_fetcher = std::make_unique<BookFetcher>(options.mayDownload);
    m_fetcher->moveToThread(thread());
    m_feeds = std::make_unique<CatalogFeeds>(m_fetcher.get());
    m_http = std::make_unique<LimitedHttpServer>(options.limits);
    m_http->Get(".*", [this](const httplib::Request &req, httplib::Response &res) { route(req, res); });
    m_http->set_exception_handler([](const httplib::Request &, httplib::Response &res, std::exception_ptr) {
        send(res, CatalogFeeds::error(500, QStringLiteral("Внутренняя ошибка сервера")));
    });
    const std::string host = options.address.toStdString();
    int port = options.port;
    if (port == 0)
        port = m_http->bind_to_any_port(host);
    else if (!m_http->bind_to_port(host, port))
        port = -1;
    if (port <= 0) {
        *error = QStringLiteral("Не удалось открыть адрес %1, порт %2: он занят или недоступен")
                         .arg(options.address)
                         .arg(options.port);
        m_http.reset();
        return false;
    }
    m_port = quint16(port);
    m_thread = std::thread([this] { m_http->listen_after_bind(); });
    // The library's stop() passes over a server whose loop has not begun yet.
    while (!m_http->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The feeds' index is made now, not when the first reader asks (a second on a million books).
    m_warmup = std::thread([feeds = m_feeds.get()] {
        try {
            feeds->index();
        } catch (const AppError &) {
            // The first feed says why.
        }
    });
    return true;
}

void OpdsServer::stop()
{
    // Requests waiting for a download on this thread are answered first: the workers they hold
    // are joined below.
    if (m_fetcher)
        m_fetcher->cancelAll();
    if (m_http)
        m_http->halt();
    if (m_thread.joinable())
        m_thread.join();
    if (m_warmup.joinable())
        m_warmup.join();
    m_http.reset();
    m_feeds.reset();
    m_fetcher.reset();
    m_port = 0;
}

QStringList OpdsServer::catalogUrls() const
{
    QStringList urls;
    const QHostAddress bound(m_options.address);
    QList<QHostAddress> addresses;
    if (bound == QHostAddress::AnyIPv4 || bound == QHostAddress::AnyIPv6 || bound == QHostAddress::Any) {
        for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
            if (!a.isLoopback() && a.protocol() == QAbstractSocket::IPv4Protocol)
                addresses << a;
        }
        if (addresses.isEmpty())
            addresses << QHostAddress(QHostAddress::LocalHost);
    } else {
        addresses << (bound.isNull() ? QHostAddress(QHostAddress::LocalHost) : bound);
    }
    for (const QHostAddress &a : addresses) {
        const QString host = a.protocol() == QAbstractSocket::IPv6Protocol
                ? QLatin1Char('[') + a.toString() + QLatin1Char(']')
                : a.toString();
        urls << QStringLiteral("http://%1:%2/opds").arg(host).arg(m_port);
    }
    return urls;
}

bool OpdsServer::authorized(const httplib::Request &req)
{
    // A server on loopback is this computer's alone; on any other address every client is asked.
    if (m_options.passwordHash.isEmpty() || isLoopback(m_options.address))
        return true;
    const std::string value = req.get_header_value("Authorization");
    if (value.compare(0, 6, "Basic ") != 0)
        return false;
    const QByteArray seen =
            QCryptographicHash::hash(QByteArray::fromStdString(value), QCryptographicHash::Sha256);
    {
        const std::lock_guard<std::mutex> lock(m_authMutex);
        if (m_granted.count(seen.toStdString()))
            return true;
    }
    const QByteArray decoded = QByteArray::fromBase64(QByteArray::fromStdString(value.substr(6)));
    const qsizetype colon = decoded.indexOf(':');
    if (colon < 0 || !passwordMatches(QString::fromUtf8(decoded.mid(colon + 1)), m_options.passwordHash))
        return false;
    const std::lock_guard<std::mutex> lock(m_authMutex);
    if (m_granted.size() > 64)
        m_granted.clear();
    m_granted.insert(seen.toStdString());
    return true;
}

void OpdsServer::route(const httplib::Request &req, httplib::Response &res)
{
    if (!authorized(req)) {
        res.set_header("WWW-Authenticate", "Basic realm=\"doradozuduzo\", charset=\"UTF-8\"");
        send(res, CatalogFeeds::error(401, QStringLiteral("Нужен пароль")));
        return;
    }
    const std::string &path = req.path;
    const qint64 page = pageParam(req);
    if (page < 0) {
        send(res, CatalogFeeds::error(400, QStringLiteral("Неверный номер страницы")));
        return;
    }
    static const QRegularExpression book(QStringLiteral("^/opds/book/([0-9]{1,10})\\.(txt|epub)$"));
    static const QRegularExpression group(QStringLiteral("^/opds/(author|series)/([0-9]{1,10})$"));
    const QString qpath = QString::fromStdString(path);
    QRegularExpressionMatch m;
    try {
        if (path == "/" || path == "/opds/") {
            res.set_redirect("/opds");
        } else if (path == "/opds") {
            send(res, m_feeds->root());
        } else if (path == "/opds/new") {
            send(res, m_feeds->newest(page));
        } else if (path == "/opds/authors" || path == "/opds/series") {
            const QString prefix = QString::fromStdString(req.get_param_value("prefix"));
            if (prefix.size() > 64)
                send(res, CatalogFeeds::error(400, QStringLiteral("Слишком длинное начало имени")));
            else
                send(res,
                     m_feeds->groups(path == "/opds/authors" ? CatalogIndex::Authors : CatalogIndex::Series,
                                     prefix, page));
        } else if ((m = group.match(qpath)).hasMatch() && idOf(m.captured(2)) > 0) {
            send(res,
                 m_feeds->groupBooks(m.captured(1) == QLatin1String("author") ? CatalogIndex::Authors
                                                                              : CatalogIndex::Series,
                                     idOf(m.captured(2)), page));
        } else if (path == "/opds/search") {
            const QString terms = QString::fromStdString(req.get_param_value("q"));
            if (terms.size() > 256)
                send(res, CatalogFeeds::error(400, QStringLiteral("Слишком длинный запрос")));
            else
                send(res, m_feeds->search(terms, page));
        } else if (path == "/opds/opensearch.xml") {
            const std::string hostHeader = req.get_header_value("Host");
            const QByteArray base = hostHeader.empty()
                    ? QByteArray()
                    : "http://" + QUrl::toPercentEncoding(QString::fromStdString(hostHeader), ":[]");
            send(res, m_feeds->openSearch(base));
        } else if ((m = book.match(qpath)).hasMatch() && idOf(m.captured(1)) > 0) {
            const qint32 id = idOf(m.captured(1));
            send(res, m.captured(2) == QLatin1String("txt") ? m_feeds->text(id) : m_feeds->epub(id));
        } else {
            send(res, CatalogFeeds::error(404, QStringLiteral("Нет такой страницы")));
        }
    } catch (const AppError &e) {
        send(res, CatalogFeeds::error(503, e.description()));
    }
}

} // namespace opds
