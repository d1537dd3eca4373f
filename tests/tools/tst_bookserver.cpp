// The local book server over real HTTP on loopback: configuration document, portions, books,
// injected faults, the request log and the control requests.
#include "bookserver.h"
#include "rarwriter.h"

#include <QtTest>

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpSocket>
#include <QXmlStreamReader>

#include <archive.h>
#include <archive_entry.h>
#include <zlib.h>

namespace {

// The result of one request, filled in by getAll(). A request that is still running when the wait
// there ends keeps these defaults, so status 0 together with NoError means a timeout, while status
// 0 with an error means that the connection failed.
struct Reply {
    int status = 0; // 0 = no HTTP answer
    QByteArray reason;
    QByteArray contentType;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// Several requests at once; each reply in the order of the urls, plus the order they finished in.
QList<Reply> getAll(const QStringList &urls, QList<int> *finishOrder = nullptr)
{
    QNetworkAccessManager nam;
    // Keeps a proxy configured on the machine from getting between the test and the loopback
    // server.
    nam.setProxy(QNetworkProxy::NoProxy);
    // Sized in advance so that each handler can write to its own index, whatever order the answers
    // come in.
    QList<Reply> replies(urls.size());
    int left = int(urls.size());
    QEventLoop loop;
    for (int i = 0; i < urls.size(); ++i) {
        QNetworkRequest request{QUrl(urls.at(i))};
        // The tests repeat one URL and count how many answers a fault changes, so each request has
        // to reach the server and not a cache.
        request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        QNetworkReply *reply = nam.get(request);
        // The loop serves as the context object. It is declared after the manager and the replies
        // and is therefore destroyed before them, which disconnects the handlers; a reply cut off
        // by the timeout cannot then call back into locals that are gone.
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply, i] {
            Reply &r = replies[i];
            r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            r.reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toByteArray();
            r.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
            r.body = reply->readAll();
            r.error = reply->error();
            if (finishOrder)
                finishOrder->append(i);
            reply->deleteLater();
            // The count drops once per finished request, failed ones included, because finished()
            // is also emitted after an error. The last one ends the wait.
            if (--left == 0)
                loop.quit();
        });
    }
    // Upper limit for the whole batch, not for one request: after 20 seconds the replies received
    // so far are returned as they are.
    QTimer::singleShot(20000, &loop, &QEventLoop::quit);
    loop.exec();
    return replies;
}

Reply get(const QString &url)
{
    return getAll({url}).value(0);
}

// The whole answer, as the bytes came over a socket: head and body.
QByteArray rawGet(quint16 port, const QByteArray &target)
{
    // A plain socket is used where the exact bytes matter: it sends one request with the target
    // unchanged, does not resend, and does not hide the head or a body that was cut short. An
    // empty result means no connection or no answer.
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray all;
    // Reading goes on until the server closes the connection or nothing arrives for 5 seconds, so
    // the length announced in the head plays no part and a short body is returned as it came.
    while (socket.waitForReadyRead(5000))
        all += socket.readAll();
    return all + socket.readAll();
}

// A gzip member unpacked (zlib); empty when it is not one or is damaged.
QByteArray gunzip(const QByteArray &packed)
{
    z_stream z{};
    if (inflateInit2(&z, 15 + 16) != Z_OK)
        return {};
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    z.avail_in = uInt(packed.size());
    QByteArray out;
    QByteArray chunk(1024 * 1024, '\0');
    int status = Z_OK;
    while (status == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(chunk.data());
        z.avail_out = uInt(chunk.size());
        status = inflate(&z, Z_NO_FLUSH);
        out.append(chunk.constData(), chunk.size() - qsizetype(z.avail_out));
    }
    inflateEnd(&z);
    return status == Z_STREAM_END && z.avail_in == 0 ? out : QByteArray();
}

struct Entry {
    QString name;
    QByteArray data;
};

// The archive's entries as libarchive reads them; nullopt when it is no archive.
std::optional<QList<Entry>> readRar(const QByteArray &bytes)
{
    // RAR is the one format enabled, so bytes of another kind, such as an HTML page, are already
    // refused when the archive is opened. The reader must be freed on that path as well as at the
    // end.
    archive *a = archive_read_new();
    archive_read_support_format_rar(a);
    if (archive_read_open_memory(a, bytes.constData(), size_t(bytes.size())) != ARCHIVE_OK) {
        archive_read_free(a);
        return std::nullopt;
    }
    QList<Entry> out;
    archive_entry *entry = nullptr;
    // A result other than ARCHIVE_OK ends the loop, be it the end of the archive or a header that
    // cannot be read. The entries read up to then are returned, which is why callers compare names
    // and counts as well as testing for nullopt.
    while (archive_read_next_header(a, &entry) == ARCHIVE_OK) {
        Entry e;
        e.name = QString::fromWCharArray(archive_entry_pathname_w(entry));
        char buffer[8192];
        la_ssize_t n;
        // Data comes in blocks of up to 8192 bytes; 0 marks the end of the entry and a negative
        // value an error, and both end the loop with the bytes read so far.
        while ((n = archive_read_data(a, buffer, sizeof buffer)) > 0)
            e.data.append(buffer, int(n));
        out.append(e);
    }
    archive_read_free(a);
    return out;
}

struct Record {
    QMap<QString, QString> attributes;
};

// What the tests need from one update answer. An absent NEXT leaves next without a value and ends
// the chain, whereas an empty NEXT is a value of its own, which portionsChained() rejects.
struct Portion {
    bool wellFormed = false;
    QString rootName;
    std::optional<QString> next;
    QList<Record> records;
};

// Walks the document while counting the nesting depth: the root is at depth 1 and its B children
// are at depth 2. In <R NEXT="u"><B N="9"/></R> the root gives next = "u" and B gives one record
// with N = "9"; a B nested deeper is ignored.
Portion parsePortion(const QByteArray &xml)
{
    Portion p;
    QXmlStreamReader reader(xml);
    int depth = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.isStartElement()) {
            ++depth;
            if (depth == 1) {
                p.rootName = reader.name().toString();
                if (reader.attributes().hasAttribute(QStringLiteral("NEXT")))
                    p.next = reader.attributes().value(QStringLiteral("NEXT")).toString();
            } else if (depth == 2 && reader.name() == QLatin1String("B")) {
                Record r;
                for (const QXmlStreamAttribute &a : reader.attributes())
                    r.attributes.insert(a.name().toString(), a.value().toString());
                p.records.append(r);
            }
        } else if (reader.isEndElement()) {
            --depth;
        }
    }
    // Records read before an XML error stay in the result, so callers have to look at this flag
    // before trusting a count. The root's name may be anything, which lets faultBadXml() use the
    // function on the configuration document too.
    p.wellFormed = !reader.hasError() && !p.rootName.isEmpty();
    return p;
}

// The text of each child element of the configuration document's root, and the url attribute.
QMap<QString, QString> parseConfig(const QByteArray &xml)
{
    QMap<QString, QString> out;
    QXmlStreamReader reader(xml);
    // Input that fails before a root element opens gives an empty map without an "error" key;
    // errors further on are reported under that key.
    if (!reader.readNextStartElement())
        return out;
    while (reader.readNextStartElement()) {
        const QString name = reader.name().toString();
        // The attribute has to be read first, because readElementText() moves the reader on to the
        // end tag, where the attributes are no longer available. The "/@" in the key cannot occur
        // in an element name, so it does not clash with a real element.
        if (name == QLatin1String("last-client-bild"))
            out.insert(QStringLiteral("last-client-bild/@url"),
                       reader.attributes().value(QStringLiteral("url")).toString());
        out.insert(name, reader.readElementText());
    }
    if (reader.hasError())
        out.insert(QStringLiteral("error"), reader.errorString());
    return out;
}

// Makes a book with no text set. The size of 300 is the lower bound that
// book_archiveWithTheAskedName() expects of the text the server generates for such a book.
TestBook book(qint32 id, qint64 time, const QString &author = QStringLiteral("Автор"),
              const QString &title = QStringLiteral("Книга"))
{
    TestBook b;
    b.id = id;
    b.time = time;
    b.author = author;
    b.title = title;
    b.size = 300;
    return b;
}

QList<TestBook> sevenBooks()
{
    // Out of order on purpose; times 100 and 300 shared by two books each.
    return {book(7, 300), book(2, 100), book(5, 200), book(1, 100), book(9, 50), book(3, 300), book(4, 400)};
}

QString configUrl(const BookServer &s)
{
    return s.baseUrl()
            + QStringLiteral(
                    "client-config.xml?tm=45292,5&installID=0123456789ABCDEF0123456789ABCDEF&bild=26");
}

QString bookUrl(const BookServer &s, int id, const QString &name = QStringLiteral("doradozuduzoAB.tmp"))
{
    // The name is inserted last, so a percent sign in it is not taken for a place marker.
    return s.baseUrl() + QStringLiteral("book.rar?id=%1&name=%2").arg(id).arg(name);
}

} // namespace

class TestBookServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // libarchive uses the C library's locale when it converts entry names to wide characters,
        // and readRar() reads the names in that form. The tests have Cyrillic names, which the
        // plain "C" locale may not be able to carry.
        std::setlocale(LC_ALL, "");
        // A failure in initTestCase() makes Qt Test skip the remaining tests, so a missing
        // variable is reported once instead of by each of them.
        QVERIFY2(!qEnvironmentVariableIsEmpty("DZ_BOOKSERVER"),
                 "run through ctest: DZ_BOOKSERVER names the server");
    }

    void configDocument_defaults()
    {
        // Started without options, so the values below are the server's defaults. Its own address
        // is already filled in, while the placeholders in braces must reach the client untouched.
        BookServer server(sevenBooks());
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        const Reply r = get(configUrl(server));
        QCOMPARE(r.status, 200);
        QVERIFY(r.body.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        const auto config = parseConfig(r.body);
        QVERIFY2(!config.contains(QStringLiteral("error")),
                 qPrintable(config.value(QStringLiteral("error"))));
        const QString host = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
        QCOMPARE(config.value(QStringLiteral("client-bild-required")), QStringLiteral("26"));
        QCOMPARE(config.value(QStringLiteral("last-client-bild")), QStringLiteral("26"));
        QVERIFY(config.value(QStringLiteral("last-client-bild/@url")).startsWith(host + QLatin1Char('/')));
        QCOMPARE(config.value(QStringLiteral("incremental-update-url")),
                 host
                         + QStringLiteral("/update.xml?since={LAST_UPDATE_UNIXTIME}&r={NO_CACHE_RANDOM_VALUE}"
                                          "&id={INSTALL_ID}&b={BILD}"));
        QCOMPARE(config.value(QStringLiteral("get-book-url")),
                 host
                         + QStringLiteral("/book.rar?id={BOOK_ID}&name={FILE_NAME}&r={NO_CACHE_RANDOM_VALUE}"
                                          "&id2={INSTALL_ID}&b={BILD}"));
    }

    // The same values set on the command line and through /_ctl/set.
    void configDocument_settings_data()
    {
        QTest::addColumn<bool>("atRunTime");
        QTest::newRow("command line") << false;
        QTest::newRow("control request") << true;
    }

    void configDocument_settings()
    {
        QFETCH(bool, atRunTime);
        // The values carry characters that are special in a URL or in XML: &, <, quotes and >.
        // They must survive the control request's encoding and the escaping in the document.
        // {HOST} is replaced by the server, as the comparisons below show, and the other
        // placeholders are left for the client.
        const QList<QPair<QString, QString>> values = {
                {QStringLiteral("bild-required"), QStringLiteral("27")},
                {QStringLiteral("last-bild"), QStringLiteral("30")},
                {QStringLiteral("last-bild-url"), QStringLiteral("http://example.invalid/new?a=1&b=2")},
                {QStringLiteral("update-url"),
                 QStringLiteral("{HOST}/update.xml?since={LAST_UPDATE_UNIXTIME}")},
                {QStringLiteral("book-url"),
                 QStringLiteral("{HOST}/book.rar?id={BOOK_ID}&name={FILE_NAME}&x=<'\">")},
        };
        QStringList args;
        if (!atRunTime) {
            // Each pair becomes two arguments, for example "--bild-required" and "27"; the keys
            // are the same ones that set() takes at run time.
            for (const auto &[key, value] : values)
                args << QStringLiteral("--") + key << value;
        }
        BookServer server(sevenBooks(), args);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        if (atRunTime) {
            for (const auto &[key, value] : values)
                QVERIFY(server.set(key, value));
        }
        const auto config = parseConfig(get(configUrl(server)).body);
        const QString host = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
        QCOMPARE(config.value(QStringLiteral("client-bild-required")), QStringLiteral("27"));
        QCOMPARE(config.value(QStringLiteral("last-client-bild")), QStringLiteral("30"));
        QCOMPARE(config.value(QStringLiteral("last-client-bild/@url")),
                 QStringLiteral("http://example.invalid/new?a=1&b=2"));
        QCOMPARE(config.value(QStringLiteral("incremental-update-url")),
                 host + QStringLiteral("/update.xml?since={LAST_UPDATE_UNIXTIME}"));
        QCOMPARE(config.value(QStringLiteral("get-book-url")),
                 host + QStringLiteral("/book.rar?id={BOOK_ID}&name={FILE_NAME}&x=<'\">"));
    }

    void badSettingsAndFaults_areRefused()
    {
        BookServer server(sevenBooks());
        QVERIFY(server.isRunning());
        QVERIFY(!server.set(QStringLiteral("no-such-key"), QStringLiteral("1")));
        QVERIFY(!server.set(QStringLiteral("portion-size"), QStringLiteral("0")));
        QVERIFY(!server.set(QStringLiteral("bild-required"), QStringLiteral("x")));
        QVERIFY(!server.setFault(QStringLiteral("book"), QStringLiteral("explode")));
        QVERIFY(!server.setFault(QStringLiteral("nowhere"), QStringLiteral("close")));
        QVERIFY(!server.setFault(QStringLiteral("book"), QStringLiteral("status"), -1,
                                 QStringLiteral("abc")));
        QVERIFY(!server.setFault(QStringLiteral("book"), QStringLiteral("gzip"), -1, QStringLiteral("0")));
        QCOMPARE(get(configUrl(server)).status, 200);

        BookServer badStart(sevenBooks(), {QStringLiteral("--fault"), QStringLiteral("book:explode")});
        QVERIFY(!badStart.isRunning());
    }

    void requestLog()
    {
        // The process ID keeps test runs going on at the same time from sharing a log file; a
        // leftover file with the same name is removed before the server opens it.
        const QString logFile = QDir::temp().filePath(
                QStringLiteral("dz-bookserver-%1.log").arg(QCoreApplication::applicationPid()));
        QFile::remove(logFile);
        BookServer server(sevenBooks(), {QStringLiteral("--log"), logFile});
        QVERIFY(server.isRunning());
        // The percent-encoded braces and the unknown page are there on purpose: the log must hold
        // each target as it was sent, undecoded, even when the answer is an error.
        const QStringList targets = {
                QStringLiteral("/client-config.xml?tm=45292,5&installID=ABC&bild=26"),
                QStringLiteral("/update.xml?since=0&r=1&id=ABC&b=26&unknown=%7BLAST_UPDATE_UNIXTIME%7D"),
                QStringLiteral("/book.rar?id=2&name=doradozuduzo01.tmp"),
                QStringLiteral("/nowhere?x=1"),
        };
        // rawGet() sends the target without QUrl touching it and waits for the answer, so the
        // requests reach the log one by one in this order.
        for (const QString &t : targets)
            QVERIFY(!rawGet(server.port(), t.toUtf8()).isEmpty());
        QVERIFY(server.setFault(QStringLiteral("book"), QStringLiteral("close"))); // not logged

        QStringList expected;
        for (const QString &t : targets)
            expected << QStringLiteral("GET ") + t;
        QCOMPARE(server.requestLog(), expected);

        QFile file(logFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QStringList lines =
                QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), targets.size());
        for (int i = 0; i < lines.size(); ++i) {
            // A line in the file is a time, a space and then the same text that requestLog()
            // returns. Section 0 is the time; everything from section 1 on, such as "GET
            // /nowhere?x=1", is compared as one piece, spaces included.
            const QString time = lines.at(i).section(QLatin1Char(' '), 0, 0);
            QVERIFY2(QDateTime::fromString(time, Qt::ISODateWithMs).isValid(), qPrintable(lines.at(i)));
            QCOMPARE(lines.at(i).section(QLatin1Char(' '), 1), expected.at(i));
        }
        file.close();
        QFile::remove(logFile);

        QVERIFY(server.clearLog());
        QVERIFY(server.requestLog().isEmpty());
    }

    // Portions follow the chain of NEXT from the first URL; each list is the IDs of one portion.
    void portionsChained_data()
    {
        QTest::addColumn<int>("portionSize");
        QTest::addColumn<QString>("since");
        QTest::addColumn<QList<QList<int>>>("portions");
        // Order by (time, ID): 9@50, 1@100, 2@100, 5@200, 3@300, 7@300, 4@400.
        QTest::newRow("size 3 from 0")
                << 3 << QStringLiteral("0") << QList<QList<int>>{{9, 1, 2}, {5, 3, 7}, {4}};
        // A book whose time equals since is left out: 1 and 2 at time 100 are gone and the list
        // starts with 5 at time 200.
        QTest::newRow("size 3 from 100") << 3 << QStringLiteral("100") << QList<QList<int>>{{5, 3, 7}, {4}};
        QTest::newRow("ties split across portions")
                << 2 << QStringLiteral("50") << QList<QList<int>>{{1, 2}, {5, 3}, {7, 4}};
        // Seven books in a portion of seven must come without NEXT. If the server offered a
        // further, empty portion, the result would have a second list and the comparison would
        // fail.
        QTest::newRow("exactly one portion")
                << 7 << QStringLiteral("0") << QList<QList<int>>{{9, 1, 2, 5, 3, 7, 4}};
        QTest::newRow("larger than the library")
                << 1000 << QStringLiteral("0") << QList<QList<int>>{{9, 1, 2, 5, 3, 7, 4}};
        // An update with nothing in it is still one answer, so one empty list is expected and not
        // an empty chain.
        QTest::newRow("nothing newer") << 3 << QStringLiteral("400") << QList<QList<int>>{{}};
        // A null string makes the test leave the parameter out of the URL; the server then starts
        // from the oldest book, as it does with 0.
        QTest::newRow("without since") << 4 << QString() << QList<QList<int>>{{9, 1, 2, 5}, {3, 7, 4}};
    }

    void portionsChained()
    {
        QFETCH(int, portionSize);
        QFETCH(QString, since);
        QFETCH(QList<QList<int>>, portions);
        BookServer server(sevenBooks(), {QStringLiteral("--portion-size"), QString::number(portionSize)});
        QVERIFY(server.isRunning());

        QString url = server.baseUrl() + QStringLiteral("update.xml?r=45292,5&id=ABC&b=26");
        if (!since.isNull())
            url += QStringLiteral("&since=") + since;
        QList<QList<int>> got;
        // The limit ends a chain that keeps offering NEXT, for example one whose cursor does not
        // advance. The longest chain expected here has three portions, so reaching 20 makes the
        // comparison below fail instead of hanging the test.
        for (int guard = 0; guard < 20; ++guard) {
            const Reply r = get(url);
            QCOMPARE(r.status, 200);
            const Portion p = parsePortion(r.body);
            QVERIFY(p.wellFormed);
            QList<int> ids;
            for (const Record &rec : p.records)
                ids << rec.attributes.value(QStringLiteral("N")).toInt();
            got << ids;
            if (!p.next)
                break;
            QVERIFY(!p.next->isEmpty());
            // NEXT is used exactly as received. In the row with since 50 and size 2, books 3 and 7
            // share time 300 but fall into different portions, so the position it carries has to
            // tell books of equal time apart.
            url = *p.next;
        }
        QCOMPARE(got, portions);
    }

    void portionRecords_escapedAndAbsent()
    {
        TestBook tricky;
        tricky.id = 11;
        // An XML parser turns a raw tab or line break inside an attribute into a space, so these
        // characters come back intact only if the server writes them as references.
        tricky.author = QStringLiteral("O'Брайен \"Кот\" & <Ко> \t1\n2\r3\x01!");
        // A title without a value and a series with an empty one must stay distinct: the first
        // leaves the T attribute out, the second writes S with nothing in it.
        tricky.title = std::nullopt;
        tricky.series = QString();
        tricky.number = 4;
        tricky.time = 1700000000;
        tricky.size = 12345;
        TestBook plain =
                book(12, 1700000001, QStringLiteral("Чехов Антон Павлович"), QStringLiteral("Палата № 6"));
        plain.author = std::nullopt;
        // The backslash followed by N is part of the text here and must come back as those two
        // characters.
        plain.series = QStringLiteral("Серия\\N");
        BookServer server({tricky, plain});
        QVERIFY(server.isRunning());

        const Reply r = get(server.baseUrl() + QStringLiteral("update.xml?since=0"));
        QVERIFY(r.body.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"));
        const Portion p = parsePortion(r.body);
        QVERIFY(p.wellFormed);
        QCOMPARE(p.records.size(), 2);
        // The order is known from the times: this book is one second older than the plain one, so
        // it comes first.
        const auto &a = p.records.at(0).attributes;
        // Tab, LF and CR survive as character references; U+0001 cannot be in XML 1.0 and is dropped.
        QCOMPARE(a.value(QStringLiteral("A")), QStringLiteral("O'Брайен \"Кот\" & <Ко> \t1\n2\r3!"));
        QVERIFY(!a.contains(QStringLiteral("T")));
        QVERIFY(a.contains(QStringLiteral("S")));
        QCOMPARE(a.value(QStringLiteral("S")), QString());
        QCOMPARE(a.value(QStringLiteral("P")), QStringLiteral("4"));
        QCOMPARE(a.value(QStringLiteral("D")), QStringLiteral("1700000000"));
        QCOMPARE(a.value(QStringLiteral("Z")), QStringLiteral("12345"));
        const auto &b = p.records.at(1).attributes;
        QVERIFY(!b.contains(QStringLiteral("A")));
        QCOMPARE(b.value(QStringLiteral("T")), QStringLiteral("Палата № 6"));
        QCOMPARE(b.value(QStringLiteral("S")), QStringLiteral("Серия\\N"));
    }

    // The client fills in only the common placeholders of NEXT, so the next request may carry
    // a literal "{LAST_UPDATE_UNIXTIME}" and parameters the server does not know.
    void nextTemplate_keepsClientPlaceholders()
    {
        BookServer server(
                sevenBooks(),
                {QStringLiteral("--portion-size"), QStringLiteral("4"), QStringLiteral("--next-url"),
                 QStringLiteral(
                         "{HOST}/update.xml?cursor={CURSOR}&id={INSTALL_ID}&last={LAST_UPDATE_UNIXTIME}")});
        QVERIFY(server.isRunning());
        const Portion first = parsePortion(get(server.baseUrl() + QStringLiteral("update.xml?since=0")).body);
        QVERIFY(first.next);
        // {HOST} and {CURSOR} are filled in by the server; the end of the address must still hold
        // the other two placeholders, which are the client's to fill.
        QVERIFY(first.next->startsWith(
                QStringLiteral("http://127.0.0.1:%1/update.xml?cursor=").arg(server.port())));
        QVERIFY(first.next->endsWith(QStringLiteral("&id={INSTALL_ID}&last={LAST_UPDATE_UNIXTIME}")));

        // Plays the client's part but replaces one placeholder and leaves {LAST_UPDATE_UNIXTIME}
        // as it stands. The server must ignore it and find its position by the cursor alone.
        QString next = *first.next;
        next.replace(QStringLiteral("{INSTALL_ID}"), QStringLiteral("0123456789ABCDEF0123456789ABCDEF"));
        const Portion second = parsePortion(get(next).body);
        QVERIFY(second.wellFormed);
        // With portions of 4 the first answer holds 9, 1, 2 and 5, so 3, 7 and 4 are left: three
        // records that start with 3 and have no further NEXT.
        QCOMPARE(second.records.size(), 3);
        QCOMPARE(second.records.at(0).attributes.value(QStringLiteral("N")), QStringLiteral("3"));
        QVERIFY(!second.next);
        const QStringList log = server.requestLog();
        QVERIFY(log.last().contains(QLatin1String("id=0123456789ABCDEF0123456789ABCDEF")));
    }

    void updateBadPosition_is400()
    {
        BookServer server(sevenBooks());
        QVERIFY(server.isRunning());
        // A position that cannot be read is an error and not a fresh start, which would send the
        // client the whole library again. The bare 12 shows that a cursor has a form of its own
        // and is not just a number.
        QCOMPARE(get(server.baseUrl() + QStringLiteral("update.xml?since=yesterday")).status, 400);
        QCOMPARE(get(server.baseUrl() + QStringLiteral("update.xml?cursor=12")).status, 400);
    }

    void book_archiveWithTheAskedName()
    {
        TestBook withText = book(21, 10, QStringLiteral("Гоголь"), QStringLiteral("Нос"));
        // The length of -1 makes QByteArray take the literal up to its terminating zero.
        withText.text = QByteArray("Марта 25 числа случилось в Петербурге\r\n", -1);
        TestBook generated = book(22, 11, QStringLiteral("Пушкин"), QStringLiteral("Метель"));
        BookServer server({withText, generated});
        QVERIFY(server.isRunning());

        const QString name = QStringLiteral("doradozuduzo0123456789ABCDEF0123456789ABCDEF.tmp");
        const QByteArray raw =
                rawGet(server.port(), bookUrl(server, 21, name).mid(server.baseUrl().size() - 1).toUtf8());
        const int headEnd = raw.indexOf("\r\n\r\n");
        QVERIFY(raw.startsWith("HTTP/1.1 200 OK\r\n"));
        // The head is cut just before the blank line and so has no line break at its end. The
        // check below, which wants one after the length, therefore also needs another header to
        // follow Content-Length.
        const QByteArray head = raw.left(headEnd);
        const QByteArray body = raw.mid(headEnd + 4);
        QVERIFY2(head.contains("\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n"),
                 head.constData());
        const auto entries = readRar(body);
        QVERIFY(entries);
        QCOMPARE(entries->size(), 1);
        QCOMPARE(entries->at(0).name, name);
        QCOMPARE(entries->at(0).data, *withText.text);

        // Here the name has letters outside ASCII, which travel percent-encoded in the URL and
        // must come out decoded as the entry's name. The book has no text of its own, so the
        // server makes one that mentions the title and is at least as long as the book's size.
        const auto made = readRar(get(bookUrl(server, 22, QStringLiteral("Кириллица.txt"))).body);
        QVERIFY(made);
        QCOMPARE(made->size(), 1);
        QCOMPARE(made->at(0).name, QStringLiteral("Кириллица.txt"));
        QVERIFY(QString::fromUtf8(made->at(0).data).contains(QStringLiteral("Метель")));
        QVERIFY(made->at(0).data.size() >= 300);
    }

    void book_errors_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("status");
        // A well-formed request for something that does not exist gets 404, and one that lacks a
        // parameter gets 400. The row without a name asks for book 21, which does exist, so the
        // missing name alone decides the answer.
        QTest::newRow("unknown book") << QStringLiteral("book.rar?id=999&name=x.tmp") << 404;
        QTest::newRow("no name") << QStringLiteral("book.rar?id=21") << 400;
        QTest::newRow("no id") << QStringLiteral("book.rar?name=x.tmp") << 400;
        QTest::newRow("unknown page") << QStringLiteral("books.rar?id=21&name=x.tmp") << 404;
    }

    void book_errors()
    {
        QFETCH(QString, query);
        QFETCH(int, status);
        BookServer server({book(21, 10)});
        QVERIFY(server.isRunning());
        QCOMPARE(get(server.baseUrl() + query).status, status);
    }

    // status S for the next K requests of an endpoint (or of all of them), then normal answers.
    void faultStatus_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reason");
        // The value is a status code, optionally followed by a space and a reason phrase. With
        // "503 Busy now" the phrase is sent as given; with a bare "500" the server adds the
        // standard one.
        QTest::newRow("config 500") << QStringLiteral("config") << QStringLiteral("500") << 500
                                    << QByteArray("Internal Server Error");
        QTest::newRow("update 503 with reason") << QStringLiteral("update") << QStringLiteral("503 Busy now")
                                                << 503 << QByteArray("Busy now");
        QTest::newRow("book 400") << QStringLiteral("book") << QStringLiteral("400") << 400
                                  << QByteArray("Bad Request");
        QTest::newRow("every endpoint 404")
                << QStringLiteral("*") << QStringLiteral("404") << 404 << QByteArray("Not Found");
    }

    void faultStatus()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, value);
        QFETCH(int, status);
        QFETCH(QByteArray, reason);
        BookServer server({book(21, 10)});
        QVERIFY(server.isRunning());
        const QMap<QString, QString> urls = {
                {QStringLiteral("config"), configUrl(server)},
                {QStringLiteral("update"), server.baseUrl() + QStringLiteral("update.xml?since=0")},
                {QStringLiteral("book"), bookUrl(server, 21)}};
        // A fault set for all endpoints is tried out on the book request.
        const QString target = endpoint == QLatin1String("*") ? QStringLiteral("book") : endpoint;
        QVERIFY(server.setFault(endpoint, QStringLiteral("status"), 3, value));
        // For a named endpoint, another one is asked between the faulty answers. It must work
        // normally, and it must not use up the count either: the three faults still have to fall
        // on the three requests to the target.
        for (int i = 0; i < 3; ++i) {
            const Reply r = get(urls.value(target));
            QCOMPARE(r.status, status);
            QCOMPARE(r.reason, reason);
            // Other endpoints go on normally (unless the fault is for all).
            if (endpoint != QLatin1String("*")) {
                const QString other = endpoint == QLatin1String("config") ? QStringLiteral("update")
                                                                          : QStringLiteral("config");
                QCOMPARE(get(urls.value(other)).status, 200);
            }
        }
        // The fourth request finds the count used up, and the fifth confirms that the fault stays
        // off.
        QCOMPARE(get(urls.value(target)).status, 200);
        QCOMPARE(get(urls.value(target)).status, 200);
    }

    void faultUntilCleared_andEndpointBeforeAll()
    {
        BookServer server({book(21, 10)});
        QVERIFY(server.isRunning());
        // A count of -1 keeps a fault on until it is cleared. Both faults apply to the
        // configuration request, and the one set for the endpoint itself must win: 500 there, 502
        // for the book.
        QVERIFY(server.setFault(QStringLiteral("*"), QStringLiteral("status"), -1, QStringLiteral("502")));
        QVERIFY(server.setFault(QStringLiteral("config"), QStringLiteral("status"), -1,
                                QStringLiteral("500")));
        for (int i = 0; i < 5; ++i) {
            QCOMPARE(get(configUrl(server)).status, 500);
            QCOMPARE(get(bookUrl(server, 21)).status, 502);
        }
        QVERIFY(server.clearFaults());
        QCOMPARE(get(configUrl(server)).status, 200);
        QCOMPARE(get(bookUrl(server, 21)).status, 200);
    }

    void faultFromCommandLine()
    {
        // On the command line the parts are endpoint, fault, value and count, divided by colons,
        // so "book:status:500:2" spoils two requests. The option may be repeated, and the faults
        // then hold side by side.
        BookServer server({book(21, 10)},
                          {QStringLiteral("--fault"), QStringLiteral("book:status:500:2"),
                           QStringLiteral("--fault"), QStringLiteral("config:badxml")});
        QVERIFY(server.isRunning());
        QCOMPARE(get(bookUrl(server, 21)).status, 500);
        QCOMPARE(get(bookUrl(server, 21)).status, 500);
        QCOMPARE(get(bookUrl(server, 21)).status, 200);
        // parseConfig() sets this key when reading fails after the root has opened, so the broken
        // document must get at least that far.
        QVERIFY(parseConfig(get(configUrl(server)).body).contains(QStringLiteral("error")));
    }

    void faultClose_noAnswer()
    {
        BookServer server({book(21, 10)});
        QVERIFY(server.isRunning());
        // A count of 1 can be checked with rawGet(), which sends a single request: the first call
        // uses up the fault and the second gets a normal answer. The network manager's own resend
        // would use it up unseen, so for that case the fault is set again without a count.
        QVERIFY(server.setFault(QStringLiteral("update"), QStringLiteral("close"), 1));
        QCOMPARE(rawGet(server.port(), "/update.xml?since=0"), QByteArray());
        QCOMPARE(rawGet(server.port(), "/update.xml?since=0").left(15), QByteArray("HTTP/1.1 200 OK"));
        // The network manager resends once on a connection closed without an answer.
        QVERIFY(server.setFault(QStringLiteral("update"), QStringLiteral("close")));
        const Reply r = get(server.baseUrl() + QStringLiteral("update.xml?since=0"));
        QCOMPARE(r.status, 0);
        QVERIFY(r.error != QNetworkReply::NoError);
        QVERIFY(server.clearFaults());
        QCOMPARE(get(server.baseUrl() + QStringLiteral("update.xml?since=0")).status, 200);
    }

    void faultNotArchive()
    {
        BookServer server({book(21, 10)});
        QVERIFY(server.isRunning());
        // The status stays 200, so a client cannot tell from it that the book is missing; the
        // content type and the body are what give the page away.
        QVERIFY(server.setFault(QStringLiteral("book"), QStringLiteral("notarchive"), 1));
        const Reply r = get(bookUrl(server, 21));
        QCOMPARE(r.status, 200);
        QVERIFY(r.contentType.startsWith("text/html"));
        QVERIFY(r.body.contains("<html>"));
        QVERIFY(!readRar(r.body));
        QVERIFY(readRar(get(bookUrl(server, 21)).body));
    }

    // The head announces the whole body, fewer bytes follow, then the connection closes.
    void faultTruncate_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("kept"); // -1 = half
        // A null value stands for a fault set without one, where the server picks the length
        // itself.
        QTest::newRow("half by default") << QString() << -1;
        QTest::newRow("first 10 bytes") << QStringLiteral("10") << 10;
        QTest::newRow("nothing of the body") << QStringLiteral("0") << 0;
    }

    void faultTruncate()
    {
        QFETCH(QString, value);
        QFETCH(int, kept);
        BookServer server({book(21, 10)});
        QVERIFY(server.isRunning());
        const QByteArray target = "/book.rar?id=21&name=x.tmp";
        const QByteArray whole = rawGet(server.port(), target);
        // The body starts 4 bytes after the place where the blank line begins. For an answer of
        // 400 bytes with that place at 96, the body is 400 - 100 = 300 bytes, and the default cut
        // keeps 150 of them.
        const qsizetype fullBody = whole.size() - (whole.indexOf("\r\n\r\n") + 4);

        QVERIFY(server.setFault(QStringLiteral("book"), QStringLiteral("truncate"), 1, value));
        const QByteArray cut = rawGet(server.port(), target);
        const int headEnd = cut.indexOf("\r\n\r\n");
        QVERIFY(cut.startsWith("HTTP/1.1 200 OK"));
        QVERIFY(cut.left(headEnd).contains("Content-Length: " + QByteArray::number(fullBody)));
        QCOMPARE(cut.size() - (headEnd + 4), kept < 0 ? fullBody / 2 : kept);
        // What did arrive must be the beginning of the full body. The full answer was fetched by
        // an earlier request, so this also relies on the server building the same archive for the
        // same request.
        QCOMPARE(cut.mid(headEnd + 4),
                 whole.mid(whole.indexOf("\r\n\r\n") + 4).left(cut.size() - (headEnd + 4)));

        // The raw request has used up the single fault, so it is set once more for the network
        // manager.
        QVERIFY(server.setFault(QStringLiteral("book"), QStringLiteral("truncate"), 1, value));
        const Reply r = get(server.baseUrl() + QString::fromUtf8(target.mid(1)));
        QVERIFY(r.error != QNetworkReply::NoError); // the client sees the body cut short
    }

    void faultWrongName_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("entryName");
        // Without a value the entry gets a name made from the book's ID, here 21, and not the one
        // asked for.
        QTest::newRow("default name") << QString() << QStringLiteral("book21.txt");
        QTest::newRow("given name") << QStringLiteral("Другое имя.txt") << QStringLiteral("Другое имя.txt");
    }

    void faultWrongName()
    {
        QFETCH(QString, value);
        QFETCH(QString, entryName);
        BookServer server({book(21, 10)});
        QVERIFY(server.isRunning());
        QVERIFY(server.setFault(QStringLiteral("book"), QStringLiteral("wrongname"), 1, value));
        const auto entries = readRar(get(bookUrl(server, 21, QStringLiteral("asked.tmp"))).body);
        QVERIFY(entries);
        QCOMPARE(entries->size(), 1);
        QCOMPARE(entries->at(0).name, entryName);
        // The fault was set for one answer, so the next archive carries the asked name again.
        QCOMPARE(readRar(get(bookUrl(server, 21, QStringLiteral("asked.tmp"))).body)->at(0).name,
                 QStringLiteral("asked.tmp"));
    }

    void faultBadXml_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("config") << QStringLiteral("config");
        QTest::newRow("update") << QStringLiteral("update");
    }

    void faultBadXml()
    {
        QFETCH(QString, endpoint);
        BookServer server(sevenBooks());
        QVERIFY(server.isRunning());
        const QString url = endpoint == QLatin1String("config")
                ? configUrl(server)
                : server.baseUrl() + QStringLiteral("update.xml?since=0");
        QVERIFY(server.setFault(endpoint, QStringLiteral("badxml"), 1));
        const Reply bad = get(url);
        QCOMPARE(bad.status, 200);
        // parsePortion() serves for both documents, since a root element and the absence of XML
        // errors are all that is looked at here.
        QVERIFY(!parsePortion(bad.body).wellFormed);
        QVERIFY(parsePortion(get(url).body).wellFormed);
    }

    void faultGzip_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("expanded");
        QTest::newRow("config, 64 MiB by default") << QStringLiteral("config") << QString() << (64ll << 20);
        QTest::newRow("update, 3 MiB") << QStringLiteral("update") << QStringLiteral("3") << (3ll << 20);
        QTest::newRow("book, 12 MiB") << QStringLiteral("book") << QStringLiteral("12") << (12ll << 20);
    }

    // A few kilobytes on the wire, marked as gzip, that unpack into the normal answer followed by
    // spaces up to the size asked for.
    void faultGzip()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, value);
        QFETCH(qint64, expanded);
        BookServer server(sevenBooks());
        QVERIFY(server.isRunning());
        const QByteArray target = endpoint == QLatin1String("config") ? QByteArray("/client-config.xml")
                : endpoint == QLatin1String("update")                 ? QByteArray("/update.xml?since=0")
                                                      : QByteArray("/book.rar?id=7&name=x.tmp");
        const auto bodyOf = [](const QByteArray &answer) {
            return answer.mid(answer.indexOf("\r\n\r\n") + 4);
        };
        const QByteArray normal = bodyOf(rawGet(server.port(), target));
        QVERIFY(!normal.isEmpty());

        QVERIFY(server.setFault(endpoint, QStringLiteral("gzip"), 1, value));
        const QByteArray answer = rawGet(server.port(), target);
        const int headEnd = answer.indexOf("\r\n\r\n");
        const QByteArray head = answer.left(headEnd);
        const QByteArray packed = answer.mid(headEnd + 4);
        QVERIFY(head.startsWith("HTTP/1.1 200 OK"));
        QVERIFY(head.contains("\r\nContent-Encoding: gzip"));
        QVERIFY(head.contains("\r\nContent-Length: " + QByteArray::number(packed.size())));
        QVERIFY2(packed.size() * 500 < expanded, QByteArray::number(packed.size()).constData());
        const QByteArray unpacked = gunzip(packed);
        QCOMPARE(unpacked.size(), expanded);
        QVERIFY(unpacked.startsWith(normal));
        QCOMPARE(unpacked.count(' ') - normal.count(' '), expanded - normal.size());
        // Once: the next answer is plain again.
        QCOMPARE(bodyOf(rawGet(server.port(), target)), normal);
    }

    // A delayed answer holds back only its own connection.
    void faultDelay_otherConnectionsServed()
    {
        BookServer server({book(21, 10)});
        QVERIFY(server.isRunning());
        QVERIFY(server.setFault(QStringLiteral("book"), QStringLiteral("delay"), 1, QStringLiteral("1500")));
        QElapsedTimer clock;
        clock.start();
        QList<int> order;
        const QList<Reply> replies = getAll({bookUrl(server, 21), configUrl(server)}, &order);
        // The book is requested first, at index 0, yet the configuration at index 1 must finish
        // first. A server that handled its connections one after another would give 0, 1.
        QCOMPARE(order, (QList<int>{1, 0}));
        // The clock starts before the requests are sent, so the measured time cannot be shorter
        // than the delay; there is no upper limit, because a slow machine may take longer.
        QVERIFY(clock.elapsed() >= 1500);
        QCOMPARE(replies.at(0).status, 200);
        QVERIFY(readRar(replies.at(0).body));
        QCOMPARE(replies.at(1).status, 200);
    }

    // The archive carries further entries after the book's: numbered ones, or the names given.
    void faultExtra_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("names");
        // A number asks for that many entries named extra1.txt and so on; other text is a list of
        // names divided by "|". The brackets and dots in the second row must be kept as they are.
        QTest::newRow("count") << QStringLiteral("3")
                               << QStringList{"asked.tmp", "extra1.txt", "extra2.txt", "extra3.txt"};
        QTest::newRow("names") << QStringLiteral("Чужая.[2].txt|b.txt")
                               << QStringList{"asked.tmp", "Чужая.[2].txt", "b.txt"};
    }

    void faultExtra()
    {
        QFETCH(QString, value);
        QFETCH(QStringList, names);
        BookServer server({book(21, 10)});
        QVERIFY(server.isRunning());
        QVERIFY(server.setFault(QStringLiteral("book"), QStringLiteral("extra"), 1, value));
        const auto entries = readRar(get(bookUrl(server, 21, QStringLiteral("asked.tmp"))).body);
        QVERIFY(entries);
        QStringList got;
        for (const Entry &e : *entries)
            got << e.name;
        // The order counts as well as the names: the book's own entry must come first, and the
        // extra ones follow in the order they were given.
        QCOMPARE(got, names);
        QVERIFY(!entries->at(0).data.isEmpty());
        QCOMPARE(readRar(get(bookUrl(server, 21, QStringLiteral("asked.tmp"))).body)->size(), 1);
    }

    // A silent answer never comes, and the connection stays open; a dripped one comes whole, the
    // head at once and the body a byte per interval.
    void faultSilentAndDrip()
    {
        BookServer server({book(21, 10)});
        QVERIFY(server.isRunning());
        const QByteArray target = "/update.xml?since=0";
        const QByteArray whole = rawGet(server.port(), target);

        QVERIFY(server.setFault(QStringLiteral("update"), QStringLiteral("silent"), 1));
        // This socket stays open to the end of the test, so the requests after it also show that
        // an unanswered connection does not hold up the others.
        QTcpSocket socket;
        socket.connectToHost(QStringLiteral("127.0.0.1"), server.port());
        QVERIFY(socket.waitForConnected(5000));
        socket.write("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QVERIFY(!socket.waitForReadyRead(1000));
        // waitForReadyRead() also returns false when the other side closes the connection, so the
        // state is what tells silence from a close.
        QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
        QCOMPARE(rawGet(server.port(), target), whole); // the next request is answered

        QVERIFY(server.setFault(QStringLiteral("update"), QStringLiteral("drip"), 1, QStringLiteral("5")));
        const qsizetype body = whole.size() - (whole.indexOf("\r\n\r\n") + 4);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(rawGet(server.port(), target), whole);
        // At 5 ms per byte a body of 200 bytes takes about 1000 ms, and 900 ms is enough to pass;
        // the tenth taken off allows for timers that fire a little early.
        QVERIFY2(clock.elapsed() >= body * 5 * 9 / 10, qPrintable(QString::number(clock.elapsed())));
    }

    void reload_rereadsTheLibrary()
    {
        BookServer server({book(21, 10)});
        QVERIFY(server.isRunning());
        QCOMPARE(get(bookUrl(server, 22)).status, 404);
        // Writes the new catalog over the one in use; the test asks for book 22 again after
        // reload() has made the server read it.
        QVERIFY(writeTestLibrary(server.libraryDir(), {book(21, 10), book(22, 20)}));
        QVERIFY(server.reload());
        QCOMPARE(get(bookUrl(server, 22)).status, 200);
        // Book 21 has exactly time 10 and is left out, so book 22 at time 20 is the single record.
        QCOMPARE(parsePortion(get(server.baseUrl() + QStringLiteral("update.xml?since=10")).body)
                         .records.size(),
                 1);

        // A broken catalog is refused and the one served so far stays.
        QFile tsv(server.libraryDir() + QStringLiteral("/catalog.tsv"));
        QVERIFY(tsv.open(QIODevice::WriteOnly | QIODevice::Truncate));
        tsv.write("not-a-number\tX\n");
        tsv.close();
        // The refusal must come before the old catalog is dropped, or the request below would no
        // longer find book 22.
        QVERIFY(!server.reload());
        QCOMPARE(get(bookUrl(server, 22)).status, 200);
    }

    void sigterm_stopsCleanly()
    {
        QTemporaryDir lib;
        QVERIFY(writeTestLibrary(lib.path(), {book(1, 1)}));
        QProcess p;
        // Port 0 lets the system choose a free port, which the server then reports in its first
        // line of output. The process is run directly here because the test needs its exit status.
        p.start(qEnvironmentVariable("DZ_BOOKSERVER"),
                {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--library"), lib.path()});
        QVERIFY(p.waitForReadyRead(10000));
        const QByteArray line = p.readLine();
        QVERIFY(line.startsWith("listening on 127.0.0.1:"));
        const quint16 port = quint16(line.mid(23).trimmed().toUInt());
        QVERIFY(port != 0);
        QVERIFY(!rawGet(port, "/client-config.xml").isEmpty());
        p.terminate();
        QVERIFY(p.waitForFinished(10000));
        // On Unix terminate() sends SIGTERM. A process that the signal itself killed would be
        // reported as CrashExit, so a normal exit with code 0 shows that the server handled it and
        // ended by itself.
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    }

    void demoLibrary_deterministicAndServed()
    {
        // Made twice with one end moment, the files are the same; made without one, no record
        // lies past the moment it was written.
        QTemporaryDir a, b, c;
        // The end moment is given in UTC, so the time zone of the machine has no influence on it.
        const QString until =
                QString::number(QDateTime(QDate(2026, 6, 30), QTime(12, 0), Qt::UTC).toSecsSinceEpoch());
        for (const QString &dir : {a.path(), b.path()}) {
            QProcess p;
            p.start(qEnvironmentVariable("DZ_BOOKSERVER"),
                    {QStringLiteral("--make-demo"), dir, QStringLiteral("--demo-until"), until});
            QVERIFY(p.waitForFinished(30000));
            QCOMPARE(p.exitCode(), 0);
        }
        {
            QProcess p;
            p.start(qEnvironmentVariable("DZ_BOOKSERVER"), {QStringLiteral("--make-demo"), c.path()});
            QVERIFY(p.waitForFinished(30000));
            QCOMPARE(p.exitCode(), 0);
        }
        // Taken after the program has ended, so a record dated at the very moment of writing still
        // lies within this limit.
        const qint64 written = QDateTime::currentSecsSinceEpoch();
        QFile fa(a.filePath(QStringLiteral("catalog.tsv"))), fb(b.filePath(QStringLiteral("catalog.tsv")));
        QVERIFY(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
        const QByteArray demo = fa.readAll();
        QCOMPARE(demo, fb.readAll());
        const QString text = QString::fromUtf8(demo);
        QVERIFY(text.contains(QStringLiteral("\tДостоевский Фёдор Михайлович\tПреступление и наказание\t")));

        const qint64 from = QDateTime(QDate(2003, 1, 1), QTime(0, 0), Qt::UTC).toSecsSinceEpoch();
        // The upper bound is exclusive, and the added second lets a book dated exactly at the end
        // moment pass.
        const qint64 to = until.toLongLong() + 1;
        int books = 0;
        QSet<int> ids;
        for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            if (line.startsWith(QLatin1Char('#')))
                continue;
            const QStringList f = line.split(QLatin1Char('\t'));
            // A record has seven fields divided by tabs; the ID is field 0 and the time is field
            // 5. Lines starting with # are skipped above and not counted as books.
            QCOMPARE(f.size(), 7);
            ids.insert(f.at(0).toInt());
            const qint64 t = f.at(5).toLongLong();
            QVERIFY2(t >= from && t < to, qPrintable(line));
            ++books;
        }
        QVERIFY(books >= 2000);
        // The set drops repeated IDs, so equal sizes mean that no two books share one.
        QCOMPARE(ids.size(), books);

        QFile fc(c.filePath(QStringLiteral("catalog.tsv")));
        QVERIFY(fc.open(QIODevice::ReadOnly));
        qint64 newest = 0;
        for (const QByteArray &line : fc.readAll().split('\n')) {
            const QList<QByteArray> f = line.split('\t');
            // Splitting these bytes keeps the empty piece after the last line break; the field
            // count sorts it out along with the comment lines.
            if (!line.startsWith('#') && f.size() == 7)
                newest = qMax(newest, f.at(5).toLongLong());
        }
        // Starting from 0, the newest time can exceed the lower bound only if records were really
        // read, so an empty catalog does not pass.
        QVERIFY2(newest > from && newest <= written, qPrintable(QString::number(newest)));

        // The portion size must be larger than the demo library, because the test reads one
        // portion and expects every book in it. If the library grows beyond 5000 books, this
        // number has to grow too.
        BookServer server(a.path(), {QStringLiteral("--portion-size"), QStringLiteral("5000")});
        QVERIFY(server.isRunning());
        const Portion p = parsePortion(get(server.baseUrl() + QStringLiteral("update.xml?since=0")).body);
        QVERIFY(p.wellFormed);
        QCOMPARE(p.records.size(), books);
    }
};

// Needs no display, since it creates a QCoreApplication, which is enough for the event loops,
// sockets and processes used here. The .moc file is included because the Q_OBJECT class is defined
// in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBookServer)
#include "tst_bookserver.moc"
