// The collection build from the export window, with a stand-in converter started for real.
#include "activewindow.h"
#include "bookfiles/bookfiles.h"
#include "bookserver.h"
#include "bookstore/bookdownload.h"
#include "bookstore/frmDownload.h"
#include "catalogfixture.h"
#include "export/collectionbuild.h"
#include "export/frmBooks.h"
#include "lzhreaders.h"
#include "msgboxresponder.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "session/homeaddress.h"
#include "session/offline.h"
#include "session/selectionlist.h"
#include "session/serverconfig.h"
#include "standinconverter.h"
#include "testenv.h"
#include "testfiles.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

namespace {

QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

struct Book {
    qint32 id;
    QString author;
    QString title;
};

// The ids have one to three digits, so numeric and text order differ: as text, 12 and 120 come
// before 5. The vector is static, which keeps the references handed out by bookById valid.
const QVector<Book> &books()
{
    static const QVector<Book> all{
            {5, str("Толстой Лев"), str("Война и мир")},
            {7, str("Гоголь"), str("Нос")},
            {12, str("Пушкин"), str("Сказки")},
            {120, str("Чехов"), str("Рассказы")},
    };
    return all;
}

// An id outside the fixture ends the whole test program, so callers need not check the result.
const Book &bookById(qint32 id)
{
    for (const Book &b : books())
        if (b.id == id)
            return b;
    qFatal("no such book in the fixture");
}

// Reads the ids from the rows, top to bottom, so the result follows every sort and move made in
// the window. The tests derive the expected list from it rather than from the order of the
// selection.
QVector<qint32> tags(const frmBooks &w)
{
    QVector<qint32> ids;
    for (int i = 0; i < w.lstBooks->topLevelItemCount(); ++i)
        ids << frmBooks::rowTag(w.lstBooks->topLevelItem(i));
    return ids;
}

// Taken from the server's own log, so an entry means that the request has arrived there, not
// merely that a download window is open.
QStringList bookRequests(BookServer &server)
{
    return server.requestLog().filter(QStringLiteral("/book.rar?"));
}

// Folders count too, because one failure case blocks the list file with a folder of the same name.
QStringList leftoverListFiles(const QString &booksDir)
{
    return QDir(booksDir).entryList({QStringLiteral("doradozuduzo*.tmp")},
                                    QDir::Files | QDir::Dirs | QDir::Hidden);
}

} // namespace

class TestCollectionBuild : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    // The working folder of the test process before init changes it.
    QString m_savedCurrent;

    std::unique_ptr<StandInConverter> m_converter;

    // The file name comes from BookFileName, the same function fullPath uses, so the expected list
    // and the file on disk agree.
    void putOnDisk(qint32 id)
    {
        QDir().mkpath(m_env->booksDir());
        const Book &b = bookById(id);
        QVERIFY(writeFile(m_env->booksDir() + QLatin1Char('/')
                                  + modTools::BookFileName(id, b.author, b.title),
                          "text of the book"));
    }

    QString fullPath(qint32 id) const
    {
        const Book &b = bookById(id);
        return QDir::toNativeSeparators(m_env->booksDir() + QLatin1Char('/')
                                        + modTools::BookFileName(id, b.author, b.title));
    }

    // Builds the exact bytes of the list file: one full path per line, each ended by CR LF, in the
    // local 8-bit encoding. For {12, 5} that is book 12, book 5, then readme.txt; for no ids the
    // readme line alone remains.
    QByteArray expectedList(const QVector<qint32> &ids) const
    {
        QString text;
        for (qint32 id : ids)
            text += fullPath(id) + QStringLiteral("\r\n");
        text += QDir::toNativeSeparators(m_env->booksDir() + QStringLiteral("/readme.txt"))
                + QStringLiteral("\r\n");
        return text.toLocal8Bit();
    }

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_converter = std::make_unique<StandInConverter>(m_env->dir());
        QVector<FixtureBook> rows;
        for (const Book &b : books()) {
            FixtureBook f;
            f.n = b.id;
            f.a = b.author;
            f.t = b.title;
            f.z = 1000 + b.id;
            rows << f;
        }
        QString error;
        QVERIFY2(makeCatalog(m_env->catalogPath(), rows, &error), qPrintable(error));
        // Stored without a final slash; the readme check in the offline test expects the address
        // with one added.
        SaveSetting(QStringLiteral("Misc"), QStringLiteral("HomeAddress"), str("http://127.0.0.1:9/книги"));
        // The converter must run in the program's current folder, whatever that is.
        m_savedCurrent = QDir::currentPath();
        QVERIFY(QDir().mkpath(m_env->dir() + QStringLiteral("/cwd")));
        // This differs from the program folder, so a converter started beside its own file would
        // show up in workingDir.
        QVERIFY(QDir::setCurrent(m_env->dir() + QStringLiteral("/cwd")));
        g_bOffline = true;
        g_sSelectedBooks.clear();
    }

    void cleanup()
    {
        // Leaves the temporary folder before m_env, which it belongs to, is released.
        QDir::setCurrent(m_savedCurrent);
        modTools::ResetConfigForTesting();
        g_bOffline = true;
        m_converter.reset();
        m_env.reset();
        g_sSelectedBooks.clear();
    }

    void offlineBuild_listsAvailableBooksInListOrder_data()
    {
        QTest::addColumn<QString>("chosen");
        // Used as a set: its order has no effect, as the expected order is read from the window.
        QTest::addColumn<QVector<qint32>>("onDisk");
        QTest::newRow("all on disk") << QStringLiteral("5 12 120 7") << QVector<qint32>{5, 7, 12, 120};
        QTest::newRow("some missing") << QStringLiteral("5 12 120 7") << QVector<qint32>{12, 7};
        // Even with no book available the converter is started, with a list that names only the
        // readme.
        QTest::newRow("none on disk") << QStringLiteral("5 12 120 7") << QVector<qint32>{};
        QTest::newRow("chosen book not in the catalog")
                << QStringLiteral("5 999 12") << QVector<qint32>{5, 12};
    }

    void offlineBuild_listsAvailableBooksInListOrder()
    {
        QFETCH(QString, chosen);
        QFETCH(QVector<qint32>, onDisk);
        QVERIFY(m_converter->install());
        for (qint32 id : onDisk)
            putOnDisk(id);
        // A file for the book the catalog lacks: still not exported, as it is not listed.
        QDir().mkpath(m_env->booksDir());
        QVERIFY(writeFile(m_env->booksDir() + QStringLiteral("/X - Y.[999].txt"), "other"));

        g_sSelectedBooks = chosen;
        frmBooks w;
        QVERIFY(showActive(w));
        QVector<qint32> expected;
        for (qint32 id : tags(w))
            if (onDisk.contains(id))
                expected << id;

        MsgBoxResponder boxes; // none expected
        w.cmdCreate->click();
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Accepted));

        const StandInConverter::Run run = m_converter->waitForRun();
        QVERIFY(run.happened);
        QCOMPARE(run.arguments.size(), 1);
        const QFileInfo list(run.arguments.first());
        QVERIFY(list.isAbsolute());
        QCOMPARE(list.absolutePath(), QDir(m_env->booksDir()).absolutePath());
        QVERIFY2(QRegularExpression(QStringLiteral("^doradozuduzo[0-9A-F]{32}\\.tmp$"))
                         .match(list.fileName())
                         .hasMatch(),
                 qPrintable(list.fileName()));
        QCOMPARE(run.workingDir, QDir::current().canonicalPath());
        QCOMPARE(run.list, expectedList(expected));
        QCOMPARE(readFile(list.absoluteFilePath()), run.list); // the list file stays
        QCOMPARE(readFile(m_env->booksDir() + QStringLiteral("/readme.txt")),
                 str("http://127.0.0.1:9/книги/\r\n").toLocal8Bit());
        QCOMPARE(g_sSelectedBooks, chosen);
    }

    void reorderedList_isTheOrderOfLines()
    {
        QVERIFY(m_converter->install());
        for (const Book &b : books())
            putOnDisk(b.id);
        g_sSelectedBooks = QStringLiteral("5 7 12 120");
        frmBooks w;
        QVERIFY(showActive(w));
        w.lstBooks_ColumnClick(2);
        w.lstBooks_ColumnClick(2); // titles descending: Сказки, Рассказы, Нос, Война и мир
        QCOMPARE(tags(w), (QVector<qint32>{12, 120, 7, 5}));
        // A click applies the button rule, which the sort left as it was.
        const QRect last = w.lstBooks->visualItemRect(w.lstBooks->topLevelItem(3));
        QTest::mouseClick(w.lstBooks->viewport(), Qt::LeftButton, {}, last.center());
        w.cmdUp->click();
        w.cmdUp->click();
        QCOMPARE(tags(w), (QVector<qint32>{12, 5, 120, 7}));

        w.cmdCreate->click();
        QCOMPARE(m_converter->waitForRun().list, expectedList({12, 5, 120, 7}));
    }

    void online_twoMissingBooks_downloadedInTurn_abortedOneLeftOut()
    {
        QVERIFY(m_converter->install());
        putOnDisk(5);
        putOnDisk(120);
        QList<TestBook> served;
        for (qint32 id : {7, 12}) {
            TestBook t;
            t.id = id;
            t.author = bookById(id).author;
            t.title = bookById(id).title;
            t.text = QByteArray("text of book ") + QByteArray::number(id);
            served << t;
        }
        BookServer server(served);
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        // The first book request hangs long enough to be aborted while it runs.
        QVERIFY(server.setFault(QStringLiteral("book"), QStringLiteral("delay"), 1, QStringLiteral("10000")));
        modTools::SetHomeAddress(server.baseUrl());
        modTools::ResetConfigForTesting();
        g_bOffline = false;

        g_sSelectedBooks = QStringLiteral("5 7 12 120");
        frmBooks w;
        QVERIFY(showActive(w));
        const QVector<qint32> order = tags(w);
        QVector<qint32> missing;
        for (qint32 id : order)
            if (id == 7 || id == 12)
                missing << id;

        // Each download window as it comes up: its book, its owner, how many were open at once.
        struct Seen {
            qint32 book;
            QWidget *owner;
            int openAtOnce;
        };
        QList<Seen> seen;
        QPointer<frmDownload> current;
        bool aborted = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            frmDownload *shown = nullptr;
            int open = 0;
            const QWidgetList windows = QApplication::topLevelWidgets();
            for (QWidget *win : windows)
                if (auto *d = qobject_cast<frmDownload *>(win); d && d->isVisible() && d->download()) {
                    ++open;
                    shown = d;
                }
            if (!shown)
                return;
            if (shown != current) {
                current = shown;
                seen << Seen{shown->download()->bookId(), shown->parentWidget(), open};
            }
            // The user aborts the first download once its request has reached the server.
            if (seen.size() == 1 && !aborted && bookRequests(server).size() == 1) {
                aborted = true;
                shown->cmdClose->click();
            }
        });
        poll.start(5);

        MsgBoxResponder boxes; // none expected
        w.cmdCreate->click();
        poll.stop();

        QCOMPARE(seen.size(), 2);
        QVERIFY(aborted);
        const QStringList requested = bookRequests(server);
        QCOMPARE(requested.size(), 2);
        QVERIFY2(requested.at(0).contains(QStringLiteral("id=%1&").arg(missing.at(0))),
                 qPrintable(requested.at(0)));
        QVERIFY2(requested.at(1).contains(QStringLiteral("id=%1&").arg(missing.at(1))),
                 qPrintable(requested.at(1)));
        QCOMPARE(seen.at(0).book, missing.at(0));
        QCOMPARE(seen.at(1).book, missing.at(1));
        for (const Seen &s : seen) {
            QCOMPARE(s.owner, &w);
            QCOMPARE(s.openAtOnce, 1);
        }
        QCOMPARE(modTools::FindBookFile(missing.at(0)), QString());
        QVERIFY(!modTools::FindBookFile(missing.at(1)).isEmpty());

        QVector<qint32> expected;
        for (qint32 id : order)
            if (id != missing.at(0))
                expected << id;
        const StandInConverter::Run run = m_converter->waitForRun();
        QVERIFY(run.happened);
        QCOMPARE(run.list, expectedList(expected));
        QVERIFY(!w.isVisible());
    }

    // The bundled converter in the program's folder: the build ends in BOOKS/LHA.ADT, which the
    // outside readers list in the window's order, the readme last.
    void realConverter_writesCollectionInListOrder()
    {
        QVERIFY(QFile::copy(QStringLiteral(DZ_TOLZHADT), m_converter->path()));
        for (const Book &b : books()) {
            QDir().mkpath(m_env->booksDir());
            QVERIFY(writeFile(fullPath(b.id),
                              (b.author + QStringLiteral(" — ") + b.title + QStringLiteral("\r\n"))
                                      .toUtf8()
                                      .repeated(50 + b.id)));
        }
        g_sSelectedBooks = QStringLiteral("5 7 12 120");
        frmBooks w;
        QVERIFY(showActive(w));
        w.lstBooks_ColumnClick(2);
        w.lstBooks_ColumnClick(2); // titles descending: Сказки, Рассказы, Нос, Война и мир
        QCOMPARE(tags(w), (QVector<qint32>{12, 120, 7, 5}));

        MsgBoxResponder boxes; // none expected
        w.cmdCreate->click();
        QVERIFY(!w.isVisible());
        const QString archive = m_env->booksDir() + QStringLiteral("/LHA.ADT");
        QVERIFY(QTest::qWaitFor([&] { return QFile::exists(archive); }, 30000));

        QStringList expected;
        for (qint32 id : {12, 120, 7, 5})
            expected << QFileInfo(fullPath(id)).fileName();
        expected << QStringLiteral("readme.txt");
        QString error;
        QStringList names;
        QVERIFY2(lzhreaders::bsdtarList(archive, &names, &error), qPrintable(error));
        QCOMPARE(names, expected);
        QList<QByteArray> tested;
        QVERIFY2(lzhreaders::lhaTest(archive, &tested, &error), qPrintable(error));
        QCOMPARE(tested.size(), expected.size());
        const QString out = m_env->dir() + QStringLiteral("/extracted");
        QVERIFY(QDir().mkpath(out));
        QVERIFY2(lzhreaders::bsdtarExtract(archive, out, &error), qPrintable(error));
        for (const QString &name : std::as_const(expected))
            QCOMPARE(readFile(out + QLatin1Char('/') + name),
                     readFile(m_env->booksDir() + QLatin1Char('/') + name));
    }

    void failure_showsMessageAndKeepsWindow_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("named"); // the file the message names, relative to the program folder
        QTest::addColumn<QString>("says");  // how the message begins
        const QString notWritten = QString::fromUtf8("Не удалось записать файл:\n");
        const QString full = QString::fromUtf8("Недостаточно места на диске: не удалось записать файл \"");
        QTest::newRow("converter missing")
                << QStringLiteral("no converter") << QStringLiteral("ToLzhAdt.exe") << QString();
        QTest::newRow("converter not executable")
                << QStringLiteral("not executable") << QStringLiteral("ToLzhAdt.exe") << QString();
        QTest::newRow("readme not writable")
                << QStringLiteral("readme is a folder") << QStringLiteral("BOOKS/readme.txt") << notWritten;
        QTest::newRow("list file not writable")
                << QStringLiteral("list is a folder") << QStringLiteral("BOOKS/doradozuduzo") << notWritten;
#ifdef Q_OS_LINUX
        // The kernel's own full device: every write to it fails for want of room.
        QTest::newRow("readme on a full disk")
                << QStringLiteral("readme on /dev/full") << QStringLiteral("BOOKS/readme.txt") << full;
        QTest::newRow("list file on a full disk")
                << QStringLiteral("list on /dev/full") << QStringLiteral("BOOKS/doradozuduzo") << full;
#endif
    }

    void failure_showsMessageAndKeepsWindow()
    {
        QFETCH(QString, failure);
        QFETCH(QString, named);
        QFETCH(QString, says);
        if (failure == QLatin1String("not executable"))
            QVERIFY(m_converter->install(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
        else if (failure != QLatin1String("no converter"))
            QVERIFY(m_converter->install());
        putOnDisk(5);
        if (failure == QLatin1String("readme is a folder"))
            QVERIFY(QDir().mkpath(m_env->booksDir() + QStringLiteral("/readme.txt")));
        if (failure == QLatin1String("readme on /dev/full"))
            QVERIFY(QFile::link(QStringLiteral("/dev/full"),
                                m_env->booksDir() + QStringLiteral("/readme.txt")));
        if (failure.startsWith(QLatin1String("list "))) {
            const QUuid fixed = QUuid::fromString(QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}"));
            platform::setGuidSourceForTesting([fixed] { return fixed; });
            const QString list = m_env->booksDir() + QStringLiteral("/doradozuduzo")
                    + modTools::NewInstallID() + QStringLiteral(".tmp");
            if (failure == QLatin1String("list is a folder"))
                QVERIFY(QDir().mkpath(list));
            else
                QVERIFY(QFile::link(QStringLiteral("/dev/full"), list));
        }
        QStringList leftBefore = leftoverListFiles(m_env->booksDir());
        if (failure == QLatin1String("list on /dev/full"))
            leftBefore.clear(); // the list file that was not written goes, here the link

        g_sSelectedBooks = QStringLiteral("5 12 7");
        frmBooks w;
        QVERIFY(showActive(w));
        const QVector<qint32> order = tags(w);
        MsgBoxResponder boxes;
        boxes.expect(QDir::toNativeSeparators(m_env->dir() + QLatin1Char('/') + named), MsgOk);
        w.cmdCreate->click();
        QVERIFY(boxes.verifyAllShown());
        QCOMPARE(boxes.shown().first().style, int(MsgWarningOk));
        QVERIFY2(boxes.shown().first().text.startsWith(says), qPrintable(boxes.shown().first().text));

        QVERIFY(w.isVisible());
        QCOMPARE(tags(w), order);
        QVERIFY(w.cmdCreate->isEnabled());
        QCOMPARE(leftoverListFiles(m_env->booksDir()), leftBefore);
        QTest::qWait(200);
        QVERIFY(!m_converter->hasRun());
    }
};

QTEST_MAIN(TestCollectionBuild)
#include "tst_collectionbuild.moc"
