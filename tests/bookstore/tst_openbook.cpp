#include "bookfiles/bookfiles.h"
#include "bookserver.h"
#include "catalogfixture.h"
#include "mainwindow/booklistmodel.h"
#include "mainwindow/frmMain.h"
#include "msgboxresponder.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "session/homeaddress.h"
#include "session/offline.h"
#include "session/selectionlist.h"
#include "session/serverconfig.h"
#include "testenv.h"
#include "windowprobe.h"
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <memory>

namespace {

QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

const QByteArray kText = "Мой дядя самых честных правил\r\n";

} // namespace

// The main window's open command: the selected row's book, fetched when missing, handed to the
// viewer with its full path; the row's icon follows the disk.
class TestOpenBook : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void open_fetchesAndOpensTheSelectedBook_data();
    void open_fetchesAndOpensTheSelectedBook();
    void open_offline_data();
    void open_offline();
    void open_withoutSelection_doesNothing();
    void open_desktopOpener_data();
    void open_desktopOpener();

private:
    std::unique_ptr<frmMain> openWindowWithRows();
    int iconOf(frmMain *w, qint32 id);

    // Started once in initTestCase() and shared by the tests, so its request log has to be cleared
    // in init() before a test can make claims about it.
    std::unique_ptr<BookServer> m_server;
    std::unique_ptr<TestEnv> m_env;
    // Paths given to the viewer hook, in the order of the calls. The hook captures this and
    // appends here, and init() empties the list.
    QStringList m_opened;
};

void TestOpenBook::initTestCase()
{
    TestBook onegin;
    onegin.id = 3;
    onegin.author = str("Пушкин Александр");
    onegin.title = str("Евгений Онегин");
    onegin.text = kText;
    TestBook other;
    other.id = 8;
    other.author = str("Толстой Лев");
    other.title = str("Война и мир");
    m_server = std::make_unique<BookServer>(QList<TestBook>{onegin, other});
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
}

void TestOpenBook::init()
{
    m_env = std::make_unique<TestEnv>();
    QString error;
    // Ids, authors and titles repeat those of the server's books in initTestCase(); the tests look
    // the rows up by ids 3 and 8.
    QVERIFY2(makeCatalog(m_env->catalogPath(),
                         {{3, str("Пушкин Александр"), str("Евгений Онегин"), QVariant(), 0, 1000000000, 10},
                          {8, str("Толстой Лев"), str("Война и мир"), QVariant(), 0, 1100000000, 10}},
                         &error),
             qPrintable(error));
    QVERIFY(m_server->clearLog());
    modTools::ResetConfigForTesting();
    // Set after the reset, so that the server's address is the one in force when the window is
    // created.
    modTools::SetHomeAddress(m_server->baseUrl());
    // These globals outlive a test: open_offline() leaves g_bOffline true, and without this line
    // the next test would start offline.
    g_bOffline = false;
    g_sSelectedBooks.clear();
    m_opened.clear();
    // Returning true tells the caller that the file was taken by a viewer. open_desktopOpener()
    // removes this hook again to reach the platform's opener.
    platform::setViewerForTesting([this](const QString &path) {
        m_opened << path;
        return true;
    });
}

void TestOpenBook::cleanup()
{
    modTools::ResetConfigForTesting();
    m_env.reset();
}

// Problems here give a warning instead of a failure, because QVERIFY returns without a value and
// so does not fit a function that returns the window. A list left short then shows up in the
// caller's own checks.
std::unique_ptr<frmMain> TestOpenBook::openWindowWithRows()
{
    auto w = std::make_unique<frmMain>();
    w->setTag(QStringLiteral("*")); // no version check: the test sets the mode itself
    w->show();
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("window not exposed");
    // The row count is read straight after the click, so the search has to finish within click().
    control<QToolButton>(w.get(), "cmdRefresh")->click();
    auto *view = control<QTreeView>(w.get(), "lstBooks");
    if (view->model()->rowCount() != 2)
        qWarning("the search did not list both books");
    return w;
}

// The tests expect 1 for a book that is not on disk and 2 for one that is.
int TestOpenBook::iconOf(frmMain *w, qint32 id)
{
    return rowOf(w, id).data(BookListModel::SmallIconRole).toInt();
}

void TestOpenBook::open_fetchesAndOpensTheSelectedBook_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<QString>("booksFolder"); // Misc/BooksFolder, in the data folder
    QTest::newRow("popup entry") << "mnuView"
                                 << "";
    QTest::newRow("Enter in the list") << "enter"
                                       << "";
    QTest::newRow("double-click below the rows") << "doubleclick"
                                                 << "";
    QTest::newRow("popup entry, a books folder of the user's") << "mnuView"
                                                               << "Мои книги";
}

void TestOpenBook::open_fetchesAndOpensTheSelectedBook()
{
    QFETCH(QString, trigger);
    QFETCH(QString, booksFolder);
    SaveSetting(QStringLiteral("Misc"), QStringLiteral("BooksFolder"), booksFolder);
    MsgBoxResponder boxes;
    auto w = openWindowWithRows();
    auto *view = control<QTreeView>(w.get(), "lstBooks");
    QCOMPARE(iconOf(w.get(), 3), 1);
    view->setCurrentIndex(rowOf(w.get(), 3));

    if (trigger == QLatin1String("mnuView")) {
        control<QAction>(w.get(), "mnuView")->trigger();
    } else if (trigger == QLatin1String("enter")) {
        view->setFocus();
        QTest::keyClick(view, Qt::Key_Return);
    } else {
        const QPoint below(10, view->viewport()->height() - 5);
        QVERIFY(!view->indexAt(below).isValid());
        QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, below);
    }

    const QString name = modTools::BookFileName(3, str("Пушкин Александр"), str("Евгений Онегин"));
    const QString folder =
            booksFolder.isEmpty() ? m_env->booksDir() : m_env->dir() + QLatin1Char('/') + booksFolder;
    QCOMPARE(m_opened, QStringList{folder + QLatin1Char('/') + name});
    QFile file(m_opened.constFirst());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), kText);
    QCOMPARE(iconOf(w.get(), 3), 2);
    QCOMPARE(iconOf(w.get(), 8), 1);
    QVERIFY(boxes.shown().isEmpty());

    // Opened again, the book on disk goes straight to the viewer.
    m_server->clearLog();
    control<QAction>(w.get(), "mnuView")->trigger();
    QCOMPARE(m_opened.size(), 2);
    QCOMPARE(m_opened.at(1), m_opened.at(0));
    QCOMPARE(m_server->requestLog(), QStringList());
}

void TestOpenBook::open_offline_data()
{
    QTest::addColumn<bool>("onDisk");
    QTest::newRow("on disk: opened") << true;
    QTest::newRow("missing: nothing happens") << false;
}

void TestOpenBook::open_offline()
{
    QFETCH(bool, onDisk);
    // No part of this name comes from the book's author or title. The [3] is its one link to the
    // book, so the expected path shows that the file is found by the id in brackets.
    const QString path = m_env->booksDir() + QStringLiteral("/old name.[3].txt");
    if (onDisk) {
        QVERIFY(QDir().mkpath(m_env->booksDir()));
        // The file stays empty: being there is enough for the book to count as on disk.
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    MsgBoxResponder boxes;
    auto w = openWindowWithRows();
    // Switched on after the list is filled, so that just the open command runs offline. The empty
    // request log below also covers the filling of the list.
    g_bOffline = true;
    control<QTreeView>(w.get(), "lstBooks")->setCurrentIndex(rowOf(w.get(), 3));
    control<QAction>(w.get(), "mnuView")->trigger();

    QCOMPARE(m_opened, onDisk ? QStringList{path} : QStringList());
    QCOMPARE(iconOf(w.get(), 3), onDisk ? 2 : 1);
    QCOMPARE(m_server->requestLog(), QStringList());
    QVERIFY(boxes.shown().isEmpty());
}

void TestOpenBook::open_withoutSelection_doesNothing()
{
    MsgBoxResponder boxes;
    auto w = openWindowWithRows();
    control<QTreeView>(w.get(), "lstBooks")->setCurrentIndex(QModelIndex());
    // Called directly, not through mnuView, so the method itself has to cope with an invalid
    // current index.
    w->openSelectedBook();
    QCOMPARE(m_opened, QStringList());
    QCOMPARE(m_server->requestLog(), QStringList());
    QVERIFY(boxes.shown().isEmpty());
}

void TestOpenBook::open_desktopOpener_data()
{
    QTest::addColumn<QByteArray>("opener"); // the xdg-open stand-in's script; empty: none at all
    QTest::addColumn<bool>("box");
    QTest::newRow("a viewer takes it") << QByteArray("echo \"$1\" >\"${0%/*}/opened\"\n") << false;
    QTest::newRow("no viewer for the file")
            << QByteArray("echo \"$1\" >\"${0%/*}/opened\"\necho 'no method available' >&2\nexit 3\n")
            << true;
    QTest::newRow("no opener at all") << QByteArray() << true;
}

// The real opener of the platform, xdg-open, with a logging stand-in found on PATH.
void TestOpenBook::open_desktopOpener()
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    QSKIP("xdg-open is the opener of the other systems");
#endif
    QFETCH(QByteArray, opener);
    QFETCH(bool, box);
    QTemporaryDir bin;
    if (!opener.isEmpty()) {
        QFile script(bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\n" + opener);
        script.close();
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", QFile::encodeName(bin.path()));
    platform::setViewerForTesting({});
    const QString book = m_env->booksDir() + QStringLiteral("/Пушкин - Онегин.[3].txt");
    QVERIFY(QDir().mkpath(m_env->booksDir()));
    QFile(book).open(QIODevice::WriteOnly);

    MsgBoxResponder boxes;
    if (box)
        boxes.expect(QStringLiteral("Открытие книги"), MsgOk);
    auto w = openWindowWithRows();
    control<QTreeView>(w.get(), "lstBooks")->setCurrentIndex(rowOf(w.get(), 3));
    control<QAction>(w.get(), "mnuView")->trigger();
    qputenv("PATH", path);

    if (!opener.isEmpty()) {
        const auto logged = [&bin] {
            QFile log(bin.filePath(QStringLiteral("opened")));
            return log.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(log.readAll()) : QString();
        };
        QTRY_COMPARE(logged(), book + QLatin1Char('\n'));
    }
    if (box) {
        QTRY_COMPARE(boxes.shown().size(), 1);
        QCOMPARE(boxes.shown().first().text,
                 QStringLiteral("Не удалось открыть книгу: нет программы для просмотра текстовых файлов.\r\n")
                         + book);
        QCOMPARE(boxes.shown().first().style, int(MsgWarningOkOpenFolder));
    } else {
        // The stand-in has ended well by now; a late box would still come.
        QTest::qWait(300);
        QVERIFY(boxes.shown().isEmpty());
    }
    QVERIFY(boxes.verifyAllShown());
}
QTEST_MAIN(TestOpenBook)
#include "tst_openbook.moc"
