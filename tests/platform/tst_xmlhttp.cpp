#include "bookserver.h"
#include "platform/httprequest.h"
#include "platform/transferlimits.h"
#include "platform/xmldocument.h"
#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QWidget>

using platform::HttpRequest;
using platform::XmlDocument;
using platform::XmlNode;

namespace {

// Counts what reaches it.
class Probe : public QWidget {
public:
    int keys = 0;
    int presses = 0;
    int paints = 0;

protected:
    void keyPressEvent(QKeyEvent *) override { ++keys; }
    void mousePressEvent(QMouseEvent *) override { ++presses; }
    void paintEvent(QPaintEvent *) override { ++paints; }
};

// A port on 127.0.0.1 that nobody listens on.
quint16 deadPort()
{
    // Listening without a port number makes the system choose a free one. The number has to be
    // read before close(), as a closed server reports port 0.
    QTcpServer s;
    if (!s.listen(QHostAddress::LocalHost))
        return 0;
    const quint16 port = s.serverPort();
    s.close();
    return port;
}

// The body exactly as it comes off the wire, read without Qt's HTTP client.
QByteArray rawBody(quint16 port, const QByteArray &pathAndQuery)
{
    // HTTP/1.0 with "Connection: close" makes the end of the connection the end of the body, so no
    // chunked coding has to be undone here. The result serves as the reference for the bytes
    // HttpRequest delivers.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return {};
    socket.write("GET " + pathAndQuery + " HTTP/1.0\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray all;
    while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(5000))
        all += socket.readAll();
    // Picks up bytes that were still buffered when the peer closed and ended the loop.
    all += socket.readAll();
    // The body starts after the blank line that ends the headers, 4 bytes past the match. An
    // answer without that line gives an empty array.
    const int headerEnd = all.indexOf("\r\n\r\n");
    return headerEnd < 0 ? QByteArray() : all.mid(headerEnd + 4);
}

struct Outcome {
    QList<int> states; // readyState at every readystatechange
    bool returned = false;
    int stateAfterLoad = -1;
};

} // namespace

// The XML document and the HTTP request against the local book server.
class TestXmlHttp : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void xmlLoad_outcomes_data();
    void xmlLoad_outcomes();
    void xmlLoad_absentAttributeIsNull();
    void xmlLoad_abortPending();
    void xmlLoad_silentServerTimesOut();
    void xmlLoad_blockingRepaintsButHoldsInput();
    void http_outcomes_data();
    void http_outcomes();
    void stalledTransfers_areGivenUp_data();
    void stalledTransfers_areGivenUp();
    void http_bodyOverTheLimit_isGivenUp_data();
    void http_bodyOverTheLimit_isGivenUp();
    void http_bodyIsUnchangedBytesWithProgress();
    void http_abortPending();
    void http_reopenResets();

private:
    void checkLog(const QString &url, bool once);
    // Owned here and kept for the whole run, so faults and log lines of one test would reach the
    // next without the clearing in init().
    std::unique_ptr<BookServer> m_server;
    QByteArray m_text;
};

void TestXmlHttp::initTestCase()
{
    // Bytes a careless client would translate: CR LF, NUL, a stray 0xFF, Cyrillic in UTF-8.
    m_text = QByteArray("Глава 1\r\nТекст\0\xff\n", 21) + QByteArray(3000, 'x');
    TestBook b1;
    b1.id = 7;
    b1.author = QStringLiteral("Толстой Лев");
    b1.title = QStringLiteral("Война & мир");
    b1.time = 1000;
    b1.text = m_text;
    // This book has no author on purpose: the server then leaves the attribute out, which the test
    // for absent attributes relies on.
    TestBook b2;
    b2.id = 8;
    b2.title = QStringLiteral("Без автора");
    b2.time = 2000;
    m_server = std::make_unique<BookServer>(QList<TestBook>{b1, b2});
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
}

void TestXmlHttp::init()
{
    QVERIFY(m_server->clearFaults());
    QVERIFY(m_server->clearLog());
    XmlDocument::setTimeoutMs(30000);
    platform::setMinimumTransferRate(1024, 30000);
}

// Compares each logged line with the URL as the test gave it, so a re-encoded or reordered query
// would show. With once set there must be exactly one request; otherwise repeats are accepted as
// long as they are the same. A failed check returns from this helper, not from the calling test,
// though the test is still marked as failed.
void TestXmlHttp::checkLog(const QString &url, bool once)
{
    const QStringList log = m_server->requestLog();
    QVERIFY(!log.isEmpty());
    if (once)
        QCOMPARE(log.size(), 1);
    for (const QString &line : log)
        QCOMPARE(line, QStringLiteral("GET /") + url);
}

void TestXmlHttp::xmlLoad_outcomes_data()
{
    QTest::addColumn<bool>("async");
    QTest::addColumn<QString>("fault"); // kind, or empty
    QTest::addColumn<QString>("faultValue");
    QTest::addColumn<QString>("url"); // relative to the server, or absolute
    QTest::addColumn<int>("errorCode");
    QTest::addColumn<QString>("reason"); // a fragment

    const QString config = QStringLiteral("client-config.xml?tm=1&installID=0123ABCD&bild=26");
    const QString dead = QStringLiteral("http://127.0.0.1:%1/client-config.xml").arg(deadPort());
    for (const bool async : {false, true}) {
        const QByteArray mode = async ? "async " : "sync ";
        QTest::newRow(mode + "ok") << async << QString() << QString() << config << 0 << QString();
        QTest::newRow(mode + "404") << async << "status"
                                    << "404 Not Found" << config << int(platform::XmlErrHttpStatus)
                                    << "Не найдено на сервере (HTTP 404)";
        QTest::newRow(mode + "500") << async << "status"
                                    << "500 Internal Server Error" << config
                                    << int(platform::XmlErrHttpStatus)
                                    << "Внутренняя ошибка сервера (HTTP 500)";
        QTest::newRow(mode + "503") << async << "status"
                                    << "503 Service Unavailable" << config << int(platform::XmlErrHttpStatus)
                                    << "Сервер временно недоступен (HTTP 503)";
        QTest::newRow(mode + "a status without a Russian text")
                << async << "status"
                << "418 I'm a teapot" << config << int(platform::XmlErrHttpStatus) << "HTTP 418 I'm a teapot";
        QTest::newRow(mode + "no such page") << async << QString() << QString() << "nothing.xml"
                                             << int(platform::XmlErrHttpStatus) << "(HTTP 404)";
        QTest::newRow(mode + "malformed")
                << async << "badxml" << QString() << config << int(platform::XmlErrParse) << "строка";
        QTest::newRow(mode + "cut off") << async << "truncate"
                                        << "40" << config << int(platform::XmlErrNetwork) << QString();
        QTest::newRow(mode + "closed unanswered")
                << async << "close" << QString() << config << int(platform::XmlErrNetwork) << QString();
        // Qt refuses to unpack it (its decompression safety check): no document, and not a
        // document cut short either.
        QTest::newRow(mode + "compressed, unpacks into 16 MiB")
                << async << "gzip"
                << "16" << config << int(platform::XmlErrNetwork)
                << QString::fromUtf8("Распаковка сжатого ответа сервера отклонена: ");
        QTest::newRow(mode + "refused") << async << QString() << QString() << dead
                                        << int(platform::XmlErrNetwork) << "Сервер отказал в соединении";
        QTest::newRow(mode + "malformed URL") << async << QString() << QString() << "http://[::1"
                                              << int(platform::XmlErrBadUrl) << "Неверный адрес";
        QTest::newRow(mode + "not a web URL") << async << QString() << QString() << "file:///etc/passwd"
                                              << int(platform::XmlErrBadUrl) << "file:///etc/passwd";
        QTest::newRow(mode + "redirected to a local file")
                << async << "redirect"
                << "file:///etc/passwd" << config << int(platform::XmlErrHttpStatus)
                << QString::fromUtf8("перенаправил запрос на адрес, по которому программа не загружает: "
                                     "file:///etc/passwd");
    }
}

// Runs one row: sets the fault, loads the URL, and compares the sequence of states and the error.
// Both modes must report states 1 and 4 and the same error; they differ in whether 4 is reached
// before load() returns.
void TestXmlHttp::xmlLoad_outcomes()
{
    QFETCH(bool, async);
    QFETCH(QString, fault);
    QFETCH(QString, faultValue);
    QFETCH(QString, url);
    QFETCH(int, errorCode);
    QFETCH(QString, reason);
    // Qt sends a GET once more when a kept-alive connection closes unanswered: "close" stays on.
    const bool closes = fault == QLatin1String("close");
    if (!fault.isEmpty())
        QVERIFY(m_server->setFault(QStringLiteral("config"), fault, closes ? -1 : 1, faultValue));
    const bool relative = !url.contains(QLatin1Char(':'));
    const QString full = relative ? m_server->baseUrl() + url : url;

    XmlDocument doc;
    doc.setAsync(async);
    Outcome o;
    // The handler reads the document from inside the signal, which checks that the tree is ready
    // when state 4 is announced and not some time later.
    connect(&doc, &XmlDocument::readystatechange, this, [&] {
        o.states.append(doc.readyState());
        // Nothing of a document is read before the end; after it, everything is there.
        if (doc.readyState() == 4 && errorCode == 0)
            QVERIFY(!doc.documentElement().isNull());
    });
    doc.load(full);
    o.stateAfterLoad = doc.readyState();
    // Until the test returns to the event loop no answer can be handled, so only state 1 has been
    // announced here. The blocking mode skips this block, as load() has then already reached 4.
    if (async) {
        QCOMPARE(o.stateAfterLoad, 1); // returned at once, the end comes as an event
        QCOMPARE(o.states, QList<int>{1});
        QTRY_COMPARE_WITH_TIMEOUT(doc.readyState(), 4, 10000);
    }
    QCOMPARE(o.states, (QList<int>{1, 4}));
    QCOMPARE(doc.readyState(), 4);
    QCOMPARE(doc.parseError().errorCode, errorCode);
    QVERIFY2(doc.parseError().reason.contains(reason), qPrintable(doc.parseError().reason));
    if (errorCode == 0) {
        QCOMPARE(doc.documentElement().nodeName(), QStringLiteral("client-config"));
        QCOMPARE(doc.documentElement()
                         .selectSingleNode(QStringLiteral("client-bild-required"))
                         .nodeTypedValue(),
                 QStringLiteral("26"));
        QVERIFY(doc.parseError().reason.isEmpty());
    } else {
        // On failure there must be a reason to show even in rows where the table leaves the
        // fragment empty, since an empty fragment matches every text.
        QVERIFY(!doc.parseError().reason.isEmpty());
        QVERIFY(doc.documentElement().isNull());
    }
    // Absolute addresses do not go to this server, so its log has nothing to check for them.
    if (relative) // plain GETs of the URL as given
        checkLog(url, !closes);
}

void TestXmlHttp::xmlLoad_absentAttributeIsNull()
{
    XmlDocument doc;
    doc.setAsync(false);
    doc.load(m_server->baseUrl() + QStringLiteral("update.xml?since=0"));
    QCOMPARE(doc.parseError().errorCode, 0);
    const XmlNode root = doc.documentElement();
    // Tests the optional itself: an attribute that is missing must not turn into an empty string,
    // because here its absence carries meaning.
    QVERIFY(!root.getAttribute(QStringLiteral("NEXT"))); // the last portion
    const QList<XmlNode> books = root.selectNodes(QStringLiteral("B"));
    QCOMPARE(books.size(), 2);
    QCOMPARE(books.at(0).getAttribute(QStringLiteral("T")),
             std::optional<QString>(QStringLiteral("Война & мир")));
    QCOMPARE(books.at(1).getAttribute(QStringLiteral("N")), std::optional<QString>(QStringLiteral("8")));
    QVERIFY(!books.at(1).getAttribute(QStringLiteral("A")).has_value());
    // The attribute path gives the same answer as getAttribute(): a null node for a missing
    // attribute.
    QVERIFY(books.at(1).selectSingleNode(QStringLiteral("@A")).isNull());
}

// Aborts a load while the server still holds back its answer. The end is reported at once from
// within abort(), with state 4 and an abort error, and the answer that arrives later must not add
// a signal or overwrite the result.
void TestXmlHttp::xmlLoad_abortPending()
{
    QVERIFY(m_server->setFault(QStringLiteral("update"), QStringLiteral("delay"), 1, QStringLiteral("700")));
    XmlDocument doc;
    doc.setAsync(true);
    QList<int> states;
    connect(&doc, &XmlDocument::readystatechange, this, [&] { states.append(doc.readyState()); });
    doc.load(m_server->baseUrl() + QStringLiteral("update.xml?since=0"));
    // Waiting for the log line makes sure the request was sent; an earlier abort would leave no
    // late answer to test.
    QTRY_COMPARE(m_server->requestLog().size(), 1); // under way at the server
    doc.abort();
    QCOMPARE(doc.readyState(), 4);
    QCOMPARE(doc.parseError().errorCode, int(platform::XmlErrAborted));
    QVERIFY(!doc.parseError().reason.isEmpty());
    QCOMPARE(states, (QList<int>{1, 4}));

    // The answer that comes later changes nothing.
    QTest::qWait(1200);
    QCOMPARE(states, (QList<int>{1, 4}));
    QCOMPARE(doc.parseError().errorCode, int(platform::XmlErrAborted));
    QVERIFY(doc.documentElement().isNull());

    // The state is 4 already, so a second abort must not announce it again: the list keeps its two
    // entries.
    doc.abort(); // nothing pending: no effect
    QCOMPARE(states.size(), 2);
    // The same document loads again afterwards.
    doc.load(m_server->baseUrl() + QStringLiteral("update.xml?since=0"));
    QTRY_COMPARE(doc.readyState(), 4);
    QCOMPARE(doc.parseError().errorCode, 0);
}

void TestXmlHttp::xmlLoad_silentServerTimesOut()
{
    QVERIFY(m_server->setFault(QStringLiteral("config"), QStringLiteral("delay"), 1, QStringLiteral("5000")));
    // 300 ms is far below the server's 5000 ms delay, so the time-out must end the load. It is a
    // static setting, and init() restores it for the next test.
    XmlDocument::setTimeoutMs(300);
    XmlDocument doc;
    doc.setAsync(false);
    doc.load(m_server->baseUrl() + QStringLiteral("client-config.xml"));
    QCOMPARE(doc.readyState(), 4);
    QCOMPARE(doc.parseError().errorCode, int(platform::XmlErrTimeout));
    QVERIFY(!doc.parseError().reason.isEmpty());
}

// A blocking load has to keep the window painted and timers running while it waits, yet hold keys
// and clicks until it has returned. The server's 800 ms delay opens the gap: at 150 ms the first
// timer makes input and asks for a repaint, at 500 ms the second takes the counts, and both fall
// inside load().
void TestXmlHttp::xmlLoad_blockingRepaintsButHoldsInput()
{
    Probe w;
    w.resize(200, 100);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    w.setFocus();
    // Waits for the first paint, so that a late initial repaint is not taken for one made during
    // the load.
    QTRY_VERIFY(w.paints > 0);

    QVERIFY(m_server->setFault(QStringLiteral("config"), QStringLiteral("delay"), 1, QStringLiteral("800")));
    // The -1 marks a count that was not taken; a timer that did not fire cannot pass for a count
    // of zero.
    int paintsBefore = -1, keysDuring = -1, pressesDuring = -1, paintsDuring = -1;
    bool timerRan = false;
    QTimer::singleShot(150, this, [&] {
        paintsBefore = w.paints;
        // Posted like a window system would, and sent like a test driver would.
        QCoreApplication::postEvent(
                &w, new QKeyEvent(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a")));
        QTest::keyClick(&w, Qt::Key_B);
        QTest::mouseClick(&w, Qt::LeftButton, {}, QPoint(10, 10));
        // Only asks for a repaint; the paint event comes when the waiting loop next handles it,
        // which is what the later count checks.
        w.update();
    });
    QTimer::singleShot(500, this, [&] {
        timerRan = true;
        keysDuring = w.keys;
        pressesDuring = w.presses;
        paintsDuring = w.paints;
    });

    XmlDocument doc;
    doc.setAsync(false);
    doc.load(m_server->baseUrl() + QStringLiteral("client-config.xml"));
    QCOMPARE(doc.parseError().errorCode, 0);
    QVERIFY(timerRan); // timers ran while it waited
    QCOMPARE(keysDuring, 0);
    QCOMPARE(pressesDuring, 0);
    QVERIFY(paintsDuring > paintsBefore); // and the window repainted
    // Read straight after load() with no event loop in between, so held input that was let go
    // before the return would show here.
    QCOMPARE(w.keys, 0);                  // nothing slipped through before load() returned

    // Two presses are due, the posted A and the clicked B; releases are not counted by the probe.
    // They arrive once the event loop runs again.
    QTRY_COMPARE(w.keys, 2); // the input comes afterwards, none of it lost
    QCOMPARE(w.presses, 1);
}

void TestXmlHttp::http_outcomes_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("faultValue");
    QTest::addColumn<QString>("url");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("statusText"); // a fragment

    const QString book = QStringLiteral("book.rar?id=7&name=a.txt");
    QTest::newRow("ok") << QString() << QString() << book << 200 << "OK";
    QTest::newRow("400") << "status"
                         << "400 Bad Request" << book << 400 << "Сервер не понял запрос (HTTP 400)";
    QTest::newRow("404") << QString() << QString() << "book.rar?id=99&name=a.txt" << 404
                         << "Не найдено на сервере (HTTP 404)";
    QTest::newRow("500") << "status"
                         << "500 Internal Server Error" << book << 500
                         << "Внутренняя ошибка сервера (HTTP 500)";
    QTest::newRow("a status without a Russian text")
            << "status"
            << "451 Unavailable For Legal Reasons" << book << 451 << "HTTP 451 Unavailable For Legal Reasons";
    QTest::newRow("cut off") << "truncate"
                             << "100" << book << int(HttpRequest::NoAnswerStatus) << QString();
    QTest::newRow("closed unanswered")
            << "close" << QString() << book << int(HttpRequest::NoAnswerStatus) << QString();
    QTest::newRow("compressed, unpacks into 16 MiB")
            << "gzip"
            << "16" << book << int(HttpRequest::NoAnswerStatus)
            << QString::fromUtf8("Распаковка сжатого ответа сервера отклонена: ");
    QTest::newRow("refused") << QString() << QString()
                             << QStringLiteral("http://127.0.0.1:%1/book.rar").arg(deadPort())
                             << int(HttpRequest::NoAnswerStatus) << "Сервер отказал в соединении";
    QTest::newRow("malformed URL") << QString() << QString() << "http://[::1"
                                   << int(HttpRequest::NoAnswerStatus) << "Неверный адрес";
    QTest::newRow("empty URL") << QString() << QString() << "" << int(HttpRequest::NoAnswerStatus)
                               << "Неверный адрес";
    QTest::newRow("redirected to a local file")
            << "redirect"
            << "file:///etc/passwd" << book << int(HttpRequest::NoAnswerStatus)
            << QString::fromUtf8("перенаправил запрос на адрес, по которому программа не загружает: "
                                 "file:///etc/passwd");
}

// Checks that failures come out as a status and a text instead of an exception or a hang: server
// errors keep their own code, while transport and address errors share NoAnswerStatus with the
// reason in statusText().
void TestXmlHttp::http_outcomes()
{
    QFETCH(QString, fault);
    QFETCH(QString, faultValue);
    QFETCH(QString, url);
    QFETCH(int, status);
    QFETCH(QString, statusText);
    const bool closes = fault == QLatin1String("close");
    if (!fault.isEmpty())
        QVERIFY(m_server->setFault(QStringLiteral("book"), fault, closes ? -1 : 1, faultValue));
    // The empty URL has no colon either, but it has to go to open() empty and not become the
    // server's root address.
    const bool relative = !url.isEmpty() && !url.contains(QLatin1Char(':'));

    HttpRequest request;
    QCOMPARE(request.readyState(), 0);
    request.open(QStringLiteral("GET"), relative ? m_server->baseUrl() + url : url);
    QCOMPARE(request.readyState(), 1);
    request.send();
    // The macro runs the event loop while it waits, and without that the transfer would not move
    // on after send().
    QTRY_COMPARE_WITH_TIMEOUT(request.readyState(), 4, 10000);
    QCOMPARE(request.status(), status);
    QVERIFY2(request.statusText().contains(statusText), qPrintable(request.statusText()));
    QVERIFY(!request.statusText().isEmpty());
    // The length 7 is given because the signature ends with a zero byte, which a plain C string
    // constructor would leave out.
    if (status == 200)
        QVERIFY(request.responseBody().startsWith(QByteArray("Rar!\x1a\x07\x00", 7)));
    if (status >= 400 && status < 599) // an error page is still the server's answer
        QVERIFY(!request.responseBody().isEmpty());
    // A cut-off body must not be handed out: what had arrived before the break is dropped.
    if (status == HttpRequest::NoAnswerStatus)
        QVERIFY(request.responseBody().isEmpty());
    if (relative)
        checkLog(url, !closes);
}

// A server that says nothing, or drips a byte every 100 ms (never silent for the 0.5 s time-out):
// every transfer, a document as well as a book, is given up with the reason, the silent one after
// the time-out, the dripping one once the rate of its last window (here 0.4 s) stays under 1 KB/s.
void TestXmlHttp::stalledTransfers_areGivenUp_data()
{
    QTest::addColumn<bool>("document"); // else an HttpRequest for a book
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("reason");
    const QString silent = QString::fromUtf8("Сервер не ответил за 0,5 с");
    const QString slow = QString::fromUtf8("Сервер передает данные слишком медленно: меньше 1 КБ/с за 0,4 с");
    QTest::newRow("document, silent server") << true << "silent" << silent;
    QTest::newRow("document, a byte every 100 ms") << true << "drip" << slow;
    QTest::newRow("book, silent server") << false << "silent" << silent;
    QTest::newRow("book, a byte every 100 ms") << false << "drip" << slow;
}

void TestXmlHttp::stalledTransfers_areGivenUp()
{
    QFETCH(bool, document);
    QFETCH(QString, fault);
    QFETCH(QString, reason);
    QVERIFY(m_server->setFault(document ? QStringLiteral("update") : QStringLiteral("book"), fault, -1,
                               fault == QLatin1String("drip") ? QStringLiteral("100") : QString()));
    XmlDocument::setTimeoutMs(500);
    platform::setMinimumTransferRate(1024, 400);
    QElapsedTimer clock;
    clock.start();
    if (document) {
        XmlDocument doc;
        doc.setAsync(false);
        QVERIFY(!doc.load(m_server->baseUrl() + QStringLiteral("update.xml?since=0")));
        QCOMPARE(doc.parseError().errorCode, int(platform::XmlErrTimeout));
        QCOMPARE(doc.parseError().reason, reason);
    } else {
        HttpRequest request;
        request.open(QStringLiteral("GET"), m_server->baseUrl() + QStringLiteral("book.rar?id=7&name=a.txt"));
        request.send();
        QTRY_COMPARE_WITH_TIMEOUT(request.readyState(), 4, 20000);
        QCOMPARE(request.status(), int(HttpRequest::NoAnswerStatus));
        QCOMPARE(request.statusText(), reason);
        QVERIFY(request.responseBody().isEmpty());
    }
    qInfo("given up after %lld ms", clock.elapsed());
}

void TestXmlHttp::http_bodyOverTheLimit_isGivenUp_data()
{
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<QString>("reason");
    // The book's text is longer than 3000 bytes and is stored unpacked in the archive, so the body
    // must pass this limit, while it stays well below the megabyte of the next row.
    QTest::newRow("3000 bytes") << qint64(3000)
                                << QString::fromUtf8("Ответ сервера больше 3000 байт: загрузка прервана");
    QTest::newRow("the archive fits") << qint64(1024 * 1024) << QString();
}

void TestXmlHttp::http_bodyOverTheLimit_isGivenUp()
{
    QFETCH(qint64, limit);
    QFETCH(QString, reason);
    HttpRequest request;
    request.open(QStringLiteral("GET"), m_server->baseUrl() + QStringLiteral("book.rar?id=7&name=a.txt"));
    // The limit is set on this request after open() and before send(), so it is in force when the
    // first bytes arrive.
    request.setMaxBodyBytes(limit);
    request.send();
    QTRY_COMPARE(request.readyState(), 4);
    // An empty reason marks the row whose body fits; the limit must then leave the download alone.
    if (reason.isEmpty()) {
        QCOMPARE(request.status(), 200);
        return;
    }
    QCOMPARE(request.status(), int(HttpRequest::NoAnswerStatus));
    QCOMPARE(request.statusText(), reason);
}

// Downloads the same book twice, once through a bare socket and once through HttpRequest, and
// compares the bytes. This catches a text conversion or a line-end change on the way.
void TestXmlHttp::http_bodyIsUnchangedBytesWithProgress()
{
    // The name is percent-encoded already, and both downloads send it in this form.
    const QByteArray path = "/book.rar?id=7&name=%D0%BA%D0%BD%D0%B8%D0%B3%D0%B0.txt";
    const QByteArray wire = rawBody(m_server->port(), path);
    QVERIFY(wire.contains(m_text)); // a stored entry: the text itself is in the archive

    HttpRequest request;
    QList<QPair<qint64, qint64>> steps;
    connect(&request, &HttpRequest::progress, this, [&](qint64 received, qint64 total) {
        steps.append({received, total});
    });
    // Drops the leading slash of the path, because the base URL ends with one.
    request.open(QStringLiteral("GET"), m_server->baseUrl() + QString::fromLatin1(path.mid(1)));
    request.send();
    QTRY_COMPARE(request.readyState(), 4);
    QCOMPARE(request.status(), 200);
    QCOMPARE(request.responseBody(), wire);
    QVERIFY(!steps.isEmpty());
    // The last report must be the complete one, with received equal to total and both equal to the
    // body's size. The number of steps before it depends on how the data arrives and is not
    // checked.
    QCOMPARE(steps.last().first, qint64(wire.size()));
    QCOMPARE(steps.last().second, qint64(wire.size()));
}

// The book counterpart of the aborted document load: abort() ends the request at once with an
// error status, and the server's later answer must bring neither a body nor a progress signal.
void TestXmlHttp::http_abortPending()
{
    QVERIFY(m_server->setFault(QStringLiteral("book"), QStringLiteral("delay"), 1, QStringLiteral("700")));
    HttpRequest request;
    QSignalSpy progress(&request, &HttpRequest::progress);
    request.open(QStringLiteral("GET"), m_server->baseUrl() + QStringLiteral("book.rar?id=7&name=a.txt"));
    request.send();
    QVERIFY(request.readyState() < 4);
    // Makes sure the request has reached the server, so that there is an answer to come too late.
    QTRY_COMPARE(m_server->requestLog().size(), 1);
    request.abort();
    QCOMPARE(request.readyState(), 4);
    QVERIFY(request.status() >= 400);
    QVERIFY(!request.statusText().isEmpty());

    QTest::qWait(1200); // past the server's answer
    QCOMPARE(request.readyState(), 4);
    QVERIFY(request.status() >= 400);
    QVERIFY(request.responseBody().isEmpty());
    QCOMPARE(progress.count(), 0);
}

// One object is used for a failed request and then for a good one. open() must bring it back to
// state 1 with status 0 and no body, so that the old 404 cannot be read as the result of the new
// request.
void TestXmlHttp::http_reopenResets()
{
    HttpRequest request;
    request.open(QStringLiteral("GET"), m_server->baseUrl() + QStringLiteral("book.rar?id=99&name=a.txt"));
    request.send();
    QTRY_COMPARE(request.readyState(), 4);
    QCOMPARE(request.status(), 404);

    request.open(QStringLiteral("GET"), m_server->baseUrl() + QStringLiteral("book.rar?id=7&name=a.txt"));
    QCOMPARE(request.readyState(), 1);
    QCOMPARE(request.status(), 0);
    QVERIFY(request.responseBody().isEmpty());
    request.send();
    QTRY_COMPARE(request.readyState(), 4);
    QCOMPARE(request.status(), 200);

    HttpRequest unopened;
    unopened.send(); // a programming slip reads as a failed request, not a hang
    QCOMPARE(unopened.readyState(), 4);
    QVERIFY(unopened.status() >= 400);
}

// Creates a QApplication, which the Probe widget needs; the variant without a GUI would not do
// here.
QTEST_MAIN(TestXmlHttp)
#include "tst_xmlhttp.moc"
