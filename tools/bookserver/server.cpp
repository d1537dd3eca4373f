#include "server.h"
#include "gzipbody.h"
#include "rarwriter.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// Limit in bytes for a head whose blank line has not come yet; it keeps a client that sends no end
// of head from growing its buffer without bound.
constexpr int kMaxHead = 64 * 1024;

// Used by headOf when the response brings no reason of its own. A code outside the list, such as
// an injected 418, gets a neutral word, so the status line keeps its three parts.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 408:
        return "Request Timeout";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    case 503:
        return "Service Unavailable";
    case 504:
        return "Gateway Timeout";
    default:
        return "Status";
    }
}

// Text for an XML attribute or element. Tab, LF and CR become character references so that
// attribute normalisation keeps them; other characters that XML 1.0 does not allow are dropped.
QString xmlEscape(const QString &s)
{
    QString out;
    out.reserve(s.size() + 16);
    for (int i = 0; i < s.size(); ++i) {
        const QChar ch = s.at(i);
        const char16_t u = ch.unicode();
        // In the cases below, continue goes on to the next character of the loop; only default
        // leaves the switch and reaches the checks after it.
        switch (u) {
        case '&':
            out += QLatin1String("&amp;");
            continue;
        case '<':
            out += QLatin1String("&lt;");
            continue;
        case '>':
            out += QLatin1String("&gt;");
            continue;
        case '"':
            out += QLatin1String("&quot;");
            continue;
        case '\'':
            out += QLatin1String("&apos;");
            continue;
        case '\t':
            out += QLatin1String("&#9;");
            continue;
        case '\n':
            out += QLatin1String("&#10;");
            continue;
        case '\r':
            out += QLatin1String("&#13;");
            continue;
        default:
            break;
        }
        // Tab, LF and CR were handled above, so what is left below 0x20 is not allowed in XML 1.0,
        // not even as a character reference.
        if (u < 0x20 || u == 0xfffe || u == 0xffff)
            continue;
        // A character beyond U+FFFF takes two QChars and is copied only as a pair; ++i skips the
        // half already written. A half on its own has no valid UTF-8 form and is dropped.
        if (ch.isHighSurrogate()) {
            if (i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
                out += ch;
                out += s.at(++i);
            }
            continue;
        }
        if (ch.isLowSurrogate())
            continue;
        out += ch;
    }
    return out;
}

QByteArray xmlHead()
{
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");
}

QByteArray htmlPage()
{
    return QByteArrayLiteral("<!DOCTYPE html>\n<html><head><title>Maintenance</title></head>"
                             "<body><h1>The library is closed for maintenance</h1></body></html>\n");
}

QByteArray malformedXml()
{
    // An element that is never closed, and an attribute without its closing quote.
    return xmlHead() + QByteArrayLiteral("<portion NEXT=\"x\"><B N=\"1\" A=\"broken></portion>\n");
}

// Position in the (time, ID) order, as carried by the cursor "<time>.<id>".
struct Key {
    qint64 time;
    // Wider than the 32-bit record ID, so that the largest qint64 can stand after every possible
    // ID of one time.
    qint64 id;
};

bool operator<(const Key &a, const Key &b)
{
    // Must match the order of Library::books(), because portion() runs a binary search with it:
    // (5, 9) comes before (6, 1), and (6, 1) before (6, 2).
    return a.time != b.time ? a.time < b.time : a.id < b.id;
}

// Query items as sent: split at "&" and the first "=", percent-decoded, "+" left alone.
class Query {
public:
    explicit Query(const QString &query)
    {
        // Splitting comes before decoding, so an encoded separator stays inside its value:
        // name=a%26b%3Dc gives the value a&b=c. An item without "=" becomes a key with an empty
        // value.
        for (const QString &item : query.split(QLatin1Char('&'), Qt::SkipEmptyParts)) {
            const int eq = item.indexOf(QLatin1Char('='));
            const QString key = eq < 0 ? item : item.left(eq);
            const QString value = eq < 0 ? QString() : item.mid(eq + 1);
            m_items.append({decode(key), decode(value)});
        }
    }
    // Tells a key sent with an empty value from one not sent, which value() alone cannot:
    // portion() answers "cursor=" with 400, but starts from the beginning when neither cursor nor
    // since is there.
    bool has(const char *key) const
    {
        for (const auto &item : m_items) {
            if (item.first == QLatin1String(key))
                return true;
        }
        return false;
    }
    // The first value of key; empty when absent.
    QString value(const char *key) const
    {
        for (const auto &item : m_items) {
            if (item.first == QLatin1String(key))
                return item.second;
        }
        return QString();
    }

private:
    static QString decode(const QString &s) { return QUrl::fromPercentEncoding(s.toUtf8()); }
    QList<QPair<QString, QString>> m_items;
};

} // namespace

// Returns false for an unknown key, for text that is not an int where a number is needed and for a
// portion size below 1, and then changes nothing. URL templates are taken as they come, empty ones
// included.
bool ServerSettings::set(const QString &key, const QString &value)
{
    bool ok = false;
    if (key == QLatin1String("bild-required") || key == QLatin1String("last-bild")
        || key == QLatin1String("portion-size")) {
        const int n = value.toInt(&ok);
        if (!ok)
            return false;
        // portion() relies on a portion size of at least 1: with 0 it would have no last record to
        // build the NEXT cursor from. The other two numbers have no lower bound.
        if (key == QLatin1String("bild-required"))
            bildRequired = n;
        else if (key == QLatin1String("last-bild"))
            lastBild = n;
        else if (n >= 1)
            portionSize = n;
        else
            return false;
        return true;
    }
    if (key == QLatin1String("last-bild-url"))
        lastBildUrl = value;
    else if (key == QLatin1String("update-url"))
        updateUrl = value;
    else if (key == QLatin1String("book-url"))
        bookUrl = value;
    else if (key == QLatin1String("next-url"))
        nextUrl = value;
    else
        return false;
    return true;
}

// The names a fault can be stored under; takeFault falls back to "*" when the endpoint has no
// fault of its own.
bool isFaultEndpoint(const QString &endpoint)
{
    return endpoint == QLatin1String("config") || endpoint == QLatin1String("update")
            || endpoint == QLatin1String("book") || endpoint == QLatin1String("*");
}

bool makeFault(const QString &kind, const QString &value, const QString &count, Fault *fault, QString *error)
{
    static const QStringList kinds = {
            QStringLiteral("status"),   QStringLiteral("close"),     QStringLiteral("notarchive"),
            QStringLiteral("truncate"), QStringLiteral("wrongname"), QStringLiteral("badxml"),
            QStringLiteral("delay"),    QStringLiteral("extra"),     QStringLiteral("silent"),
            QStringLiteral("drip"),     QStringLiteral("huge"),      QStringLiteral("nextloop"),
            QStringLiteral("empty"),    QStringLiteral("redirect"),  QStringLiteral("gzip")};
    if (!kinds.contains(kind)) {
        *error = QStringLiteral("unknown fault kind \"%1\"").arg(kind);
        return false;
    }
    Fault f;
    f.kind = kind;
    f.value = value;
    if (!count.isEmpty()) {
        bool ok = false;
        f.count = count.toInt(&ok);
        if (!ok || f.count == 0 || f.count < -1) {
            *error = QStringLiteral("count must be a positive number or -1");
            return false;
        }
    }
    bool ok = true;
    if (kind == QLatin1String("status")) {
        const int status = value.section(QLatin1Char(' '), 0, 0).toInt(&ok);
        ok = ok && status >= 100 && status <= 999;
    } else if (kind == QLatin1String("delay")) {
        ok = value.toInt(&ok) >= 0 && ok;
    } else if (kind == QLatin1String("redirect")) {
        ok = !value.isEmpty();
    } else if (kind == QLatin1String("drip") && !value.isEmpty()) {
        ok = value.toInt(&ok) > 0 && ok;
    } else if (kind == QLatin1String("extra")) {
        ok = !value.isEmpty() && !(value.toInt(&ok) < 0 && ok);
    } else if (kind == QLatin1String("truncate") && !value.isEmpty()) {
        ok = value.toLongLong(&ok) >= 0 && ok;
    } else if ((kind == QLatin1String("huge") || kind == QLatin1String("gzip")) && !value.isEmpty()) {
        ok = value.toLongLong(&ok) > 0 && ok;
    }
    if (!ok) {
        *error = QStringLiteral("bad value \"%1\" for fault %2").arg(value, kind);
        return false;
    }
    *fault = f;
    return true;
}

// Works on its own copies of library and settings, so control requests can change them without
// touching the caller's objects.
BookHttpServer::BookHttpServer(const Library &library, const ServerSettings &settings, QObject *parent)
    : QObject(parent), m_library(library), m_settings(settings)
{
    connect(&m_server, &QTcpServer::newConnection, this, &BookHttpServer::onNewConnection);
}

// Binds to the loopback address only, so other machines cannot connect. With port 0 the system
// chooses a free one.
bool BookHttpServer::listen(quint16 port, QString *error)
{
    if (!m_server.listen(QHostAddress::LocalHost, port)) {
        *error = m_server.errorString();
        return false;
    }
    return true;
}

// Appends, so lines of earlier runs stay in the file. Without this call requests are kept in m_log
// only.
bool BookHttpServer::setLogFile(const QString &path, QString *error)
{
    m_logFile.setFileName(path);
    if (!m_logFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        *error = m_logFile.errorString();
        return false;
    }
    return true;
}

void BookHttpServer::onNewConnection()
{
    // One signal can stand for several waiting connections, so the queue is emptied. An entry in
    // m_pending means that the socket's request is not complete yet.
    while (QTcpSocket *socket = m_server.nextPendingConnection()) {
        m_pending.insert(socket, QByteArray());
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        // Without this, closed sockets would pile up until the server itself ends. When a socket
        // is destroyed, its address serves only as the key for dropping the buffer of a request
        // that was not completed.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this, socket] { m_pending.remove(socket); });
    }
}

void BookHttpServer::onReadyRead(QTcpSocket *socket)
{
    auto it = m_pending.find(socket);
    if (it == m_pending.end()) {
        socket->readAll(); // already answered; a second request on this connection is not served
        return;
    }
    it->append(socket->readAll());
    // TCP may deliver the head in pieces, so nothing is parsed until the blank line is there.
    // Bytes after it, such as a request body, are ignored.
    const int end = it->indexOf("\r\n\r\n");
    if (end < 0) {
        if (it->size() > kMaxHead) {
            m_pending.erase(it);
            send(socket, Response{431, {}, "text/plain; charset=utf-8", "request head too large\n"});
        }
        return;
    }
    // Copied out before the erase, which invalidates the iterator and makes later data on this
    // socket count as already answered.
    const QByteArray head = it->left(end);
    m_pending.erase(it);

    // The cut lies before the blank line, so a request without header fields has no line break
    // left; the whole head is then the request line.
    const QByteArray requestLine = head.left(head.indexOf("\r\n") < 0 ? head.size() : head.indexOf("\r\n"));
    const QList<QByteArray> parts = requestLine.split(' ');
    if (parts.size() != 3 || !parts.at(1).startsWith('/') || !parts.at(2).startsWith("HTTP/")) {
        send(socket, Response{400, {}, "text/plain; charset=utf-8", "malformed request line\n"});
        return;
    }
    Request request;
    request.method = parts.at(0);
    request.target = parts.at(1);
    // "GET /update.xml?since=5 HTTP/1.1" gives the path /update.xml and the query since=5. The
    // query stays percent-encoded here, because Query has to split it first.
    const int q = request.target.indexOf('?');
    request.path = QString::fromUtf8(q < 0 ? request.target : request.target.left(q));
    request.query = q < 0 ? QString() : QString::fromUtf8(request.target.mid(q + 1));
    handle(socket, request);
}

void BookHttpServer::handle(QTcpSocket *socket, const Request &request)
{
    if (request.path.startsWith(QLatin1String("/_ctl/"))) {
        handleControl(socket, request);
        return;
    }
    logRequest(request);
    if (request.method != "GET") {
        send(socket, Response{405, {}, "text/plain; charset=utf-8", "only GET is served\n"});
        return;
    }

    QString endpoint;
    if (request.path == QLatin1String("/client-config.xml"))
        endpoint = QStringLiteral("config");
    else if (request.path == QLatin1String("/update.xml"))
        endpoint = QStringLiteral("update");
    else if (request.path == QLatin1String("/book.rar"))
        endpoint = QStringLiteral("book");
    if (endpoint.isEmpty()) {
        send(socket, Response{404, {}, "text/plain; charset=utf-8", "no such page\n"});
        return;
    }

    Fault fault;
    const bool faulty = takeFault(endpoint, &fault);
    if (faulty && fault.kind == QLatin1String("close")) {
        socket->disconnectFromHost();
        return;
    }
    if (faulty && fault.kind == QLatin1String("delay")) {
        // A timer, not a sleep: other connections are served meanwhile. Owned by the socket,
        // so a client that gives up cancels it.
        QPointer<QTcpSocket> guard(socket);
        QTimer::singleShot(fault.value.toInt(), socket, [this, guard, endpoint, request] {
            if (guard)
                send(guard, serve(endpoint, request, nullptr));
        });
        return;
    }
    if (faulty && fault.kind == QLatin1String("silent"))
        return; // read, never answered; the connection stays open until the client goes
    if (faulty && fault.kind == QLatin1String("drip")) {
        // The head at once, then the body one byte per interval; a timer owned by the socket, so
        // a client that gives up stops it.
        const Response full = serve(endpoint, request, nullptr);
        socket->write(headOf(full));
        auto *timer = new QTimer(socket);
        auto sent = std::make_shared<qint64>(0);
        connect(timer, &QTimer::timeout, socket, [socket, timer, sent, body = full.body] {
            if (*sent >= body.size()) {
                timer->stop();
                socket->disconnectFromHost();
                return;
            }
            socket->write(body.mid((*sent)++, 1));
        });
        timer->start(fault.value.isEmpty() ? 1000 : fault.value.toInt());
        return;
    }
    if (faulty && fault.kind == QLatin1String("truncate")) {
        const Response full = serve(endpoint, request, nullptr);
        const qint64 keep = fault.value.isEmpty() ? full.body.size() / 2 : fault.value.toLongLong();
        send(socket, full, qMin(keep, qint64(full.body.size())));
        return;
    }
    if (faulty && fault.kind == QLatin1String("gzip")) {
        // The normal answer padded with spaces to the size asked for, in MiB, sent compressed.
        Response packed = serve(endpoint, request, nullptr);
        const qint64 mib = fault.value.isEmpty() ? 64 : fault.value.toLongLong();
        packed.body = gzipPadded(packed.body, mib * 1024 * 1024);
        packed.contentEncoding = "gzip";
        send(socket, packed);
        return;
    }
    send(socket, serve(endpoint, request, faulty ? &fault : nullptr));
}

BookHttpServer::Response BookHttpServer::serve(const QString &endpoint, const Request &request,
                                               const Fault *fault)
{
    if (fault && fault->kind == QLatin1String("status")) {
        Response r;
        r.status = fault->value.section(QLatin1Char(' '), 0, 0).toInt();
        r.reason = fault->value.section(QLatin1Char(' '), 1).toUtf8();
        if (r.status != 204 && r.status != 304)
            r.body = "injected status " + QByteArray::number(r.status) + "\n";
        return r;
    }
    if (fault && fault->kind == QLatin1String("redirect")) {
        Response r;
        r.status = 302;
        r.body = "moved\n";
        r.location = fault->value.toUtf8();
        return r;
    }
    if (fault && fault->kind == QLatin1String("notarchive"))
        return Response{200, {}, "text/html; charset=utf-8", htmlPage()};
    if (fault && fault->kind == QLatin1String("badxml"))
        return Response{200, {}, "text/xml; charset=utf-8", malformedXml()};

    if (endpoint == QLatin1String("config") && fault && fault->kind == QLatin1String("huge")) {
        // The document itself, then a comment that brings the body to the size asked for, in MiB.
        Response r = configDocument();
        const qint64 wanted = (fault->value.isEmpty() ? 200 : fault->value.toLongLong()) * 1024 * 1024;
        r.body += "<!--" + QByteArray(qMax<qint64>(0, wanted - r.body.size() - 8), 'x') + "-->\n";
        return r;
    }
    if (endpoint == QLatin1String("config"))
        return configDocument();
    if (endpoint == QLatin1String("update"))
        return portion(request, fault);
    return book(request, fault);
}

QString BookHttpServer::expand(QString templ) const
{
    // Runs for each response, so the URLs carry the port really bound, also when port 0 was asked
    // for.
    return templ.replace(QLatin1String("{HOST}"), QStringLiteral("http://127.0.0.1:%1").arg(port()));
}

BookHttpServer::Response BookHttpServer::configDocument() const
{
    QString xml = QStringLiteral("<client-config>\n");
    xml += QStringLiteral("  <client-bild-required>%1</client-bild-required>\n").arg(m_settings.bildRequired);
    xml += QStringLiteral("  <last-client-bild url=\"%1\">%2</last-client-bild>\n")
                   .arg(xmlEscape(expand(m_settings.lastBildUrl)))
                   .arg(m_settings.lastBild);
    xml += QStringLiteral("  <incremental-update-url>%1</incremental-update-url>\n")
                   .arg(xmlEscape(expand(m_settings.updateUrl)));
    xml += QStringLiteral("  <get-book-url>%1</get-book-url>\n").arg(xmlEscape(expand(m_settings.bookUrl)));
    xml += QStringLiteral("</client-config>\n");
    return Response{200, {}, "text/xml; charset=utf-8", xmlHead() + xml.toUtf8()};
}

BookHttpServer::Response BookHttpServer::portion(const Request &request, const Fault *fault)
{
    const Query query(request.query);
    // Without cursor and since the search starts after (0, 0), so a record with time 0 and a
    // positive ID is still included.
    Key after{0, 0};
    bool ok = true;
    // cursor wins when both are sent. "100.7" gives time 100 and ID 7; a missing or non-numeric
    // half leads to 400.
    if (query.has("cursor")) {
        const QString cursor = query.value("cursor");
        bool okId = false;
        after.time = cursor.section(QLatin1Char('.'), 0, 0).toLongLong(&ok);
        after.id = cursor.section(QLatin1Char('.'), 1).toLongLong(&okId);
        ok = ok && okId;
    } else if (query.has("since")) {
        // (since, max) lies after every record of that time, so exactly the times > since follow.
        after.time = query.value("since").toLongLong(&ok);
        after.id = std::numeric_limits<qint64>::max();
    }
    if (!ok)
        return Response{400, {}, "text/plain; charset=utf-8", "since and cursor must be numbers\n"};

    const QList<LibraryBook> &books = m_library.books();
    // Finds the first record strictly after the key, so the record named by a cursor is not sent
    // again. With since=100, a record (100, 5) is skipped and (101, 1) can be the first.
    auto first = std::upper_bound(books.begin(), books.end(), after, [](const Key &k, const LibraryBook &b) {
        return k < Key{b.timeValue, b.id};
    });
    const qsizetype left = books.end() - first;
    const qsizetype n = qMin<qsizetype>(left, m_settings.portionSize);

    const auto faultIs = [fault](const char *kind) { return fault && fault->kind == QLatin1String(kind); };
    QString xml;
    if (faultIs("empty")) {
        // No record, and a new address every time: the chain goes on without end.
        QString next = expand(m_settings.nextUrl);
        // The cursor repeats the position asked for, so the client makes no progress; only the
        // counter differs. The template must already contain a "?" for the added item to be part
        // of the query.
        next.replace(QLatin1String("{CURSOR}"), QStringLiteral("%1.%2").arg(after.time).arg(after.id));
        next += QStringLiteral("&empty=%1").arg(++m_emptyServed);
        return Response{200,
                        {},
                        "text/xml; charset=utf-8",
                        xmlHead()
                                + QStringLiteral("<portion NEXT=\"%1\">\n</portion>\n")
                                          .arg(xmlEscape(next))
                                          .toUtf8()};
    }
    // Only NEXT is replaced; the records of the portion follow as usual.
    if (faultIs("nextloop")) {
        // NEXT names the very address just requested.
        const QString self = expand(QStringLiteral("{HOST}")) + QString::fromUtf8(request.target);
        xml = QStringLiteral("<portion NEXT=\"%1\">\n").arg(xmlEscape(self));
    } else if (n < left) {
        // With 2500 records and a portion size of 1000, the portions hold 1000, 1000 and 500; the
        // last has n == left and so no NEXT, which ends the chain. The cursor names the last
        // record sent, and its ID keeps records of equal time apart across the border.
        const LibraryBook &last = *(first + n - 1);
        QString next = expand(m_settings.nextUrl);
        next.replace(QLatin1String("{CURSOR}"), QStringLiteral("%1.%2").arg(last.timeValue).arg(last.id));
        xml = QStringLiteral("<portion NEXT=\"%1\">\n").arg(xmlEscape(next));
    } else {
        xml = QStringLiteral("<portion>\n");
    }
    // Both arguments go in at once, so a "%1" inside a title is not taken for a placeholder.
    auto attr = [](const char *name, const QString &value) {
        return value.isNull() ? QString()
                              : QStringLiteral(" %1=\"%2\"").arg(QLatin1String(name), xmlEscape(value));
    };
    for (auto it = first; it != first + n; ++it) {
        xml += QStringLiteral("<B N=\"%1\"").arg(it->id);
        xml += attr("A", it->author) + attr("T", it->title) + attr("S", it->series) + attr("P", it->number)
                + attr("D", it->time) + attr("Z", it->size);
        xml += QStringLiteral("/>\n");
    }
    if (!faultIs("huge")) {
        xml += QStringLiteral("</portion>\n");
        return Response{200, {}, "text/xml; charset=utf-8", xmlHead() + xml.toUtf8()};
    }
    // The records of the portion, then its first record (or a made-up one) again and again
    // until the body has the size asked for, in MiB.
    const qint64 wanted = (fault->value.isEmpty() ? 200 : fault->value.toLongLong()) * 1024 * 1024;
    QByteArray body = xmlHead() + xml.toUtf8();
    const QByteArray copy = n > 0
            ? xml.section(QLatin1Char('\n'), 1, 1).toUtf8() + '\n'
            : QByteArrayLiteral("<B N=\"1\" A=\"Автор\" T=\"Книга\" D=\"1\" Z=\"1\"/>\n");
    body.reserve(wanted + copy.size() + 16);
    // Whole records are added, so the body ends slightly above the size asked for and its tags
    // still match.
    while (body.size() < wanted)
        body += copy;
    body += "</portion>\n";
    return Response{200, {}, "text/xml; charset=utf-8", body};
}

BookHttpServer::Response BookHttpServer::book(const Request &request, const Fault *fault) const
{
    const Query query(request.query);
    bool ok = false;
    const int id = query.value("id").toInt(&ok);
    const QString name = query.value("name");
    if (!ok || id <= 0 || name.isEmpty())
        return Response{400, {}, "text/plain; charset=utf-8", "id and name are required\n"};
    const LibraryBook *b = m_library.find(id);
    if (!b)
        return Response{404, {}, "text/plain; charset=utf-8", "no such book\n"};

    RarEntry entry;
    // The ID alone picks the text; the entry carries the name the client sent.
    entry.name = name;
    entry.data = m_library.text(*b);
    if (fault && fault->kind == QLatin1String("wrongname"))
        entry.name = fault->value.isEmpty() ? QStringLiteral("book%1.txt").arg(id) : fault->value;
    QList<RarEntry> entries{entry};
    if (fault && fault->kind == QLatin1String("extra")) {
        // A count of numbered entries, or names separated by "|"; each holds a line of text.
        bool isCount = false;
        // Reads the value as makeFault does: "2" adds extra1.txt and extra2.txt, "a.txt|b.txt"
        // adds those two names. The book itself stays the first entry.
        const int count = fault->value.toInt(&isCount);
        const QStringList names =
                isCount ? QStringList() : fault->value.split(QLatin1Char('|'), Qt::SkipEmptyParts);
        for (int i = 0; i < (isCount ? count : names.size()); ++i) {
            RarEntry extra;
            extra.name = isCount ? QStringLiteral("extra%1.txt").arg(i + 1) : names.at(i);
            extra.data = "planted by the server\n";
            entries.append(extra);
        }
    }
    return Response{200, {}, "application/x-rar-compressed", makeRar(entries)};
}

void BookHttpServer::handleControl(QTcpSocket *socket, const Request &request)
{
    const Query query(request.query);
    auto item = [&](const char *key) { return query.value(key); };
    // These helpers return nothing, which lets a branch below answer and leave in one return
    // statement.
    auto ok = [socket] { send(socket, Response{200, {}, "text/plain; charset=utf-8", "ok\n"}); };
    auto bad = [socket](const QString &why) {
        send(socket, Response{400, {}, "text/plain; charset=utf-8", why.toUtf8() + '\n'});
    };
    // The prefix is 6 characters long: /_ctl/fault leaves "fault".
    const QString what = request.path.mid(6);

    if (what == QLatin1String("fault")) {
        const QString endpoint = item("endpoint");
        if (!isFaultEndpoint(endpoint))
            return bad(QStringLiteral("endpoint must be config, update, book or *"));
        Fault fault;
        QString error;
        if (!makeFault(item("kind"), item("value"), item("count"), &fault, &error))
            return bad(error);
        m_faults.insert(endpoint, fault);
        return ok();
    }
    if (what == QLatin1String("clear")) {
        // A missing endpoint clears every fault; "*" removes only the one stored under that name.
        const QString endpoint = item("endpoint");
        if (endpoint.isEmpty())
            m_faults.clear();
        else
            m_faults.remove(endpoint);
        return ok();
    }
    if (what == QLatin1String("log")) {
        QByteArray body;
        for (const QString &line : std::as_const(m_log))
            body += line.toUtf8() + '\n';
        return send(socket, Response{200, {}, "text/plain; charset=utf-8", body});
    }
    if (what == QLatin1String("clearlog")) {
        // Empties the list in memory; a log file keeps its lines.
        m_log.clear();
        return ok();
    }
    if (what == QLatin1String("set")) {
        if (!m_settings.set(item("key"), item("value")))
            return bad(QStringLiteral("unknown key or bad value"));
        return ok();
    }
    if (what == QLatin1String("reload")) {
        // Loaded into a separate object first, so a malformed catalog gives 500 and the old
        // records stay in service.
        Library fresh;
        QString error;
        if (!fresh.load(m_library.dir(), &error))
            return send(socket, Response{500, {}, "text/plain; charset=utf-8", error.toUtf8() + '\n'});
        m_library = fresh;
        return ok();
    }
    send(socket, Response{404, {}, "text/plain; charset=utf-8", "no such control request\n"});
}

bool BookHttpServer::takeFault(const QString &endpoint, Fault *fault)
{
    // An endpoint's own fault goes before the one for "*"; the two are not combined.
    auto it = m_faults.find(endpoint);
    if (it == m_faults.end())
        it = m_faults.find(QStringLiteral("*"));
    if (it == m_faults.end())
        return false;
    *fault = *it;
    // The caller's copy was made above, so it survives the erase. A count of 2 drops to 1 on the
    // first request and to 0 on the second, which removes the entry; -1 fails the first test and
    // stays.
    if (it->count > 0 && --it->count == 0)
        m_faults.erase(it);
    return true;
}

void BookHttpServer::logRequest(const Request &request)
{
    const QString line = QDateTime::currentDateTime().toString(Qt::ISODateWithMs) + QLatin1Char(' ')
            + QString::fromLatin1(request.method) + QLatin1Char(' ') + QString::fromUtf8(request.target);
    m_log.append(line);
    if (m_logFile.isOpen()) {
        m_logFile.write(line.toUtf8() + '\n');
        // Flushed per request, so the file can be followed while the server runs.
        m_logFile.flush();
    }
}

QByteArray BookHttpServer::headOf(const Response &response)
{
    const QByteArray reason = response.reason.isEmpty() ? reasonPhrase(response.status) : response.reason;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason + "\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    if (!response.location.isEmpty())
        head += "Location: " + response.location + "\r\n";
    if (!response.contentEncoding.isEmpty())
        head += "Content-Encoding: " + response.contentEncoding + "\r\n";
    head += "Cache-Control: no-store\r\nConnection: close\r\n\r\n";
    return head;
}

void BookHttpServer::send(QTcpSocket *socket, const Response &response, qint64 cut)
{
    socket->write(headOf(response));
    // A negative cut means the whole body, 0 a head with nothing after it.
    socket->write(cut < 0 ? response.body : response.body.left(cut));
    socket->disconnectFromHost(); // after the bytes have gone out
}
