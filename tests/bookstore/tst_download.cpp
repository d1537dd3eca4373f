#include "bookfiles/bookfiles.h"
#include "bookserver.h"
#include "bookstore/bookdownload.h"
#include "bookstore/ensurebookfile.h"
#include "bookstore/frmDownload.h"
#include "catalogfixture.h"
#include "msgboxresponder.h"
#include "platform/settings.h"
#include "platform/twips.h"
#include "session/homeaddress.h"
#include "session/offline.h"
#include "session/serverconfig.h"
#include "testenv.h"
#include "testfiles.h"
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// The literals hold Cyrillic text in UTF-8, so they are converted explicitly; expected captions
// and file names come through here.
QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// init() puts this template back before each test, so a test may set another one without affecting
// the next. The name parameter matters to the tests too: it tells separate attempts apart in the
// request log.
const QString kFullTemplate = QStringLiteral(
        "{HOST}/book.rar?id={BOOK_ID}&name={FILE_NAME}&r={NO_CACHE_RANDOM_VALUE}&id2={INSTALL_ID}&b={BILD}");

// An absent author or title is kept distinct from an empty one, because a catalog row can hold
// null in either place.
struct Book {
    qint32 id;
    std::optional<QString> author;
    std::optional<QString> title;
    QByteArray text;
};

// The server and the catalog are both built from this list, so they agree on ids and names. Book 3
// is the ordinary case and must stay first, since a test reads its text through at(0). Book 7 has
// no author. Book 9 has outer spaces and characters that get replaced in the file name, and its
// 300000 bytes give the progress display something to show.
const QList<Book> &library()
{
    static const QList<Book> books = {
            {3, str("Пушкин Александр"), str("Евгений Онегин"), "Мой дядя самых честных правил\r\n"},
            {7, std::nullopt, str("Слово о полку Игореве"), "Не лепо ли ны бяшетъ\r\n"},
            {9, str(" Doe: J. "), str("What? Now"), QByteArray(300000, 'x')},
    };
    return books;
}

// Acts once on the open modal window as soon as the condition holds; a guard against a window
// that never closes ends the wait after a while instead of hanging the run.
class WhenReady : public QObject {
public:
    // The condition is polled every 10 ms, and only while an event loop runs, which the modal
    // window provides during UploadBook. Both callbacks usually capture locals by reference, so
    // this object has to be declared after everything they use; it is then destroyed first.
    WhenReady(std::function<bool()> condition, std::function<void()> action)
        : m_condition(std::move(condition)), m_action(std::move(action))
    {
        m_timer.setInterval(10);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            if (!m_condition())
                return;
            // The timer stops before the action runs, because the action may process events
            // itself, and a further tick would then run it a second time.
            m_timer.stop();
            m_done = true;
            m_action();
        });
        m_timer.start();
    }
    // Tells a test that its action really ran, as opposed to a window that ended before the
    // condition ever held.
    bool done() const { return m_done; }

private:
    std::function<bool()> m_condition;
    std::function<void()> m_action;
    QTimer m_timer;
    bool m_done = false;
};

// Single-shot limit for a modal wait: after 60 seconds by default it closes whichever window is
// modal at that moment, so the blocked call can return. It works from the moment it is constructed
// and must stay in scope during the call it protects.
class HangGuard : public QObject {
public:
    explicit HangGuard(int ms = 60000)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            m_fired = true;
            if (QWidget *w = QApplication::activeModalWidget())
                w->close();
        });
        m_timer.start(ms);
    }
    // Lets the test tell a window that ended by itself from one that had to be closed; without
    // this check a hang could look like a normal end.
    bool fired() const { return m_fired; }

private:
    QTimer m_timer;
    bool m_fired = false;
};

// The counts shown in "Загрузка книги...  (N)", in order.
QList<int> countsShown(const QStringList &label2)
{
    // The pattern is anchored and expects two spaces before the bracket, so "Загрузка книги...
    // (5)" yields 5, while extraction and error lines are skipped.
    static const QRegularExpression line(QStringLiteral("^Загрузка книги\\.\\.\\.  \\((\\d+)\\)$"));
    QList<int> counts;
    for (const QString &text : label2) {
        const QRegularExpressionMatch m = line.match(text);
        if (m.hasMatch())
            counts << m.captured(1).toInt();
    }
    return counts;
}

// Takes the first argument of each recorded signal, so the spy must watch a signal whose first
// argument is the text.
QStringList texts(const QSignalSpy &spy)
{
    QStringList out;
    for (const QList<QVariant> &args : spy)
        out << args.at(0).toString();
    return out;
}

// Counts down to zero from each start in turn: series({5}) is 5, 4, 3, 2, 1, 0, the six attempts
// of one full series.
QList<int> series(std::initializer_list<int> from)
{
    QList<int> out;
    for (int start : from)
        for (int n = start; n >= 0; --n)
            out << n;
    return out;
}

} // namespace

// Qt Test runs the private slots as tests in the order of their declaration and calls a slot
// ending in _data first to get the rows of the test named without that ending. initTestCase, init
// and cleanup are called by the framework as well, so none of these names can change freely.
class TestDownload : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void failedDownload_sixAttemptsThenQuestion_data();
    void failedDownload_sixAttemptsThenQuestion();
    void yes_beginsANewSeriesOfSix();
    void pageThatIsNoArchive_sixExtractionFailuresThenQuestion();
    void entryWithAnotherName_renameAbortedKeepsTheFile_secondDownloadAlike();
    void renameRefused_ourTemporaryFileGoes_data();
    void renameRefused_ourTemporaryFileGoes();
    void closeWhilePreparing_sendsNothing_data();
    void closeWhilePreparing_sendsNothing();
    void bookNotReadable_saysWhyAndRequestsNothing_data();
    void bookNotReadable_saysWhyAndRequestsNothing();
    void twoDownloadsInOneWindow_eachBeginsWithFive();
    void template_placeholdersFilledOrRequestedUnchanged_data();
    void template_placeholdersFilledOrRequestedUnchanged();
    void progress_showsBytesAndBar();
    void progress_barResetAtEveryAttempt();
    void progressText_russianUnitsAndRate_data();
    void progressText_russianUnitsAndRate();
    void window_captionButtonAndFixedSize();

    void ensureBookFile_downloadsAndNamesTheFile_data();
    void ensureBookFile_downloadsAndNamesTheFile();
    void ensureBookFile_withoutDownload_data();
    void ensureBookFile_withoutDownload();
    void ensureBookFile_escWhileRequestRuns_noFileIconOne();

private:
    QStringList bookRequests();
    QStringList booksDirListing() const;
    // Runs UploadBook; Label2's texts are collected. The window must end by itself or by `act`.
    QStringList upload(frmDownload &window, qint32 id);

    // Started once in initTestCase and shared by all tests. Faults, template and log therefore
    // survive a test, and init() has to clear them.
    std::unique_ptr<BookServer> m_server;
    // Created anew for each test, so files one test leaves in the books folder are not there for
    // the next.
    std::unique_ptr<TestEnv> m_env;
};

// Converts the library into the server's own book type and starts the server. If it does not run,
// the failed check here keeps the tests from starting at all.
void TestDownload::initTestCase()
{
    QList<TestBook> books;
    for (const Book &b : library()) {
        TestBook t;
        t.id = b.id;
        t.author = b.author;
        t.title = b.title;
        t.text = b.text;
        books << t;
    }
    m_server = std::make_unique<BookServer>(books);
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
}

void TestDownload::init()
{
    m_env = std::make_unique<TestEnv>();
    // Six attempts in a row are polled every 20 ms, not every 200: the same steps, sooner.
    SaveSetting(QStringLiteral("Testing"), QStringLiteral("DownloadPollMs"), QStringLiteral("20"));
    QVector<FixtureBook> rows;
    for (const Book &b : library()) {
        FixtureBook f;
        f.n = b.id;
        f.a = b.author ? QVariant(*b.author) : QVariant();
        f.t = b.title ? QVariant(*b.title) : QVariant();
        rows << f;
    }
    QString error;
    QVERIFY2(makeCatalog(m_env->catalogPath(), rows, &error), qPrintable(error));
    QVERIFY(m_server->clearFaults());
    QVERIFY(m_server->set(QStringLiteral("book-url"), kFullTemplate));
    QVERIFY(m_server->clearLog());
    modTools::ResetConfigForTesting();
    modTools::SetHomeAddress(m_server->baseUrl());
    g_bOffline = false;
}

void TestDownload::cleanup()
{
    modTools::ResetConfigForTesting();
    m_env.reset();
}

// Keeps only the requests for the book itself; the log also records others, such as the one for
// the configuration.
QStringList TestDownload::bookRequests()
{
    return m_server->requestLog().filter(QRegularExpression(QStringLiteral("^GET /book\\.rar")));
}

// Hidden files are listed too, so a leftover temporary file cannot go unnoticed. Folders are not
// included; a test that expects one lists the directory itself.
QStringList TestDownload::booksDirListing() const
{
    QStringList names = QDir(m_env->booksDir()).entryList(QDir::Files | QDir::Hidden);
    names.sort();
    return names;
}

// Returns only when the window has closed. The spy is attached before UploadBook so that the first
// text is not missed. A guard that fires merely logs a warning, and the checks of the calling test
// then judge the texts collected so far.
QStringList TestDownload::upload(frmDownload &window, qint32 id)
{
    QSignalSpy label2(window.download(), &BookDownload::label2Changed);
    HangGuard guard;
    window.UploadBook(id, nullptr);
    if (guard.fired())
        qWarning("the download window had to be closed by the guard");
    return texts(label2);
}

void TestDownload::failedDownload_sixAttemptsThenQuestion_data()
{
    QTest::addColumn<QString>("bookUrl");
    QTest::addColumn<QString>("faultKind");
    QTest::addColumn<QString>("faultValue");
    QTest::addColumn<QString>("statusText");   // empty: any reason the request gives
    QTest::addColumn<int>("requests");         // attempts that reach the server
    QTest::addColumn<QStringList>("settings"); // key=value of section Misc, or Section/key=value

    QTest::newRow("status 500") << kFullTemplate << "status"
                                << "500 Internal Server Error" << str("Внутренняя ошибка сервера (HTTP 500)")
                                << 6 << QStringList();
    QTest::newRow("status 400 is a failure too")
            << kFullTemplate << "status"
            << "400 Bad Request" << str("Сервер не понял запрос (HTTP 400)") << 6 << QStringList();
    QTest::newRow("connection closed without an answer")
            << kFullTemplate << "close" << QString() << str("Сервер закрыл соединение") << 6 << QStringList();
    // Port 9 of the loopback: nobody listens there.
    QTest::newRow("connection refused")
            << QStringLiteral("http://127.0.0.1:9/book.rar?id={BOOK_ID}") << QString() << QString()
            << str("Сервер отказал в соединении") << 0 << QStringList();
    QTest::newRow("malformed URL from the template")
            << QStringLiteral("{BOOK_ID} is no address") << QString() << QString()
            << str("Неверный адрес: \"3 is no address\"") << 0 << QStringList();
    // Give-up times in milliseconds (section Testing), so no attempt waits whole seconds.
    QTest::newRow("silent server: six time-outs")
            << kFullTemplate << "silent" << QString() << str("Сервер не ответил за 0,2 с") << 6
            << QStringList{"Testing/TimeoutMs=200"};
    QTest::newRow("ten bytes a second: six attempts too slow")
            << kFullTemplate << "drip"
            << "100" << str("Сервер передает данные слишком медленно: меньше 1 КБ/с за 0,3 с") << 6
            << QStringList{"Testing/TimeoutMs=500", "Testing/MinRateWindowMs=300"};
}

void TestDownload::failedDownload_sixAttemptsThenQuestion()
{
    QFETCH(QString, bookUrl);
    QFETCH(QString, faultKind);
    QFETCH(QString, faultValue);
    QFETCH(QString, statusText);
    QFETCH(int, requests);
    QFETCH(QStringList, settings);
    for (const QString &setting : settings) {
        const QString key = setting.section(QLatin1Char('='), 0, 0);
        SaveSetting(key.contains(QLatin1Char('/')) ? key.section(QLatin1Char('/'), 0, 0)
                                                   : QStringLiteral("Misc"),
                    key.section(QLatin1Char('/'), -1), setting.section(QLatin1Char('='), 1));
    }
    QVERIFY(m_server->set(QStringLiteral("book-url"), bookUrl));
    if (!faultKind.isEmpty())
        QVERIFY(m_server->setFault(QStringLiteral("book"), faultKind, -1, faultValue));

    MsgBoxResponder boxes;
    boxes.expect(str("Ошибка при загрузке данных"), MsgNo);
    frmDownload window;
    bool openAfterNo = false;
    WhenReady closer([&] { return boxes.pending() == 0 && window.cmdClose->text() == str("Закрыть"); },
                     [&] {
                         openAfterNo = window.isVisible();
                         window.cmdClose->click();
                     });
    const QStringList label2 = upload(window, 3);

    QVERIFY(boxes.verifyAllShown());
    QCOMPARE(countsShown(label2), series({5}));

    const MsgBoxResponder::Box box = boxes.shown().constFirst();
    QCOMPARE(box.style, int(MsgErrorYesNo));
    QCOMPARE(box.title, str("Ошибка при загрузке данных"));
    const QRegularExpression shape(str("^Произошла ошибка: \r\n(.+)\r\n\r\nПопробовать еще раз\\?$"));
    const QRegularExpressionMatch m = shape.match(box.text);
    QVERIFY2(m.hasMatch(), qPrintable(box.text));
    const QString reason = m.captured(1);
    if (!statusText.isEmpty())
        QCOMPARE(reason, statusText);

    QVERIFY(openAfterNo);
    QCOMPARE(window.Label2->text(), str("Произошла ошибка: ") + reason);
    QCOMPARE(window.cmdClose->text(), str("Закрыть"));
    QCOMPARE(window.Label1->text(), str("Пушкин Александр - Евгений Онегин"));
    QCOMPARE(booksDirListing(), QStringList());

    // Every attempt asks for the book under a name of its own. (The network layer may send a
    // request again by itself when a kept-alive connection closes unanswered: same name.)
    QStringList names;
    for (const QString &line : bookRequests())
        names << QUrlQuery(QUrl(line.mid(4)).query()).queryItemValue(QStringLiteral("name"));
    names.removeDuplicates();
    QCOMPARE(names.size(), requests);
}

// Answering Yes must start the count again at 5 rather than go on from 0.
void TestDownload::yes_beginsANewSeriesOfSix()
{
    // Eight failures: the first series fails, the second gets the book at its third attempt.
    QVERIFY(m_server->setFault(QStringLiteral("book"), QStringLiteral("status"), 8,
                               QStringLiteral("503 Service Unavailable")));
    MsgBoxResponder boxes;
    boxes.expect(str("Ошибка при загрузке данных"), MsgYes);
    frmDownload window;
    const QStringList label2 = upload(window, 3);

    QVERIFY(boxes.verifyAllShown());
    // Six of the eight failures use up 5 to 0, and the other two fall on 5 and 4 of the new
    // series. The attempt shown as 3 succeeds, which makes 6 + 3 = 9 requests.
    QCOMPARE(countsShown(label2), series({5}) + QList<int>({5, 4, 3}));
    QCOMPARE(bookRequests().size(), 9);
    const QString name = modTools::BookFileName(3, str("Пушкин Александр"), str("Евгений Онегин"));
    QCOMPARE(booksDirListing(), QStringList{name});
    QCOMPARE(readFile(m_env->booksDir() + QLatin1Char('/') + name), library().at(0).text);
}

// Here the transfer succeeds and the extraction fails, so the question has a different title and
// text from that of a failed request.
void TestDownload::pageThatIsNoArchive_sixExtractionFailuresThenQuestion()
{
    QVERIFY(m_server->setFault(QStringLiteral("book"), QStringLiteral("notarchive")));
    MsgBoxResponder boxes;
    boxes.expect(str("Ошибка при распаковке данных"), MsgNo);
    frmDownload window;
    WhenReady closer([&] { return boxes.pending() == 0 && window.cmdClose->text() == str("Закрыть"); },
                     [&] { window.close(); });
    const QStringList label2 = upload(window, 3);

    QVERIFY(boxes.verifyAllShown());
    // Extraction failures use the same countdown as failed requests: six pairs of loading and
    // extracting, then the error line, 13 texts in all. The whole list is compared, so an extra or
    // missing text fails too.
    QStringList expected;
    for (int n = 5; n >= 0; --n)
        expected << str("Загрузка книги...  (%1)").arg(n) << str("Извлечение из архива...");
    expected << str("Произошла ошибка!");
    QCOMPARE(label2, expected);
    QCOMPARE(bookRequests().size(), 6);

    const MsgBoxResponder::Box box = boxes.shown().constFirst();
    QCOMPARE(box.style, int(MsgErrorYesNo));
    QCOMPARE(box.text,
             str("Произошла ошибка при распаковке данных!\r\n"
                 "Скорее всего данные были искажены при передаче.\r\n\r\n"
                 "Попробовать загрузить даные еще раз?"));
    QCOMPARE(window.cmdClose->text(), str("Закрыть"));
    // Each saved page was deleted after its extraction.
    QCOMPARE(booksDirListing(), QStringList());
}

void TestDownload::entryWithAnotherName_renameAbortedKeepsTheFile_secondDownloadAlike()
{
    QVERIFY(m_server->setFault(QStringLiteral("book"), QStringLiteral("wrongname"), -1,
                               QStringLiteral("other.txt")));
    // The second download finds the first one's entry in place: it is not replaced (it may be
    // the user's by now), and the window says so at once, not in six failed extractions.
    for (int run = 1; run <= 2; ++run) {
        QVERIFY(m_server->clearLog());
        MsgBoxResponder boxes;
        if (run == 1)
            boxes.expect(str("Ошибка!"), MsgAbort);
        else
            boxes.expect(str("Ошибка при записи файла"), MsgNo);
        frmDownload window;
        WhenReady closer([&] { return boxes.pending() == 0 && window.cmdClose->text() == str("Закрыть"); },
                         [&] { window.close(); });
        HangGuard guard;
        upload(window, 3);

        QVERIFY(!guard.fired()); // the window closed itself, or the second one once it said why
        QVERIFY(boxes.verifyAllShown());
        QCOMPARE(boxes.shown().size(), 1);
        if (run == 1) {
            QCOMPARE(boxes.shown().constFirst().style, int(MsgWarningAbortRetryIgnore));
            QVERIFY(boxes.shown().constFirst().text.contains(
                    modTools::BookFileName(3, str("Пушкин Александр"), str("Евгений Онегин"))));
        } else {
            QVERIFY2(boxes.shown().constFirst().text.contains(
                             str("other.txt\" из архива не записан: файл с таким именем уже есть")),
                     qPrintable(boxes.shown().constFirst().text));
        }
        QCOMPARE(bookRequests().size(), 1);
        QCOMPARE(booksDirListing(), QStringList{QStringLiteral("other.txt")});
        QCOMPARE(modTools::FindBookFile(3), QString());
    }
}

void TestDownload::renameRefused_ourTemporaryFileGoes_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("Abort") << int(MsgAbort);
    QTest::newRow("Ignore") << int(MsgIgnore);
}

// A folder under the book's file name is not a book file, and nothing may replace it.
void TestDownload::renameRefused_ourTemporaryFileGoes()
{
    QFETCH(int, answer);
    const QString name = modTools::BookFileName(3, str("Пушкин Александр"), str("Евгений Онегин"));
    // The folder takes the exact name the extracted file should get, so the rename cannot succeed,
    // whatever the user answers.
    QVERIFY(QDir().mkpath(m_env->booksDir() + QLatin1Char('/') + name));
    MsgBoxResponder boxes;
    boxes.expect(str("Ошибка!"), answer);
    frmDownload window;
    upload(window, 3);

    QVERIFY(boxes.verifyAllShown());
    QVERIFY(QFileInfo(m_env->booksDir() + QLatin1Char('/') + name).isDir());
    // Unlike booksDirListing() this listing includes folders. The folder must be the only entry
    // left, which shows that the temporary file was removed.
    QCOMPARE(QDir(m_env->booksDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{name});
}

// The two rows stop the attempt at successive points: during the initialization shown in Label1,
// and after the first count has appeared in Label2.
void TestDownload::closeWhilePreparing_sendsNothing_data()
{
    QTest::addColumn<bool>("onLabel1");
    QTest::addColumn<QString>("text");
    QTest::newRow("while initializing") << true << str("Инициализация");
    QTest::newRow("once the count shows") << false << str("Загрузка книги...  (5)");
}

// The close request comes while the attempt processes events before it sends anything.
void TestDownload::closeWhilePreparing_sendsNothing()
{
    QFETCH(bool, onLabel1);
    QFETCH(QString, text);
    MsgBoxResponder boxes;
    frmDownload window;
    bool closed = false;
    auto closeOn = [&](const QString &shown) {
        // The flag makes the key go out once even if the same text is shown again, and later
        // proves that the awaited text appeared at all.
        if (shown == text && !closed) {
            closed = true;
            // Posted through a zero timer so that Esc arrives when the download next processes
            // events, not from inside the signal that announces the text.
            QTimer::singleShot(0, &window, [&] { QTest::keyClick(&window, Qt::Key_Escape); });
        }
    };
    if (onLabel1)
        connect(window.download(), &BookDownload::label1Changed, &window, closeOn);
    else
        connect(window.download(), &BookDownload::label2Changed, &window, closeOn);
    upload(window, 3);

    QVERIFY(closed);
    QVERIFY(window.download()->isAborted());
    // Not even the configuration was asked for, let alone the book.
    QCOMPARE(m_server->requestLog(), QStringList());
    QCOMPARE(booksDirListing(), QStringList());
    QVERIFY(boxes.shown().isEmpty());
}

// Both failures occur while the book is looked up in the catalog, so neither may cause a request
// or a question.
void TestDownload::bookNotReadable_saysWhyAndRequestsNothing_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<bool>("removeCatalog");
    QTest::addColumn<QString>("line"); // the error line, or its beginning
    QTest::newRow("book not in the catalog") << 12345 << false << str("Книга не найдена в каталоге");
    QTest::newRow("catalog file missing") << 3 << true << str("Произошла ошибка: ");
}

void TestDownload::bookNotReadable_saysWhyAndRequestsNothing()
{
    QFETCH(int, id);
    QFETCH(bool, removeCatalog);
    QFETCH(QString, line);
    if (removeCatalog)
        QVERIFY(QFile::remove(m_env->catalogPath()));
    MsgBoxResponder boxes;
    frmDownload window;
    WhenReady closer([&] { return window.cmdClose->text() == str("Закрыть"); }, [&] { window.close(); });
    upload(window, id);
    QVERIFY(closer.done());
    QVERIFY2(window.Label2->text().startsWith(line), qPrintable(window.Label2->text()));
    // Makes sure a reason follows the prefix, which has 18 characters. The other row passes as
    // well, since its own message is 27 characters long.
    QVERIFY(window.Label2->text().size() > str("Произошла ошибка: ").size());
    QCOMPARE(m_server->requestLog(), QStringList());
    QVERIFY(boxes.shown().isEmpty());
    QCOMPARE(QFile::exists(m_env->catalogPath()), !removeCatalog); // never made up
}

// The attempt counter must not carry over when one window is used twice. The first download fails
// twice and succeeds at 3; the second must show 5 again, not go on from there. That gives 3 + 1 =
// 4 requests.
void TestDownload::twoDownloadsInOneWindow_eachBeginsWithFive()
{
    QVERIFY(m_server->setFault(QStringLiteral("book"), QStringLiteral("status"), 2, QStringLiteral("500")));
    MsgBoxResponder boxes;
    frmDownload window;
    QCOMPARE(countsShown(upload(window, 3)), (QList<int>{5, 4, 3}));
    QVERIFY(!modTools::FindBookFile(3).isEmpty());
    // FindBookFile returns a bare name, so the folder is put in front. With the file gone, the
    // later check can only be met by the second download.
    QVERIFY(QFile::remove(m_env->booksDir() + QLatin1Char('/') + modTools::FindBookFile(3)));

    QCOMPARE(countsShown(upload(window, 3)), QList<int>{5});
    QVERIFY(!modTools::FindBookFile(3).isEmpty());
    QCOMPARE(bookRequests().size(), 4);
    QVERIFY(boxes.shown().isEmpty());
}

// The patterns are matched against the logged request. Known placeholders are filled wherever they
// occur; one in the wrong case stays as it is and arrives with its braces percent-encoded, and
// text already encoded is not encoded again.
void TestDownload::template_placeholdersFilledOrRequestedUnchanged_data()
{
    QTest::addColumn<QString>("bookUrl");
    QTest::addColumn<QString>("request"); // a pattern of the logged request
    QTest::newRow("no placeholder") << QStringLiteral("{HOST}/book.rar?id=3&name=fixed.tmp&x=%7Bkeep%7D")
                                    << QStringLiteral(
                                               "^GET /book\\.rar\\?id=3&name=fixed\\.tmp&x=%7Bkeep%7D$");
    QTest::newRow("book placeholders, every occurrence")
            << QStringLiteral("{HOST}/book.rar?id={BOOK_ID}&name={FILE_NAME}&again={BOOK_ID}&b={BILD}")
            << QStringLiteral("^GET /book\\.rar\\?id=3&name=doradozuduzo[0-9A-F]{32}\\.tmp&again=3&b=26$");
    QTest::newRow("case counts") << QStringLiteral("{HOST}/book.rar?id={book_id}&name=fixed.tmp")
                                 << QStringLiteral("^GET /book\\.rar\\?id=%7Bbook_id%7D&name=fixed\\.tmp$");
}

void TestDownload::template_placeholdersFilledOrRequestedUnchanged()
{
    QFETCH(QString, bookUrl);
    QFETCH(QString, request);
    QVERIFY(m_server->set(QStringLiteral("book-url"), bookUrl));
    // Whatever the server makes of it, the first request is what is looked at.
    MsgBoxResponder boxes;
    frmDownload window;
    // One logged request is enough, so the window is closed at once instead of waiting for the
    // download to succeed or run out of attempts.
    WhenReady closer([&] { return !bookRequests().isEmpty(); }, [&] { window.close(); });
    upload(window, 3);
    const QStringList requests = bookRequests();
    QVERIFY(!requests.isEmpty());
    QVERIFY2(QRegularExpression(request).match(requests.constFirst()).hasMatch(),
             qPrintable(requests.constFirst()));
}

// Checks the progress signal together with the widgets it drives: plain text while no bar is
// visible, and the format of the bar once it is.
void TestDownload::progress_showsBytesAndBar()
{
    frmDownload window;
    QSignalSpy progress(window.download(), &BookDownload::progressChanged);
    bool barSeen = false;
    QStringList shown;
    connect(window.download(), &BookDownload::progressChanged, &window, [&](qint64 received, qint64 total) {
        if (total > 0 && received > 0)
            barSeen = barSeen || window.barProgress->isVisible();
        // Reads whichever widget is showing the progress at that moment, so the list records the
        // texts as the user sees them, in order.
        shown << (window.barProgress->isVisible() ? window.barProgress->format()
                                                  : window.lblReceived->text());
    });
    MsgBoxResponder boxes;
    upload(window, 9);

    QVERIFY(!progress.isEmpty());
    const QList<QVariant> last = progress.constLast();
    QVERIFY(last.at(1).toLongLong() > 0);
    QCOMPARE(last.at(0).toLongLong(), last.at(1).toLongLong());
    QVERIFY(barSeen);
    QVERIFY(!window.barProgress->isVisible());
    QVERIFY(!window.lblReceived->isVisible());
    // The archive of 300000 bytes of text, in Russian units.
    QCOMPARE(shown.constFirst(), str("Получено: 0 байт"));
    // The back reference \1 demands that received and total read the same at the end, for example
    // "1,5 КБ из 1,5 КБ". The rate is optional, because a quick local transfer may finish before
    // one is shown.
    static const QRegularExpression whole(str("^(\\d+,\\d КБ) из \\1( \\(\\d+,\\d [КМГ]Б/с\\))?$"));
    QVERIFY2(whole.match(shown.constLast()).hasMatch(), qPrintable(shown.constLast()));
}

void TestDownload::progress_barResetAtEveryAttempt()
{
    // The first answer announces the whole book and breaks off after half of it.
    QVERIFY(m_server->setFault(QStringLiteral("book"), QStringLiteral("truncate"), 1));
    frmDownload window;
    // The start value of -2 marks "never recorded", as a real position is zero or more. For the
    // second attempt it could not be told from a reset bar by its sign alone, so barShownAtSecond
    // starts as true and fails the test if the handler never ran.
    int barAtFirst = -2;
    int barAtSecond = -2;
    bool barShownAtSecond = true;
    connect(window.download(), &BookDownload::progressChanged, &window, [&](qint64 received, qint64 total) {
        // The count in Label2 tells which attempt the progress belongs to; only values seen during
        // the first one, marked 5, are kept.
        if (total > 0 && received > 0 && countsShown({window.Label2->text()}) == QList<int>{5})
            barAtFirst = window.barProgress->value();
    });
    connect(window.download(), &BookDownload::label2Changed, &window, [&](const QString &text) {
        // The change to 4 is the moment the second attempt begins, before its own data can move
        // the bar. A reset QProgressBar reports one less than its minimum, hence the check for a
        // negative value below.
        if (countsShown({text}) == QList<int>{4}) {
            barAtSecond = window.barProgress->value();
            barShownAtSecond = window.barProgress->isVisible() || window.lblReceived->isVisible();
        }
    });
    MsgBoxResponder boxes;
    const QStringList label2 = upload(window, 9);

    QCOMPARE(countsShown(label2), QList<int>({5, 4}));
    QVERIFY2(barAtFirst > 0, "the broken answer moved the bar");
    QVERIFY2(barAtSecond < 0, qPrintable(QString::number(barAtSecond))); // reset: no value at all
    QVERIFY(!barShownAtSecond);
}

void TestDownload::progressText_russianUnitsAndRate_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<qint64>("sinceFirstBytes"); // since the first data
    QTest::addColumn<qint64>("sinceFirstMs");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing yet") << qint64(0) << qint64(-1) << qint64(0) << qint64(0)
                                 << str("Получено: 0 байт");
    QTest::newRow("two bytes, no length")
            << qint64(2) << qint64(-1) << qint64(1) << qint64(10) << str("Получено: 2 байта");
    QTest::newRow("with length, less than a second of data")
            << qint64(128000) << qint64(300000000) << qint64(127000) << qint64(999)
            << str("125,0 КБ из 286,1 МБ");
    QTest::newRow("with length and rate") << qint64(1258291) << qint64(300000000) << qint64(1258291)
                                          << qint64(1000) << str("1,2 МБ из 286,1 МБ (1,2 МБ/с)");
    QTest::newRow("rate without length")
            << qint64(6) << qint64(-1) << qint64(5) << qint64(1000) << str("Получено: 6 байт (5 байт/с)");
    // A byte a second, its first byte late: the rate counts from that byte, to the nearest unit.
    QTest::newRow("a byte a second") << qint64(2) << qint64(-1) << qint64(1) << qint64(1000)
                                     << str("Получено: 2 байта (1 байт/с)");
    QTest::newRow("0,8 bytes a second reads 1")
            << qint64(2) << qint64(-1) << qint64(1) << qint64(1250) << str("Получено: 2 байта (1 байт/с)");
    QTest::newRow("0,4 bytes a second reads 0")
            << qint64(2) << qint64(-1) << qint64(1) << qint64(2500) << str("Получено: 2 байта (0 байт/с)");
}

void TestDownload::progressText_russianUnitsAndRate()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(qint64, sinceFirstBytes);
    QFETCH(qint64, sinceFirstMs);
    QFETCH(QString, text);
    QCOMPARE(frmDownload::progressText(received, total, sinceFirstBytes, sinceFirstMs), text);
}

// Pins down the state before any download. The caption "Прервать" matters beyond looks: other
// tests take its change to "Закрыть" as the sign that a download has ended.
void TestDownload::window_captionButtonAndFixedSize()
{
    frmDownload window;
    QCOMPARE(window.windowTitle(), str("Загрузка книги..."));
    QCOMPARE(window.cmdClose->text(), str("Прервать"));
    QVERIFY(window.cmdClose->isDefault());
    QVERIFY(window.Label1->wordWrap());
    QVERIFY(window.Label2->wordWrap());
    // Twips are 1/1440 inch, so at 96 DPI 6015 by 2265 is 401 by 151 pixels. Equal minimum and
    // maximum sizes are what keep the window from being resized.
    const QSize size(platform::twipsToPixelsX(6015, &window), platform::twipsToPixelsY(2265, &window));
    QCOMPARE(window.minimumSize(), size);
    QCOMPARE(window.maximumSize(), size);
    QVERIFY(!(window.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    const QRect button = window.cmdClose->geometry();
    QCOMPARE(button.topLeft(),
             QPoint(platform::twipsToPixelsX(3420, &window), platform::twipsToPixelsY(1800, &window)));
    // The progress shares the row of the button and stays clear of it.
    QVERIFY(!window.barProgress->geometry().intersects(button));
    QVERIFY(window.barProgress->geometry().bottom() < window.height());
}

// The name is author, " - ", title, the id in square brackets and ".txt". A missing author leaves
// the separator at the start. For book 9 the outer spaces are trimmed, the colon becomes a hyphen
// and the question mark an underscore.
void TestDownload::ensureBookFile_downloadsAndNamesTheFile_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("name");
    QTest::newRow("author and title") << 3 << str("Пушкин Александр - Евгений Онегин.[3].txt");
    QTest::newRow("no author") << 7 << str(" - Слово о полку Игореве.[7].txt");
    QTest::newRow("characters replaced") << 9 << str("Doe- J. - What_ Now.[9].txt");
}

void TestDownload::ensureBookFile_downloadsAndNamesTheFile()
{
    QFETCH(int, id);
    QFETCH(QString, name);
    MsgBoxResponder boxes;
    QList<int> icons;
    // EnsureBookFile opens the window itself and does not pass through upload(), so the test needs
    // its own guard.
    HangGuard guard;
    QCOMPARE(modTools::EnsureBookFile(
                     id, [&](int icon) { icons << icon; }, nullptr),
             name);
    // Exactly one report is expected, icon 2, the same as for a file that was already on disk.
    QCOMPARE(icons, QList<int>{2});
    QCOMPARE(booksDirListing(), QStringList{name});
    for (const Book &b : library())
        if (b.id == id)
            QCOMPARE(readFile(m_env->booksDir() + QLatin1Char('/') + name), b.text);
    QVERIFY(boxes.shown().isEmpty());
}

// None of these cases may reach the server. A file on disk counts in both modes; a missing one
// off-line gives an empty name and no icon call at all.
void TestDownload::ensureBookFile_withoutDownload_data()
{
    QTest::addColumn<bool>("offline");
    QTest::addColumn<bool>("onDisk");
    QTest::addColumn<QList<int>>("icons");
    QTest::newRow("on disk, on-line") << false << true << QList<int>{2};
    QTest::newRow("on disk, off-line") << true << true << QList<int>{2};
    QTest::newRow("missing, off-line: icon left alone") << true << false << QList<int>{};
}

void TestDownload::ensureBookFile_withoutDownload()
{
    QFETCH(bool, offline);
    QFETCH(bool, onDisk);
    QFETCH(QList<int>, icons);
    g_bOffline = offline;
    // Only the [3] ties this name to the book; the rest and the upper-case extension are
    // arbitrary. The file must be found all the same and its name returned as it is on disk.
    const QString name = str("Renamed by the user.[3].TXT");
    if (onDisk) {
        // QFile::open creates a file but no folders, so the path has to exist first. An empty file
        // is enough, as only its name is looked at.
        QVERIFY(QDir().mkpath(m_env->booksDir()));
        QFile f(m_env->booksDir() + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    MsgBoxResponder boxes;
    QList<int> shown;
    HangGuard guard;
    QCOMPARE(modTools::EnsureBookFile(
                     3, [&](int icon) { shown << icon; }, nullptr),
             onDisk ? name : QString());
    QVERIFY(!guard.fired());
    QCOMPARE(shown, icons);
    QCOMPARE(m_server->requestLog(), QStringList());
    QCOMPARE(booksDirListing(), onDisk ? QStringList{name} : QStringList());
}

// Esc during a running request must end the download without retry or question: an empty name,
// icon 1, one request and no file left.
void TestDownload::ensureBookFile_escWhileRequestRuns_noFileIconOne()
{
    QVERIFY(m_server->setFault(QStringLiteral("book"), QStringLiteral("delay"), -1, QStringLiteral("30000")));
    MsgBoxResponder boxes;
    QWidget owner;
    owner.show();
    frmDownload *seen = nullptr;
    WhenReady esc(
            [&] {
                // EnsureBookFile creates the window internally, so it is found as the active modal
                // widget. The cast gives null until that is a download window, and the action uses
                // the pointer in the same timer tick that set it.
                seen = qobject_cast<frmDownload *>(QApplication::activeModalWidget());
                return seen && !bookRequests().isEmpty();
            },
            [&] { QTest::keyClick(seen, Qt::Key_Escape); });
    QList<int> icons;
    HangGuard guard;
    QCOMPARE(modTools::EnsureBookFile(
                     3, [&](int icon) { icons << icon; }, &owner),
             QString());
    QVERIFY(esc.done());
    QVERIFY(!guard.fired());
    QCOMPARE(icons, QList<int>{1});
    QCOMPARE(bookRequests().size(), 1);
    QCOMPARE(booksDirListing(), QStringList());
    QVERIFY(boxes.shown().isEmpty());
}

// Provides main() with the application object the widgets need. The moc output is included after
// it because a class with Q_OBJECT is declared in a source file, not in a header.
QTEST_MAIN(TestDownload)
#include "tst_download.moc"
