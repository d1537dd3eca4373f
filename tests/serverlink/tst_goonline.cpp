#include "app/program.h"
#include "bookserver.h"
#include "catalogfixture.h"
#include "mainwindow/frmMain.h"
#include "msgboxresponder.h"
#include "platform/settings.h"
#include "serverlink/goonline.h"
#include "session/homeaddress.h"
#include "session/offline.h"
#include "session/serverconfig.h"
#include "testenv.h"
#include <QApplication>
#include <QLabel>
#include <QTcpServer>
#include <QTcpSocket>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// Compared for equality, so any change of wording in the program, line breaks included, fails the
// tests. kChecking is also a trigger: HostWindow starts its hook when this exact text arrives.
const QString kChecking = QStringLiteral("Проверка версии клиента...");
const QString kOffline = QStringLiteral("Работаем Off-Line!");
const QString kOnlineCaption = QStringLiteral("Обновить");
const QString kOnlineTip = QStringLiteral("Синхронизировать локальную БД с online-библиотекой...");
const QString kOfflineCaption = QStringLiteral("В On-Line!");
const QString kOfflineTip = QStringLiteral("Перейти в On-Line-режим");
const QString kConnectionTitle = QStringLiteral("Ошибка соединения.");
const QString kConnectionText = QStringLiteral(
        "Не могу подключиться к сайту библиотеки!\r\nДальнейшая работа возможна только в режиме Off-Line.");
const QString kOutdatedTitle = QStringLiteral("Версия клиента устарела");
// <URL> is a placeholder that the tests replace with the expected page address before they
// compare.
const QString kOutdatedText = QStringLiteral(
        "Внимание! Данная версия клиента устарела.\r\n\r\nВозьмите новую версию на странице <URL>");
const QString kNewerTitle = QStringLiteral("Вышла новая версия клиента");
const QString kNewerText =
        QStringLiteral("Внимание! Вышла новая версия клиента. Рекомендуем использовать именно её.\r\n\r\n"
                       "Новую версию клиента можно взять на странице <URL>");

// A plain window with the two things the check changes, the sync button and a status panel.
class HostWindow : public QWidget, public OnlineHost {
public:
    // The button starts with its on-line look, while "ready" differs from both the off-line text
    // and the empty status that ends a successful check. An empty status label therefore proves
    // that the check wrote to it.
    HostWindow()
    {
        auto *layout = new QVBoxLayout(this);
        cmdSync = new QToolButton(this);
        cmdSync->setText(kOnlineCaption);
        cmdSync->setToolTip(kOnlineTip);
        status = new QLabel(QStringLiteral("ready"), this);
        layout->addWidget(cmdSync);
        layout->addWidget(status);
    }

    // The hook runs synchronously, after the label is updated and before control returns to the
    // check, so whatever it does happens in the middle of that check.
    void setStatusText(const QString &text) override
    {
        status->setText(text);
        if (text == kChecking && onChecking)
            onChecking();
    }
    void setSyncCommand(const QString &caption, const QString &tooltip) override
    {
        cmdSync->setText(caption);
        cmdSync->setToolTip(tooltip);
    }
    // Counts the requests to close, so that a test can demand exactly one. close() hides the
    // window without deleting it, which lets the test go on reading the button and label.
    void closeMainWindow() override
    {
        ++closeCalls;
        close();
    }

    QToolButton *cmdSync;
    QLabel *status;
    int closeCalls = 0;
    std::function<void()> onChecking;
};

// Matches from the start of the request line, so a request that merely carries
// "/client-config.xml?" inside a query, such as "GET /update.xml?home=/client-config.xml?", is not
// counted.
int configRequests(BookServer &server)
{
    int n = 0;
    for (const QString &line : server.requestLog())
        if (line.startsWith(QStringLiteral("GET /client-config.xml?")))
            ++n;
    return n;
}

// Answers every request on loopback with one fixed XML document, for documents the book server
// never writes; keeps the request lines.
class FixedDocumentServer : public QTcpServer {
public:
    // Port 0 lets the system pick a free port. The constructor does not report a failed listen();
    // tests check isListening() before they use the address.
    explicit FixedDocumentServer(QByteArray body) : m_body(std::move(body))
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal may stand for several waiting sockets, hence the loop until
            // none is left.
            while (QTcpSocket *socket = nextPendingConnection()) {
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { onReadyRead(socket); });
            }
        });
        listen(QHostAddress::LocalHost, 0);
    }
    QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1/").arg(serverPort()); }
    QStringList requests;

private:
    // A request head can arrive in pieces. They are collected per socket until the blank line that
    // ends the head, and nothing is answered before that.
    void onReadyRead(QTcpSocket *socket)
    {
        QByteArray &head = m_heads[socket];
        head += socket->readAll();
        if (!head.contains("\r\n\r\n"))
            return;
        // Keeps the method and target without the protocol: "GET /a?b HTTP/1.1" is stored as "GET
        // /a?b".
        requests.append(QString::fromLatin1(head.left(head.indexOf("\r\n"))).section(QLatin1Char(' '), 0, 1));
        // head is a reference into this hash, so the entry may go only after its last use above.
        m_heads.remove(socket);
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nConnection: close\r\n"
                      "Content-Length: "
                      + QByteArray::number(m_body.size()) + "\r\n\r\n" + m_body);
        // Closes once the pending bytes are written, as "Connection: close" announces. The
        // disconnected signal then deletes the socket.
        socket->disconnectFromHost();
    }
    QByteArray m_body;
    QHash<QTcpSocket *, QByteArray> m_heads;
};

// A loopback port that nobody listens on.
quint16 closedPort()
{
    // Binds to a port chosen by the system and releases it again, so a connection to that number
    // is refused. Returns 0 when even binding fails, which the caller has to check.
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    // Read before close(), because a server that is not listening reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

} // namespace

class TestGoOnline : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    // Qt Test pairs a slot with its _data namesake and runs it once per row, with init() and
    // cleanup() around each row, so no row inherits the state of the one before.
    void versionCheck_data();
    void versionCheck();
    void probeFails_offlineWithOneWarning_clickChecksAgain_data();
    void probeFails_offlineWithOneWarning_clickChecksAgain();
    void documentWithoutRequiredBuild_offline_notFetchedAgain();
    void buildValueNotAnInteger_offline_data();
    void buildValueNotAnInteger_offline();
    void newerBuildWithoutPage_noticeStillShown();
    void busyPointer_whileTheRequestRuns();
    void nestedCheck_isIgnored();

    void frmMain_firstActivationRunsTheCheckOnce();
    void frmMain_offlineSyncClick_checksAgain();
    void frmMain_outdatedOk_closesAndEndsTheProgram();

private:
    void verifyOffline(HostWindow &host);
    std::unique_ptr<TestEnv> m_env;
};

// Forgetting the configuration matters as much as clearing the flag: a document that has loaded is
// kept for the run, and the next test would otherwise be judged by the previous server's build
// numbers without sending a request.
void TestGoOnline::init()
{
    m_env = std::make_unique<TestEnv>();
    modTools::ResetConfigForTesting();
    modTools::SetHomeAddress(QString());
    g_bOffline = false;
}

// Qt Test calls this after a failed test too, so an early return from a QVERIFY does not leave the
// program off-line for the next test.
void TestGoOnline::cleanup()
{
    modTools::ResetConfigForTesting();
    g_bOffline = false;
    m_env.reset();
}

// The full picture of a check that ended off-line, including that the wait cursor was taken back.
// A failed QVERIFY here returns from this helper alone; the failure is recorded, but the calling
// test continues.
void TestGoOnline::verifyOffline(HostWindow &host)
{
    QVERIFY(g_bOffline);
    QCOMPARE(host.cmdSync->text(), kOfflineCaption);
    QCOMPARE(host.cmdSync->toolTip(), kOfflineTip);
    QCOMPARE(host.status->text(), kOffline);
    QVERIFY(!QApplication::overrideCursor());
}

// The rows treat the running client as build 26. A required build above that gives the outdated
// box; otherwise a last build above it gives the notice. An answer of 0 means that there is no box
// or that it is closed without a choice.
void TestGoOnline::versionCheck_data()
{
    QTest::addColumn<int>("required");
    QTest::addColumn<int>("last");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("boxTitle"); // empty: no box
    QTest::addColumn<int>("boxStyle");
    QTest::addColumn<QString>("boxText");
    QTest::addColumn<bool>("online");
    QTest::addColumn<bool>("closed");

    QTest::newRow("26/26: on-line, no box") << 26 << 26 << 0 << QString() << 0 << QString() << true << false;
    // 25 differs from 26 but is lower, so this row fails if the check tests for inequality instead
    // of a greater build.
    QTest::newRow("newest build older than ours: no notice")
            << 26 << 25 << 0 << QString() << 0 << QString() << true << false;
    QTest::newRow("26/27: notice, then on-line")
            << 26 << 27 << int(MsgOk) << kNewerTitle << int(MsgWarningOk) << kNewerText << true << false;
    QTest::newRow("27 required, Cancel: off-line")
            << 27 << 27 << int(MsgCancel) << kOutdatedTitle << int(MsgErrorOkCancel) << kOutdatedText << false
            << false;
    QTest::newRow("27 required, closed without a choice: off-line")
            << 27 << 27 << 0 << kOutdatedTitle << int(MsgErrorOkCancel) << kOutdatedText << false << false;
    // A last build of 28 would also deserve the notice, but the required build is tested first and
    // OK ends the check there. Exactly one box may appear.
    QTest::newRow("27 required, OK: the window closes, no notice")
            << 27 << 28 << int(MsgOk) << kOutdatedTitle << int(MsgErrorOkCancel) << kOutdatedText << false
            << true;
}

void TestGoOnline::versionCheck()
{
    QFETCH(int, required);
    QFETCH(int, last);
    QFETCH(int, answer);
    QFETCH(QString, boxTitle);
    QFETCH(int, boxStyle);
    QFETCH(QString, boxText);
    QFETCH(bool, online);
    QFETCH(bool, closed);

    // The page address is given with {HOST}; the box is expected to show it as the server's base
    // URL followed by new/client.html.
    BookServer server(QList<TestBook>{},
                      {QStringLiteral("--bild-required"), QString::number(required),
                       QStringLiteral("--last-bild"), QString::number(last),
                       QStringLiteral("--last-bild-url"), QStringLiteral("{HOST}/new/client.html")});
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    modTools::SetHomeAddress(server.baseUrl());
    HostWindow host;
    host.show();

    // Has to exist, with its answer queued, before GoOnline is called: the box opens inside that
    // call, and the test gets control back only after it is gone.
    MsgBoxResponder boxes;
    if (!boxTitle.isEmpty())
        boxes.expect(boxTitle, answer);
    GoOnline(host);

    QVERIFY(boxes.verifyAllShown());
    QCOMPARE(boxes.shown().size(), boxTitle.isEmpty() ? 0 : 1);
    if (!boxTitle.isEmpty()) {
        QCOMPARE(boxes.shown().first().title, boxTitle);
        QCOMPARE(boxes.shown().first().style, boxStyle);
        QCOMPARE(boxes.shown().first().text,
                 QString(boxText).replace(QStringLiteral("<URL>"),
                                          server.baseUrl() + QStringLiteral("new/client.html")));
    }
    QCOMPARE(configRequests(server), 1);
    QVERIFY(!QApplication::overrideCursor());
    QCOMPARE(host.closeCalls, closed ? 1 : 0);
    if (closed) {
        // Nothing else happens: the window goes, the state stays as the check left it.
        QVERIFY(!host.isVisible());
        // init() cleared the flag, so a true value here was set by the check. The caption below is
        // still the one from the HostWindow constructor, as closing skips the switch to the
        // off-line button.
        QVERIFY(g_bOffline);
        QCOMPARE(host.cmdSync->text(), kOnlineCaption);
    } else if (online) {
        QVERIFY(!g_bOffline);
        QCOMPARE(host.cmdSync->text(), kOnlineCaption);
        QCOMPARE(host.cmdSync->toolTip(), kOnlineTip);
        QCOMPARE(host.status->text(), QString());
    } else {
        verifyOffline(host);
    }
}

void TestGoOnline::probeFails_offlineWithOneWarning_clickChecksAgain_data()
{
    QTest::addColumn<QString>("kind"); // "refused" or a fault of the book server
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("timeoutMs"); // section Testing, which only tests write

    QTest::newRow("unreachable server") << "refused" << QString() << QString();
    QTest::newRow("server error") << "status"
                                  << "500 Internal Server Error" << QString();
    QTest::newRow("malformed document") << "badxml" << QString() << QString();
    QTest::newRow("connection dropped") << "close" << QString() << QString();
    QTest::newRow("no answer within the time-out") << "delay"
                                                   << "4000"
                                                   << "300";
}

void TestGoOnline::probeFails_offlineWithOneWarning_clickChecksAgain()
{
    QFETCH(QString, kind);
    QFETCH(QString, value);
    QFETCH(QString, timeoutMs);
    if (!timeoutMs.isEmpty())
        SaveSetting(QStringLiteral("Testing"), QStringLiteral("TimeoutMs"), timeoutMs);

    std::unique_ptr<BookServer> server;
    quint16 port = 0;
    if (kind == QStringLiteral("refused")) {
        port = closedPort();
        QVERIFY(port != 0);
    } else {
        server = std::make_unique<BookServer>(QList<TestBook>{});
        QVERIFY2(server->isRunning(), qPrintable(server->errorString()));
        QVERIFY(server->setFault(QStringLiteral("config"), kind, -1, value));
        port = server->port();
    }
    modTools::SetHomeAddress(QStringLiteral("http://127.0.0.1:%1/").arg(port));
    HostWindow host;
    host.show();

    {
        MsgBoxResponder boxes;
        boxes.expect(kConnectionTitle, MsgOk);
        GoOnline(host);
        QVERIFY(boxes.verifyAllShown());
        QCOMPARE(boxes.shown().size(), 1);
        QCOMPARE(boxes.shown().first().style, int(MsgWarningOk));
        QCOMPARE(boxes.shown().first().text, kConnectionText);
    }
    verifyOffline(host);

    // The server is back: the next check asks it anew and goes on-line.
    int before = 0;
    if (server) {
        before = configRequests(*server);
        QVERIFY(before >= 1);
        QVERIFY(server->clearFaults());
    } else {
        server = std::make_unique<BookServer>(QList<TestBook>{},
                                              QStringList{QStringLiteral("--port"), QString::number(port)});
        QVERIFY2(server->isRunning(), qPrintable(server->errorString()));
    }
    MsgBoxResponder none;
    GoOnline(host);
    QVERIFY(none.verifyAllShown());
    QVERIFY(!g_bOffline);
    QCOMPARE(host.cmdSync->text(), kOnlineCaption);
    QCOMPARE(host.status->text(), QString());
    QCOMPARE(configRequests(*server), before + 1);
}

void TestGoOnline::documentWithoutRequiredBuild_offline_notFetchedAgain()
{
    BookServer server(QList<TestBook>{{1, QStringLiteral("Автор"), QStringLiteral("Книга"), std::nullopt, 0,
                                       1000000000, 10, std::nullopt}});
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    // A home address that leads to the update portions: the answer is well-formed XML, but not a
    // configuration document.
    modTools::SetHomeAddress(server.baseUrl() + QStringLiteral("update.xml?home="));
    HostWindow host;
    host.show();

    // Both rounds must warn and end off-line, although only the first one sends a request.
    for (int check = 1; check <= 2; ++check) {
        MsgBoxResponder boxes;
        boxes.expect(kConnectionTitle, MsgOk);
        GoOnline(host);
        QVERIFY(boxes.verifyAllShown());
        QCOMPARE(boxes.shown().size(), 1);
        verifyOffline(host);
    }
    // The document loaded once and stays for the run: the second check asked nobody.
    const QStringList log = server.requestLog();
    // The whole log is counted because configRequests() would miss this request, whose line starts
    // with /update.xml.
    QCOMPARE(log.size(), 1);
    // This home address has no slash at its end, so one is inserted before client-config.xml.
    // Addresses that already end in a slash get no second one, as the other tests' request lines
    // show.
    QVERIFY2(log.first().startsWith(QStringLiteral("GET /update.xml?home=/client-config.xml?tm=")),
             qPrintable(log.first()));
}

// Each row would slip through a lenient parser in its own way: 26.5 cut to 26 looks up to date,
// 1e2 read as 100 looks like a newer build, and 0x1B read as 27 looks like an outdated client. All
// must end as a connection error instead.
void TestGoOnline::buildValueNotAnInteger_offline_data()
{
    QTest::addColumn<QString>("required"); // null: element left out
    QTest::addColumn<QString>("last");
    QTest::newRow("fraction") << "26.5"
                              << "26";
    QTest::newRow("word") << "26"
                          << "new";
    QTest::newRow("empty") << ""
                           << "26";
    QTest::newRow("exponent") << "26"
                              << "1e2";
    QTest::newRow("hexadecimal") << "0x1B"
                                 << "26";
    // 2^32 + 27: a parser that wraps would see an outdated build.
    QTest::newRow("too large") << "4294967323"
                               << "26";
    QTest::newRow("no last-client-bild") << "26" << QString();
}

void TestGoOnline::buildValueNotAnInteger_offline()
{
    QFETCH(QString, required);
    QFETCH(QString, last);
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<client-config>\n";
    xml += "  <client-bild-required>" + required.toUtf8() + "</client-bild-required>\n";
    // Null and empty differ here: a null value leaves the element out, while an empty one would be
    // written as an element without text.
    if (!last.isNull())
        xml += "  <last-client-bild url=\"http://127.0.0.1/new.html\">" + last.toUtf8()
                + "</last-client-bild>\n";
    xml += "</client-config>\n";
    FixedDocumentServer server(xml);
    QVERIFY(server.isListening());
    modTools::SetHomeAddress(server.baseUrl());
    HostWindow host;
    host.show();

    MsgBoxResponder boxes;
    // The sole box allowed is the connection warning; an outdated or newer-version box would mean
    // that the bad value was taken for a number.
    boxes.expect(kConnectionTitle, MsgOk);
    GoOnline(host);
    QVERIFY(boxes.verifyAllShown());
    QCOMPARE(boxes.shown().size(), 1);
    verifyOffline(host);
    QCOMPARE(server.requests.size(), 1);
    QVERIFY(server.requests.first().startsWith(QStringLiteral("GET /client-config.xml?tm=")));
}

void TestGoOnline::newerBuildWithoutPage_noticeStillShown()
{
    // Without a url attribute the notice must still appear, with nothing in place of the address,
    // and the check must go on-line as usual.
    FixedDocumentServer server("<client-config><client-bild-required>26</client-bild-required>"
                               "<last-client-bild>27</last-client-bild></client-config>");
    QVERIFY(server.isListening());
    modTools::SetHomeAddress(server.baseUrl());
    HostWindow host;

    MsgBoxResponder boxes;
    boxes.expect(kNewerTitle, MsgOk);
    GoOnline(host);
    QVERIFY(boxes.verifyAllShown());
    QCOMPARE(boxes.shown().first().text, QString(kNewerText).replace(QStringLiteral("<URL>"), QString()));
    QVERIFY(!g_bOffline);
    QCOMPARE(host.cmdSync->text(), kOnlineCaption);
}

// The answer is held back for 600 ms and the timer fires at 200 ms, so the lambda sees the state
// in mid-request. This works because GoOnline lets events through while it waits.
void TestGoOnline::busyPointer_whileTheRequestRuns()
{
    BookServer server(QList<TestBook>{});
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    QVERIFY(server.setFault(QStringLiteral("config"), QStringLiteral("delay"), 1, QStringLiteral("600")));
    modTools::SetHomeAddress(server.baseUrl());
    HostWindow host;
    host.show();

    // -1 remains if the timer did not fire during the check; -2 means that it fired but no
    // override cursor was set. Both fail the comparison, with distinct values in the output.
    int shapeDuringRequest = -1;
    QString statusDuringRequest;
    QTimer::singleShot(200, &host, [&] {
        const QCursor *c = QApplication::overrideCursor();
        shapeDuringRequest = c ? int(c->shape()) : -2;
        statusDuringRequest = host.status->text();
    });
    MsgBoxResponder none;
    GoOnline(host);

    QCOMPARE(shapeDuringRequest, int(Qt::WaitCursor));
    QCOMPARE(statusDuringRequest, kChecking);
    QVERIFY(!QApplication::overrideCursor());
    QVERIFY(!g_bOffline);
}

// The hook starts a second check from inside the first. Had it run, it would have set the checking
// text again and raised nested to 2, besides sending another request; a count of 1 shows that it
// returned before touching the status.
void TestGoOnline::nestedCheck_isIgnored()
{
    // Last build 27 makes the check show the notice, so a second full check would also be visible
    // as a second box.
    BookServer server(QList<TestBook>{}, {QStringLiteral("--last-bild"), QStringLiteral("27")});
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    modTools::SetHomeAddress(server.baseUrl());
    HostWindow host;
    int nested = 0;
    // A click on the sync button delivered while the check lets events through.
    host.onChecking = [&] {
        // Guards against endless recursion should the nested call not be ignored: later hook calls
        // just count.
        if (nested++ == 0)
            GoOnline(host);
    };

    MsgBoxResponder boxes;
    boxes.expect(kNewerTitle, MsgOk);
    GoOnline(host);
    QVERIFY(boxes.verifyAllShown());
    QCOMPARE(boxes.shown().size(), 1);
    QCOMPARE(nested, 1);
    QCOMPARE(configRequests(server), 1);
    QVERIFY(!g_bOffline);
}

void TestGoOnline::frmMain_firstActivationRunsTheCheckOnce()
{
    QVERIFY(makeCatalog(
            m_env->catalogPath(),
            {{1, QStringLiteral("Автор"), QStringLiteral("Книга"), QVariant(), 0, 1000000000, 10}}));
    BookServer server(QList<TestBook>{}, {QStringLiteral("--last-bild"), QStringLiteral("27")});
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    modTools::SetHomeAddress(server.baseUrl());

    // Queued before the window is shown, since its first activation starts the check and opens the
    // notice.
    MsgBoxResponder boxes;
    boxes.expect(kNewerTitle, MsgOk);
    frmMain w;
    QVERIFY(w.tag().isEmpty());
    auto *cmdSync = w.findChild<QToolButton *>(QStringLiteral("cmdSync"));
    QVERIFY(cmdSync);
    w.show();
    w.activateWindow();
    // Activation arrives through the event loop, so the test polls. The tag is empty before the
    // first activation and "*" after it.
    QTRY_COMPARE(w.tag(), QStringLiteral("*"));
    // The tag does not tell whether the notice has been answered yet, so that is awaited
    // separately.
    QTRY_VERIFY(boxes.pending() == 0);
    QVERIFY(!g_bOffline);
    QCOMPARE(cmdSync->text(), kOnlineCaption);
    QCOMPARE(cmdSync->toolTip(), kOnlineTip);

    // Later activations leave the check alone.
    QWidget other;
    other.show();
    // Takes the activation away from the main window, so that activating it again below is a real
    // change and not a repeat.
    other.activateWindow();
    QTest::qWait(50);
    w.hide();
    w.show();
    w.activateWindow();
    // A wrongly repeated check would start from the event loop, so it is given time to show up
    // before the requests are counted.
    QTest::qWait(100);
    QCOMPARE(configRequests(server), 1);
    QVERIFY(boxes.verifyAllShown());
    QCOMPARE(boxes.shown().size(), 1);
}

void TestGoOnline::frmMain_offlineSyncClick_checksAgain()
{
    QVERIFY(makeCatalog(
            m_env->catalogPath(),
            {{1, QStringLiteral("Автор"), QStringLiteral("Книга"), QVariant(), 0, 1000000000, 10}}));
    BookServer server(QList<TestBook>{});
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    QVERIFY(server.setFault(QStringLiteral("config"), QStringLiteral("status"), -1, QStringLiteral("503")));
    modTools::SetHomeAddress(server.baseUrl());

    frmMain w;
    auto *cmdSync = w.findChild<QToolButton *>(QStringLiteral("cmdSync"));
    QVERIFY(cmdSync);
    {
        MsgBoxResponder boxes;
        boxes.expect(kConnectionTitle, MsgOk);
        w.show();
        // The first check starts by itself after show(), hence the polling. The clicks below need
        // none: mouseClick delivers the event directly and returns when the check is over.
        QTRY_VERIFY(boxes.pending() == 0);
        QVERIFY(boxes.verifyAllShown());
    }
    QVERIFY(g_bOffline);
    QCOMPARE(cmdSync->text(), kOfflineCaption);
    QCOMPARE(cmdSync->toolTip(), kOfflineTip);
    QCOMPARE(w.panelText(QStringLiteral("kStatus")), kOffline);

    // Still failing: the click checks again, with a new request and the same message.
    {
        MsgBoxResponder boxes;
        boxes.expect(kConnectionTitle, MsgOk);
        QTest::mouseClick(cmdSync, Qt::LeftButton);
        QVERIFY(boxes.verifyAllShown());
    }
    // One request from the first activation and one from the click; the successful click below
    // makes it three.
    QCOMPARE(configRequests(server), 2);

    QVERIFY(server.clearFaults());
    MsgBoxResponder none;
    QTest::mouseClick(cmdSync, Qt::LeftButton);
    QVERIFY(none.verifyAllShown());
    QVERIFY(!g_bOffline);
    QCOMPARE(cmdSync->text(), kOnlineCaption);
    QCOMPARE(w.panelText(QStringLiteral("kStatus")), QString());
    QCOMPARE(configRequests(server), 3);
}

// Runs the whole client: the outdated box is answered with OK, the window closes, and the program
// has to leave its event loop by itself with exit code 0.
void TestGoOnline::frmMain_outdatedOk_closesAndEndsTheProgram()
{
    QVERIFY(makeCatalog(
            m_env->catalogPath(),
            {{1, QStringLiteral("Автор"), QStringLiteral("Книга"), QVariant(), 0, 1000000000, 10}}));
    BookServer server(QList<TestBook>{},
                      {QStringLiteral("--bild-required"), QStringLiteral("27"), QStringLiteral("--last-bild"),
                       QStringLiteral("27")});
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));

    MsgBoxResponder boxes;
    boxes.expect(kOutdatedTitle, MsgOk);
    // Only a hang reaches this: the program must end on its own once the box is answered.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    // Code 3 differs from the expected 0, so a run ended by this timer is told apart from a normal
    // exit.
    connect(&giveUp, &QTimer::timeout, &giveUp, [] { QCoreApplication::exit(3); });
    giveUp.start(60000);
    // The server address goes in through --home here, not SetHomeAddress. The first argument
    // stands in the place of the program name.
    QCOMPARE(RunClient({QStringLiteral("doradozuduzo"), QStringLiteral("--home"), server.baseUrl()}), 0);
    QVERIFY(boxes.verifyAllShown());
    QCOMPARE(boxes.shown().size(), 1);
    QCOMPARE(configRequests(server), 1);
}

// Supplies a main() with a QApplication, which the widgets and the override cursor need. The moc
// include below belongs to the test class, as its Q_OBJECT stands in a .cpp and not in a header.
QTEST_MAIN(TestGoOnline)
#include "tst_goonline.moc"
