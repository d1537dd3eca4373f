// The synchronization window against the local book server: the requests it makes, what its
// labels and button show on the way, retries and the question, renames and stored values,
// closing at any moment, a database error, and the main window's sync command.
#include "bookserver.h"
#include "catalog/catalog.h"
#include "catalogfixture.h"
#include "mainwindow/frmMain.h"
#include "msgboxresponder.h"
#include "platform/twips.h"
#include "serverlink/frmSysn.h"
#include "session/homeaddress.h"
#include "session/offline.h"
#include "session/serverconfig.h"
#include "testenv.h"
#include <QApplication>
#include <QBasicTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QtTest>
#include <functional>
#include <sqlite3.h>

using namespace modTools;

namespace {

const QString kDone = QStringLiteral("Синхронизация завершена.");
const QString kApplying = QStringLiteral("Обновление локальной базы...");

// The number is the count of tries left, going from 5 down to 0, so one portion gets six tries
// before the user is asked.
QString loading(int attempt)
{
    return QStringLiteral("Получение порции данных...  (%1)").arg(attempt);
}

QString books(int n)
{
    return QStringLiteral("Книг:     %1").arg(n);
}

// What the window showed: every text that stayed on screen while the event loop ran, which is
// every text a user could have seen. A zero-interval timer makes each turn of the loop deliver
// an event, so each yield of the window is seen; texts replaced without a yield are not.
class ScreenRecorder : public QObject {
public:
    // The filter is installed on the application, so it is called for events of all objects in
    // this thread, the timer's own included. The recorder has to be declared after the window, so
    // that it is destroyed first and does not read labels that are gone.
    explicit ScreenRecorder(frmSysn &w) : m_w(w)
    {
        qApp->installEventFilter(this);
        m_tick.start(0, this);
    }
    ~ScreenRecorder() override { qApp->removeEventFilter(this); }

    QStringList label1, label2, button;
    // Runs once for every new text of Label1 or Label2 (the window acts on it as a user would).
    std::function<void(const QString &)> onNewText;

    // Called before an event is delivered, so it sees the texts as the previous turn of the loop
    // left them. Returning false lets the event go on to its receiver.
    bool eventFilter(QObject *, QEvent *) override
    {
        sample();
        return false;
    }
    // All three texts are noted before a callback runs. A callback may close the window or cause
    // more events and so enter this method again; the text it was called for is then already in
    // the list and does not trigger it twice.
    void sample()
    {
        const bool a = note(label1, m_w.Label1->text());
        const bool b = note(label2, m_w.Label2->text());
        note(button, m_w.cmdClose->text());
        if (onNewText && a)
            onNewText(label1.constLast());
        if (onNewText && b)
            onNewText(label2.constLast());
    }

private:
    // Leaves out empty texts and repeats of the last entry, and returns true just when something
    // was added. A text that comes back after another one is listed again, as "(5)" is for each
    // portion.
    static bool note(QStringList &list, const QString &text)
    {
        if (text.isEmpty() || (!list.isEmpty() && list.constLast() == text))
            return false;
        list.append(text);
        return true;
    }
    frmSysn &m_w;
    QBasicTimer m_tick;
};

// The labels repaint at most every 50 ms, so a text that lasted less may never have been on
// screen: what was shown must be texts of the full sequence in its order, ending with its last.
bool shownInOrder(const QStringList &shown, const QStringList &all)
{
    int at = 0;
    for (const QString &text : shown) {
        while (at < all.size() && all.at(at) != text)
            ++at;
        if (at == all.size()) {
            qWarning("shown out of order or never expected: %s (shown: %s)", qPrintable(text),
                     qPrintable(shown.join(QStringLiteral(" | "))));
            return false;
        }
    }
    if (shown.isEmpty() || shown.constLast() != all.constLast()) {
        qWarning("the last text shown is not %s (shown: %s)", qPrintable(all.constLast()),
                 qPrintable(shown.join(QStringLiteral(" | "))));
        return false;
    }
    return true;
}

// Both ends are included: counts(1, 3) gives three texts. Used as the full sequence from which
// shownInOrder() allows gaps.
QStringList counts(int from, int to)
{
    QStringList out;
    for (int i = from; i <= to; ++i)
        out << QStringLiteral("Книг:     %1").arg(i);
    return out;
}

// Ids run from 1 and times go up by 100, so with the default start book 3 has id 3 and time 300.
// Rising times let a test work out which books a given "since" brings.
QList<TestBook> numberedBooks(int count, qint64 firstTime = 100)
{
    QList<TestBook> out;
    for (int i = 1; i <= count; ++i)
        out.append({i, QStringLiteral("Автор %1").arg(i), QStringLiteral("Книга %1").arg(i), std::nullopt, 0,
                    firstTime + 100 * (i - 1), 1000 + i, std::nullopt});
    return out;
}

// Keeps the log lines for update.xml and undoes their percent-encoding, so that tests can look for
// braces and other signs as plain text.
QStringList updateRequests(BookServer &server)
{
    QStringList out;
    for (const QString &line : server.requestLog())
        if (line.contains(QStringLiteral("/update.xml")))
            out.append(QUrl::fromPercentEncoding(line.toUtf8()));
    return out;
}

// n, a, t, d of every row, in order of n.
QStringList catalogRows()
{
    CatalogRef conn = OpenCatalog();
    // The sort makes the list comparable with rowsOf(), which keeps the order of its input; that
    // input therefore has to be in order of id.
    const auto rows = QueryRows(*conn, QStringLiteral("select n, a, t, d from b order by n"));
    CloseCatalog(conn);
    QStringList out;
    // The first index is the column and the second the row. A NULL is written as a word, so it
    // differs from an empty string in the comparison.
    for (int r = 0; rows && r < rows->rowCount(); ++r)
        out.append(QStringLiteral("%1|%2|%3|%4")
                           .arg((*rows)(0, r).toString(),
                                (*rows)(1, r).isNull() ? QStringLiteral("NULL") : (*rows)(1, r).toString(),
                                (*rows)(2, r).isNull() ? QStringLiteral("NULL") : (*rows)(2, r).toString(),
                                (*rows)(3, r).toString()));
    return out;
}

// Writes the server's books in the same form as catalogRows(), with a missing author or title as
// "NULL", so a whole catalog can be checked with one comparison.
QStringList rowsOf(const QList<TestBook> &list)
{
    QStringList out;
    for (const TestBook &b : list)
        out.append(QStringLiteral("%1|%2|%3|%4")
                           .arg(b.id)
                           .arg(b.author.value_or(QStringLiteral("NULL")),
                                b.title.value_or(QStringLiteral("NULL")))
                           .arg(b.time));
    return out;
}

// A constraint of the engine that the book's record breaks.
bool addRefusingTrigger(const QString &catalog, qint32 bookId)
{
    sqlite3 *db = nullptr;
    const QByteArray sql = "create trigger refuse before insert on b when new.n=" + QByteArray::number(bookId)
            + " begin select raise(abort, 'запись отклонена'); end";
    const bool ok = sqlite3_open(QFile::encodeName(catalog).constData(), &db) == SQLITE_OK
            && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

} // namespace

class TestFrmSysn : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;

    // A fresh program folder with the catalog, on-line against server.
    bool prepare(const QVector<FixtureBook> &catalog, BookServer &server)
    {
        if (!server.isRunning()) {
            qWarning("book server: %s", qPrintable(server.errorString()));
            return false;
        }
        SetHomeAddress(server.baseUrl());
        g_bOffline = false;
        return makeCatalog(m_env->catalogPath(), catalog);
    }

    // Shows the window and waits until the synchronization has ended (the button says "Закрыть")
    // or the window has gone.
    static bool runToEnd(frmSysn &w, ScreenRecorder &rec, int timeoutMs = 20000)
    {
        w.show();
        QDeadlineTimer deadline(timeoutMs);
        while (!deadline.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // Takes in texts set by the last events handled, since the recorder's filter runs
            // before an event and not after it.
            rec.sample();
            if (!w.isVisible() || w.cmdClose->text() == QStringLiteral("Закрыть"))
                return true;
        }
        return false;
    }

private slots:
    // A new folder for each test, and the configuration reset, so that values from one test are
    // not seen by the next.
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        ResetConfigForTesting();
    }
    void cleanup()
    {
        m_env.reset();
        ResetConfigForTesting();
    }

    // Before anything runs: the caption, empty labels, the button, and the fixed frame in its place.
    void window_captionTextsAndFixedFrame()
    {
        frmSysn w;
        QCOMPARE(w.windowTitle(), QStringLiteral("Синхронизация данных..."));
        QCOMPARE(w.cmdClose->text(), QStringLiteral("Прервать"));
        QCOMPARE(w.Label1->text(), QString());
        QCOMPARE(w.Label2->text(), QString());
        QVERIFY(w.isModal());
        QVERIFY(!(w.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));

        const QRect frame = platform::twipsToPixels({2760, 3750, 6015, 1695}, &w);
        // The design values are in twips: the first two numbers are the position, the last two the
        // size. Minimum and maximum are both equal to that size, which is what makes the frame
        // fixed.
        QCOMPARE(w.pos(), frame.topLeft());
        QCOMPARE(w.minimumSize(), frame.size());
        QCOMPARE(w.maximumSize(), frame.size());
        QCOMPARE(w.Label1->geometry(), platform::twipsToPixels({180, 120, 5595, 315}, &w));
        QCOMPARE(w.Label2->geometry(), platform::twipsToPixels({180, 600, 5595, 315}, &w));
        QCOMPARE(w.cmdClose->geometry(), platform::twipsToPixels({3420, 1200, 2475, 375}, &w));
        // The line runs across the window between the labels and the button.
        const QRect line = w.Line1->geometry();
        QCOMPARE(line.left(), platform::twipsToPixelsX(60, &w));
        // QRect::right() is the last pixel inside the rectangle, one less than left plus width,
        // hence the 1.
        QCOMPARE(line.right() + 1, platform::twipsToPixelsX(5940, &w));
        QVERIFY(line.top() > w.Label2->geometry().bottom() && line.bottom() < w.cmdClose->geometry().top());
    }

    void portions_startFromNewestRecordAndCountAcross_data()
    {
        QTest::addColumn<QVector<FixtureBook>>("catalog");
        QTest::addColumn<QString>("since");
        QTest::addColumn<int>("onServer");
        QTest::addColumn<int>("sent");    // records in the portions
        QTest::addColumn<int>("applied"); // records that changed the catalog: the count

        QTest::newRow("empty catalog asks from 0")
                << QVector<FixtureBook>{} << QStringLiteral("0") << 6 << 6 << 6;
        // Books 1 and 2 (times 100 and 200) are there already: the request starts one second
        // before the newest, so book 2 comes again with the six after it; as it is stored, it
        // is not counted.
        QTest::newRow("catalog asks from a second before its newest record") << QVector<FixtureBook>{
                {1, QStringLiteral("Автор 1"), QStringLiteral("Книга 1"), QVariant(), 0, 100, 1001},
                {2, QStringLiteral("Автор 2"), QStringLiteral("Книга 2"), QVariant(), 0, 200,
                 1002}} << QStringLiteral("199") << 8 << 7 << 6;
        QTest::newRow("the newest record changed on the server") << QVector<FixtureBook>{
                {1, QStringLiteral("Автор 1"), QStringLiteral("Книга 1"), QVariant(), 0, 100, 1001},
                {2, QStringLiteral("Автор 2"), QStringLiteral("Старое название"), QVariant(), 0, 200,
                 1002}} << QStringLiteral("199") << 8 << 7 << 7;
    }

    void portions_startFromNewestRecordAndCountAcross()
    {
        QFETCH(QVector<FixtureBook>, catalog);
        QFETCH(QString, since);
        QFETCH(int, onServer);
        QFETCH(int, sent);
        QFETCH(int, applied);
        const QList<TestBook> library = numberedBooks(onServer);
        BookServer server(library, {QStringLiteral("--portion-size"), QStringLiteral("3")});
        QVERIFY(prepare(catalog, server));
        MsgBoxResponder boxes;

        frmSysn w;
        ScreenRecorder rec(w);
        QVERIFY(runToEnd(w, rec));

        const QStringList requests = updateRequests(server);
        const int portions = (sent + 2) / 3;
        QCOMPARE(requests.size(), portions);
        QVERIFY2(requests[0].contains(QStringLiteral("since=") + since + QLatin1Char('&')),
                 qPrintable(requests[0]));
        QStringList label1;
        for (int i = 0; i < portions; ++i)
            label1 << loading(5) << kApplying;
        QVERIFY(shownInOrder(rec.label1, label1 << kDone));
        QVERIFY(shownInOrder(
                rec.button,
                {QStringLiteral("Прервать"), QStringLiteral("Превать"), QStringLiteral("Закрыть")}));
        QVERIFY(shownInOrder(rec.label2, counts(1, applied)));
        QCOMPARE(w.Label2->text(), books(applied));
        QCOMPARE(catalogRows(), rowsOf(library));
        QVERIFY(w.isVisible()); // the window waits for the user
    }

    void emptyFirstPortion_completesWithEmptyCount()
    {
        BookServer server(numberedBooks(2), {});
        // The one stored book has time 5000, newer than the server's 100 and 200, so the first
        // answer holds no records. That is a normal end: one request, no count, and the catalog
        // left as it was.
        QVERIFY(prepare({{9, QStringLiteral("А"), QStringLiteral("Т"), QVariant(), 0, 5000, 1}}, server));
        MsgBoxResponder boxes;

        frmSysn w;
        ScreenRecorder rec(w);
        QVERIFY(runToEnd(w, rec));

        QCOMPARE(w.Label1->text(), kDone);
        QCOMPARE(w.Label2->text(), QString());
        QCOMPARE(w.cmdClose->text(), QStringLiteral("Закрыть"));
        QCOMPARE(updateRequests(server).size(), 1);
        QCOMPARE(catalogRows().size(), 1);
    }

    void failedLoads_retryAtOnceThenAsk_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("failures");
        QTest::addColumn<QStringList>("label1");
        // Starts with the applying text of the first portion, because the rows list just its
        // tries. The second portion then begins at 5, which shows that the failures before do not
        // carry over.
        const QStringList secondPortion{kApplying, loading(5), kApplying, kDone};

        QTest::newRow("one failure: 5 then 4, next portion at 5 again")
                << QStringLiteral("status") << 1 << (QStringList{loading(5), loading(4)} + secondPortion);
        QTest::newRow("malformed portion is a failed load")
                << QStringLiteral("badxml") << 1 << (QStringList{loading(5), loading(4)} + secondPortion);
        QTest::newRow("body cut short") << QStringLiteral("truncate") << 2
                                        << (QStringList{loading(5), loading(4), loading(3)} + secondPortion);
        // Tries 5 to 0 make six requests. After the question the answer Yes starts a new round at
        // 5, which succeeds as the six faults are used up.
        QTest::newRow("six failures: the question, Yes starts at 5")
                << QStringLiteral("status") << 6
                << (QStringList{loading(5), loading(4), loading(3), loading(2), loading(1), loading(0),
                                loading(5)}
                    + secondPortion);
    }

    void failedLoads_retryAtOnceThenAsk()
    {
        QFETCH(QString, kind);
        QFETCH(int, failures);
        QFETCH(QStringList, label1);
        BookServer server(numberedBooks(6), {QStringLiteral("--portion-size"), QStringLiteral("3")});
        QVERIFY(prepare({}, server));
        // The fault lasts for exactly the given number of requests, and the one after it is
        // answered normally.
        QVERIFY(server.setFault(QStringLiteral("update"), kind, failures,
                                kind == QLatin1String("status") ? QStringLiteral("500") : QString()));
        MsgBoxResponder boxes;
        if (failures == 6)
            boxes.expect(QStringLiteral("Попробовать еще раз?"), MsgYes);

        frmSysn w;
        ScreenRecorder rec(w);
        QVERIFY(runToEnd(w, rec));

        QVERIFY(shownInOrder(rec.label1, label1));
        QVERIFY(boxes.verifyAllShown());
        if (failures == 6) {
            const MsgBoxResponder::Box &box = boxes.shown().constFirst();
            QCOMPARE(box.title, QStringLiteral("Ошибка!"));
            QCOMPARE(box.style, int(MsgErrorYesNo));
            QVERIFY2(box.text.startsWith(QStringLiteral("Ошибка при получении данных:\r\n")),
                     qPrintable(box.text));
            QVERIFY2(box.text.endsWith(QStringLiteral("\r\n\r\nПопробовать еще раз?")), qPrintable(box.text));
            // The component's reason sits between the two, and says something.
            QVERIFY(box.text.size()
                    > QStringLiteral("Ошибка при получении данных:\r\n\r\n\r\nПопробовать еще раз?").size());
        }
        // Six books in portions of three need two good requests, and the failed ones come on top:
        // one failure makes 3, six make 8.
        QCOMPARE(updateRequests(server).size(), failures + 2);
        QCOMPARE(w.Label2->text(), books(6));
        QCOMPARE(catalogRows().size(), 6);
    }

    // The first portion is applied, then its link leads to an address that refuses, and the user
    // declines another round. The window closes itself, the done text is not shown, and the three
    // books already written stay in the catalog.
    void noAfterSixFailures_closesAndKeepsEarlierPortions()
    {
        BookServer server(numberedBooks(6), {QStringLiteral("--portion-size"), QStringLiteral("3")});
        QVERIFY(prepare({}, server));
        // The second portion lives where nothing answers.
        QVERIFY(server.set(QStringLiteral("next-url"),
                           QStringLiteral("http://127.0.0.1:1/update.xml?cursor={CURSOR}")));
        MsgBoxResponder boxes;
        boxes.expect(QStringLiteral("Попробовать еще раз?"), MsgNo);

        frmSysn w;
        ScreenRecorder rec(w);
        QVERIFY(runToEnd(w, rec));

        QVERIFY(!w.isVisible());
        QVERIFY(boxes.verifyAllShown());
        // The texts are brought up to date before the question: the counter stood at 0.
        QVERIFY(shownInOrder(rec.label1,
                             {loading(5), kApplying, loading(5), loading(4), loading(3), loading(2),
                              loading(1), loading(0)}));
        QCOMPARE(catalogRows(), rowsOf(numberedBooks(3)));
    }

    // One portion with several kinds of record: changed titles, a new book, apostrophes, a missing
    // author and malformed numbers. It checks which files on disk are renamed and that the stored
    // values equal the sent ones.
    void records_renameFilesAndStoreExactly()
    {
        QTemporaryDir libraryDir;
        QVERIFY(writeTestLibrary(
                libraryDir.path(),
                {{5, QStringLiteral("Гоголь"), QStringLiteral("Новое название"), std::nullopt, 0, 100, 1,
                  std::nullopt},
                 {6, QStringLiteral("Гоголь"), QStringLiteral("Шинель"), std::nullopt, 0, 110, 1,
                  std::nullopt},
                 {7, QStringLiteral("O'Connor Д'Артаньян"), QStringLiteral("Don't"), std::nullopt, 0, 120, 1,
                  std::nullopt},
                 {11, std::nullopt, QStringLiteral("Без автора"), std::nullopt, 0, 170, 1, std::nullopt}}));
        {
            // Records the server passes on as it has them; the client must leave them out.
            QFile tsv(libraryDir.path() + QStringLiteral("/catalog.tsv"));
            QVERIFY(tsv.open(QIODevice::Append));
            // Each line spoils one number: "abc" and "1.5" are not integers, and 99999999999 is
            // beyond 2147483647, the top of the signed 32-bit range.
            tsv.write("8\tA\tT\t\\N\tabc\t130\t1\n"
                      "9\tA\tT\t\\N\t0\t140\t1.5\n"
                      "10\tA\tT\t\\N\t0\t99999999999\t1\n");
        }
        // A portion size of 10 puts all the records in one answer, so the bad ones stand among the
        // good.
        BookServer server(libraryDir.path(), {QStringLiteral("--portion-size"), QStringLiteral("10")});
        QVERIFY(prepare(
                {{5, QStringLiteral("Гоголь"), QStringLiteral("Старое"), QVariant(), 0, 50, 1},
                 {11, QStringLiteral("Гоголь"), QStringLiteral("Старое без автора"), QVariant(), 0, 60, 1}},
                server));
        QVERIFY(QDir().mkpath(m_env->booksDir()));
        // The id in brackets ties a file to its book. The first has the exact old name of book 5,
        // the second differs from the name of book 6 in letter case, and the third belongs to the
        // book whose author is missing from the new record.
        for (const char *name :
             {"Гоголь - Старое.[5].txt", "гоголь - шинель.[6].TXT", "Гоголь - Старое без автора.[11].txt"}) {
            QFile f(m_env->booksDir() + QLatin1Char('/') + QString::fromUtf8(name));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        MsgBoxResponder boxes;

        frmSysn w;
        ScreenRecorder rec(w);
        QVERIFY(runToEnd(w, rec));

        QCOMPARE(w.Label1->text(), kDone);
        // The four good records are counted; the three left out are not.
        QCOMPARE(w.Label2->text(), books(4));
        QStringList files = QDir(m_env->booksDir()).entryList(QDir::Files);
        // Sorts by character code, which puts the capital letter before the small one on each
        // system, whatever order the directory listing used.
        files.sort();
        // Just the file of book 5 gets a new name. The one that differs by case keeps its
        // spelling, and the book without an author keeps its old file although its title in the
        // catalog has changed.
        QCOMPARE(files,
                 (QStringList{QStringLiteral("Гоголь - Новое название.[5].txt"),
                              QStringLiteral("Гоголь - Старое без автора.[11].txt"),
                              QStringLiteral("гоголь - шинель.[6].TXT")}));
        QCOMPARE(catalogRows(),
                 (QStringList{QStringLiteral("5|Гоголь|Новое название|100"),
                              QStringLiteral("6|Гоголь|Шинель|110"),
                              QStringLiteral("7|O'Connor Д'Артаньян|Don't|120"),
                              QStringLiteral("11|NULL|Без автора|170")}));
    }

    // The server's link to the next portion is a template. Host, installation id and build number
    // must be filled in, while the placeholder for the last update time has to go out as it
    // stands. With two books and a portion size of 1, the second request is the one made from the
    // template.
    void nextTemplate_fillsCommonPlaceholdersOnly()
    {
        BookServer server(numberedBooks(2), {QStringLiteral("--portion-size"), QStringLiteral("1")});
        QVERIFY(prepare({}, server));
        QVERIFY(server.set(
                QStringLiteral("next-url"),
                QStringLiteral(
                        "{HOST}/"
                        "update.xml?cursor={CURSOR}&id={INSTALL_ID}&b={BILD}&t={LAST_UPDATE_UNIXTIME}")));
        MsgBoxResponder boxes;

        frmSysn w;
        ScreenRecorder rec(w);
        QVERIFY(runToEnd(w, rec));

        const QStringList requests = updateRequests(server);
        QCOMPARE(requests.size(), 2);
        const QString id = GetInstallID();
        QCOMPARE(id.size(), 32);
        // The ampersands on both sides check that the two values stand alone and next to each
        // other, with nothing added.
        QVERIFY2(requests[1].contains(QStringLiteral("&id=") + id + QStringLiteral("&b=26&")),
                 qPrintable(requests[1]));
        QVERIFY2(requests[1].endsWith(QStringLiteral("&t={LAST_UPDATE_UNIXTIME}")), qPrintable(requests[1]));
        QVERIFY2(!requests[0].contains(QLatin1Char('{')), qPrintable(requests[0]));
        // Both books have arrived, so the filled-in address led to the second portion.
        QCOMPARE(catalogRows().size(), 2);
    }

    void closeWhileLoading_ignoresLateAnswer_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("button") << QStringLiteral("button");
        QTest::newRow("Esc") << QStringLiteral("esc");
        QTest::newRow("close box") << QStringLiteral("close");
    }

    // Closes the window in one of three ways while the server holds its answer back for 700 ms.
    // Each way must end the synchronization: no further text, no second request, and nothing
    // written when the answer comes.
    void closeWhileLoading_ignoresLateAnswer()
    {
        QFETCH(QString, how);
        BookServer server(numberedBooks(3), {});
        QVERIFY(prepare({}, server));
        QVERIFY(server.setFault(QStringLiteral("update"), QStringLiteral("delay"), 1, QStringLiteral("700")));
        MsgBoxResponder boxes;

        frmSysn w;
        ScreenRecorder rec(w);
        // Closed once the request is at the server, so that its answer does come.
        QTimer atServer;
        atServer.setInterval(10);
        // Looks at the server's log every 10 ms and acts once the request is there. It stops
        // itself first, so that the close is not tried again while it is being handled.
        QObject::connect(&atServer, &QTimer::timeout, &w, [&] {
            if (updateRequests(server).isEmpty())
                return;
            atServer.stop();
            if (how == QLatin1String("button"))
                w.cmdClose->click();
            else if (how == QLatin1String("esc"))
                QTest::keyClick(&w, Qt::Key_Escape);
            else
                w.close();
        });
        // Starts the watch when the first loading text is on screen, which means the window has
        // begun its work.
        rec.onNewText = [&](const QString &text) {
            if (text == loading(5) && !atServer.isActive())
                atServer.start();
        };
        QVERIFY(runToEnd(w, rec));
        QVERIFY(!w.isVisible());
        // The answer arrives after the close and must change nothing.
        QTest::qWait(1200);
        QCOMPARE(rec.label1, QStringList{loading(5)});
        QCOMPARE(updateRequests(server).size(), 1);
        QVERIFY(catalogRows().isEmpty());
    }

    // Portions long enough to be on screen while they are written (which one is under way when
    // the first count shows depends on the machine's speed: that one goes in whole); and
    // portions small enough to be written at once but large enough to be asked for ahead, two
    // at a time, each held back 100 ms by the server, so that the run outlasts the close on any
    // machine.
    void closeWhileApplying_finishesPortionAndRequestsNoMore_data()
    {
        QTest::addColumn<int>("portion");
        QTest::addColumn<int>("portions");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<int>("ahead"); // portions that may have been asked for past those written
        QTest::newRow("2 portions of 50000") << 50000 << 2 << 0 << 1;
        QTest::newRow("20 portions of 400, fetched ahead") << 400 << 20 << 100 << 2;
    }

    void closeWhileApplying_finishesPortionAndRequestsNoMore()
    {
        QFETCH(int, portion);
        QFETCH(int, portions);
        QFETCH(int, delayMs);
        QFETCH(int, ahead);
        BookServer server(numberedBooks(portions * portion),
                          {QStringLiteral("--portion-size"), QString::number(portion)});
        QVERIFY(prepare({}, server));
        if (delayMs > 0)
            QVERIFY(server.setFault(QStringLiteral("update"), QStringLiteral("delay"), -1,
                                    QString::number(delayMs)));
        MsgBoxResponder boxes;

        frmSysn w;
        ScreenRecorder rec(w);
        qsizetype requestsAtClose = -1;
        rec.onNewText = [&](const QString &text) {
            if (requestsAtClose < 0 && text.startsWith(QStringLiteral("Книг:"))) {
                requestsAtClose = updateRequests(server).size();
                w.cmdClose->click();
            }
        };
        QVERIFY(runToEnd(w, rec, 60000));
        QVERIFY(!w.isVisible());
        QVERIFY(requestsAtClose > 0);
        QTest::qWait(300);

        // Whole portions only, and not all of them: the next ones (asked for while writing) are
        // not written, and no more is asked for than those written and the look-ahead. (A request
        // made just before the close may reach the server's log after it: the count logged at
        // the close is no bound.)
        const QStringList stored = catalogRows();
        QVERIFY2(stored.size() % portion == 0 && stored.size() > 0 && stored.size() < portions * portion,
                 qPrintable(QStringLiteral("%1 rows").arg(stored.size())));
        QCOMPARE(stored, rowsOf(numberedBooks(int(stored.size()))));
        QVERIFY2(updateRequests(server).size() <= stored.size() / portion + ahead,
                 qPrintable(QStringLiteral("%1 requests, %2 rows")
                                    .arg(updateRequests(server).size())
                                    .arg(stored.size())));
        // No repaint after the close: one count was on screen, none past what was written.
        QCOMPARE(rec.label2.size(), 1);
        const QString shown = rec.label2.constFirst();
        QVERIFY2(shown.mid(shown.indexOf(QLatin1Char(':')) + 1).trimmed().toInt() <= stored.size(),
                 qPrintable(shown));
    }

    // A repaint per record would cost more than the record: the count moves at most every 50 ms,
    // and the last count is always shown. The server holds back every portion for 100 ms, so the
    // run lasts longer than one 50 ms pace however fast this machine writes.
    void labels_repaintedAtMostEvery50ms()
    {
        const int count = 20000;
        const int portion = 5000;
        BookServer server(numberedBooks(count), {QStringLiteral("--portion-size"), QString::number(portion)});
        QVERIFY(prepare({}, server));
        QVERIFY(server.setFault(QStringLiteral("update"), QStringLiteral("delay"), -1,
                                QStringLiteral("100")));
        MsgBoxResponder boxes;

        frmSysn w;
        ScreenRecorder rec(w);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(runToEnd(w, rec, 120000));
        const qint64 elapsed = clock.elapsed();

        QCOMPARE(w.Label2->text(), books(count));
        QVERIFY(elapsed >= (count / portion) * 100);
        // Portions come at least 100 ms apart: the first count on screen is not the last.
        QVERIFY2(rec.label2.size() >= 2, qPrintable(rec.label2.join(QStringLiteral(" | "))));
        // Repaints 50 ms apart fit at most elapsed / 50 + 1 times into the run.
        QVERIFY2(rec.label2.size() <= elapsed / 50 + 1,
                 qPrintable(QStringLiteral("%1 counts in %2 ms").arg(rec.label2.size()).arg(elapsed)));
        QVERIFY(shownInOrder(rec.label2, counts(1, count)));
    }

    // Book 5 is refused in the second portion, which holds books 4 to 6. Book 4 had gone in before
    // it, so the rollback has to take it out again.
    void databaseError_showsItRollsBackPortionAndStops()
    {
        BookServer server(numberedBooks(9), {QStringLiteral("--portion-size"), QStringLiteral("3")});
        QVERIFY(prepare({}, server));
        QVERIFY(addRefusingTrigger(m_env->catalogPath(), 5));
        MsgBoxResponder boxes;
        // The expected text is the message raised by the trigger, so the box must pass on the
        // database's own words.
        boxes.expect(QStringLiteral("запись отклонена"), MsgOk);

        frmSysn w;
        ScreenRecorder rec(w);
        QVERIFY(runToEnd(w, rec));

        QVERIFY(boxes.verifyAllShown());
        QCOMPARE(boxes.shown().constFirst().style, int(MsgWarningOk));
        QVERIFY(w.isVisible());
        QCOMPARE(w.cmdClose->text(), QStringLiteral("Закрыть"));
        // The first portion stays, none of the second; the third may have been asked for while
        // the second was written, but it is not applied and nothing after it is asked for.
        QCOMPARE(catalogRows(), rowsOf(numberedBooks(3)));
        // The count goes back to what is really stored: books of the portion that was rolled back
        // are no longer included.
        QCOMPARE(w.Label2->text(), books(3));
        const int requests = int(updateRequests(server).size());
        QVERIFY2(requests == 2 || requests == 3, qPrintable(QString::number(requests)));
    }

    // The failure comes before a first portion is asked for, so there are no tries to count and no
    // question. One warning with the reason appears, and the window stays open with the button
    // turned to closing.
    void serverGoneBeforeStart_showsReasonAndOffersClose()
    {
        QVERIFY(makeCatalog(m_env->catalogPath(), {}));
        SetHomeAddress(QStringLiteral("http://127.0.0.1:1/"));
        g_bOffline = false;
        MsgBoxResponder boxes;
        boxes.expect(QStringLiteral("Ошибка!"), MsgOk);

        frmSysn w;
        ScreenRecorder rec(w);
        QVERIFY(runToEnd(w, rec));

        QVERIFY(boxes.verifyAllShown());
        QCOMPARE(boxes.shown().constFirst().style, int(MsgWarningOk));
        QVERIFY(!boxes.shown().constFirst().text.isEmpty());
        QVERIFY(w.isVisible());
        QCOMPARE(w.cmdClose->text(), QStringLiteral("Закрыть"));
        // Not one loading text was shown, which separates this case from a portion that fails
        // later.
        QVERIFY(rec.label1.isEmpty());
    }

    // In off-line mode the command must stop at a warning. No server is started, and the last
    // check makes sure that the synchronization window was not left open.
    void mainWindowSync_offlineRefuses()
    {
        QVERIFY(makeCatalog(m_env->catalogPath(), {}));
        frmMain main;
        main.setTag(QStringLiteral("*"));
        g_bOffline = true;
        MsgBoxResponder boxes;
        boxes.expect(QStringLiteral("Синхронизация невозможна"), MsgOk);

        main.mnuSync_Click();

        QVERIFY(boxes.verifyAllShown());
        QCOMPARE(boxes.shown().constFirst().text,
                 QStringLiteral("Для синхронизации необходимо быть в режиме On-Line!"));
        QCOMPARE(boxes.shown().constFirst().style, int(MsgWarningOk));
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The command blocks until the modal window is closed, so the test needs something that acts
    // from inside that wait. The watch is queued beforehand, finds the window when it has
    // finished, checks it and clicks it shut, after which the command returns.
    void mainWindowSync_onlineShowsWindowThenRefreshesCaption()
    {
        BookServer server(numberedBooks(4), {});
        QVERIFY(prepare({}, server));
        frmMain main;
        main.setTag(QStringLiteral("*")); // no version check on activation
        main.show();
        const QString before = main.windowTitle();
        MsgBoxResponder boxes;

        bool sawWindow = false;
        std::function<void()> watch = [&] {
            auto *w = qobject_cast<frmSysn *>(QApplication::activeModalWidget());
            if (w && w->cmdClose->text() == QStringLiteral("Закрыть")) {
                sawWindow = w->parentWidget() == &main && w->Label2->text() == books(4);
                w->cmdClose->click();
                return;
            }
            // Not open or not finished yet: looks again in 20 ms. The function is captured by
            // reference and must live until the command has returned, which it does as a local of
            // this test.
            QTimer::singleShot(20, &main, watch);
        };
        // Has to be queued before the command below, as nothing after that line runs while the
        // window is open.
        QTimer::singleShot(0, &main, watch);
        main.cmdSync_Click(); // on-line: the same as the menu item

        QVERIFY(sawWindow);
        QCOMPARE(catalogRows().size(), 4);
        const QString after = main.windowTitle();
        // The caption must have changed by itself, and a further UpdateCaption() must not alter
        // it, which shows that the command had already brought it up to date.
        QVERIFY(after != before);
        main.UpdateCaption();
        QCOMPARE(main.windowTitle(), after);
    }
};

QTEST_MAIN(TestFrmSysn)
#include "tst_frmsysn.moc"
