// Where the book files go: Misc/BooksFolder, --books DIR for the program, and the way from the
// "no viewer" box to the file.
#include "app/program.h"
#include "bookfiles/bookfiles.h"
#include "catalogfixture.h"
#include "mainwindow/booklistmodel.h"
#include "mainwindow/frmMain.h"
#include "msgboxresponder.h"
#include "platform/context.h"
#include "platform/datafolder.h"
#include "platform/filemanager.h"
#include "platform/msgboxwidget.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "session/homeaddress.h"
#include "settings/frmSettings.h"
#include "testenv.h"
#include "windowprobe.h"
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <memory>

namespace {

const QString kTemporary = QStringLiteral("doradozuduzo0123456789ABCDEF0123456789ABCDEF.tmp");

bool touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

QString bookFile(qint32 id)
{
    return id == 2 ? modTools::BookFileName(2, QStringLiteral("Пушкин Александр"),
                                            QStringLiteral("Капитанская дочка"))
                   : modTools::BookFileName(5, QStringLiteral("Достоевский Фёдор"), QStringLiteral("Бесы"));
}

int iconOf(frmMain *w, qint32 id)
{
    return rowOf(w, id).data(BookListModel::SmallIconRole).toInt();
}

} // namespace

class tst_BooksFolder : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void setting_followedByMarksAndCleanUp_data();
    void setting_followedByMarksAndCleanUp();
    void settingsWindow_movesTheFolderAtOnce();
    void commandLine_booksOverTheSetting_data();
    void commandLine_booksOverTheSetting();
    void noViewerBox_opensTheFolder_data();
    void noViewerBox_opensTheFolder();
    void widgetBox_offersOpenFolder_data();
    void widgetBox_offersOpenFolder();

private:
    std::unique_ptr<TestEnv> m_env;
};

void tst_BooksFolder::init()
{
    m_env = std::make_unique<TestEnv>();
    modTools::SetHomeAddress(QStringLiteral("http://127.0.0.1:9/"));
    QString error;
    QVERIFY2(makeCatalog(m_env->catalogPath(), sortedApartBooks(), &error), qPrintable(error));
}

void tst_BooksFolder::cleanup()
{
    m_env.reset();
    modTools::SetHomeAddress(QString());
}

void tst_BooksFolder::setting_followedByMarksAndCleanUp_data()
{
    QTest::addColumn<QString>("setting"); // "@" stands for the test's folder
    QTest::addColumn<QString>("folder");
    QTest::newRow("absolute") << "@/elsewhere/Книги"
                              << "@/elsewhere/Книги";
    QTest::newRow("relative: in the data folder") << "Мои книги"
                                                  << "@/Мои книги";
    QTest::newRow("empty: BOOKS") << ""
                                  << "@/BOOKS";
}

void tst_BooksFolder::setting_followedByMarksAndCleanUp()
{
    QFETCH(QString, setting);
    QFETCH(QString, folder);
    setting.replace(QLatin1Char('@'), m_env->dir());
    folder.replace(QLatin1Char('@'), m_env->dir());
    SaveSetting(QStringLiteral("Misc"), QStringLiteral("BooksFolder"), setting);
    // Book 5 in the chosen folder; book 2 only where the chosen one is not.
    QVERIFY(touch(folder + QLatin1Char('/') + bookFile(5)));
    QVERIFY(touch(folder + QLatin1Char('/') + kTemporary));
    const QString other =
            folder == m_env->booksDir() ? m_env->dir() + QStringLiteral("/elsewhere") : m_env->booksDir();
    QVERIFY(touch(other + QLatin1Char('/') + bookFile(2)));
    QVERIFY(touch(other + QLatin1Char('/') + kTemporary));

    auto w = openMainWindow();
    QCOMPARE(modTools::GetBooksDir(false), folder);
    control<QToolButton>(w.get(), "cmdRefresh")->click();
    QCOMPARE(iconOf(w.get(), 5), int(BookListModel::IconOnDisk));
    QCOMPARE(iconOf(w.get(), 2), int(BookListModel::IconNotOnDisk));
    w->close();
    QVERIFY(!QFile::exists(folder + QLatin1Char('/') + kTemporary));
    QVERIFY(QFile::exists(other + QLatin1Char('/') + kTemporary));
    QVERIFY(QFile::exists(folder + QLatin1Char('/') + bookFile(5)));
}

// Set in "Настройки", the folder counts from the next search on, and empty is BOOKS again.
void tst_BooksFolder::settingsWindow_movesTheFolderAtOnce()
{
    const QString chosen = m_env->dir() + QStringLiteral("/chosen");
    QVERIFY(touch(chosen + QLatin1Char('/') + bookFile(2)));
    auto w = openMainWindow();
    control<QToolButton>(w.get(), "cmdRefresh")->click();
    QCOMPARE(iconOf(w.get(), 2), int(BookListModel::IconNotOnDisk));

    const auto setFolder = [&](const QString &text) {
        bool seen = false;
        QTimer::singleShot(0, w.get(), [&] {
            auto *dialog = qobject_cast<frmSettings *>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            seen = true;
            control<QLineEdit>(dialog, "BooksFolder")->setText(text);
            dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok)->click();
        });
        w->openSettings();
        return seen;
    };
    QVERIFY(setFolder(QDir::toNativeSeparators(chosen)));
    QCOMPARE(GetSetting(QStringLiteral("Misc"), QStringLiteral("BooksFolder")),
             QDir::toNativeSeparators(chosen));
    QCOMPARE(modTools::GetBooksDir(false), chosen);
    control<QToolButton>(w.get(), "cmdRefresh")->click();
    QCOMPARE(iconOf(w.get(), 2), int(BookListModel::IconOnDisk));

    QVERIFY(setFolder(QStringLiteral("  ")));
    QCOMPARE(GetSetting(QStringLiteral("Misc"), QStringLiteral("BooksFolder")), QString());
    QCOMPARE(modTools::GetBooksDir(false), m_env->booksDir());
}

void tst_BooksFolder::commandLine_booksOverTheSetting_data()
{
    QTest::addColumn<QString>("books");
    QTest::addColumn<QString>("expected"); // "@" the test's folder
    QTest::newRow("absolute") << "@/cli-books"
                              << "@/cli-books";
    QTest::newRow("relative: to the working folder") << "rel-books"
                                                     << "@/rel-books";
}

void tst_BooksFolder::commandLine_booksOverTheSetting()
{
    QFETCH(QString, books);
    QFETCH(QString, expected);
    books.replace(QLatin1Char('@'), m_env->dir());
    expected.replace(QLatin1Char('@'), m_env->dir());
    SaveSetting(QStringLiteral("Misc"), QStringLiteral("BooksFolder"),
                m_env->dir() + QStringLiteral("/from-setting"));

    const QString workingFolder = QDir::currentPath();
    QDir::setCurrent(m_env->dir());
    MsgBoxResponder boxes;
    boxes.expect(QStringLiteral("Ошибка соединения."), MsgOk);
    QString seen;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &poll, [&] {
        frmMain *w = visibleMainWindow();
        if (!w || w->tag().isEmpty() || boxes.pending() > 0)
            return;
        poll.stop();
        seen = modTools::GetBooksDir(false);
        w->close();
    });
    poll.start(20);
    const int status = RunClient({QStringLiteral("doradozuduzo"), QStringLiteral("--home"),
                                  QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("--data"),
                                  m_env->dir(), QStringLiteral("--books"), books});
    platform::setChosenDataDir(QString());
    QDir::setCurrent(workingFolder);
    QCOMPARE(status, 0);
    QCOMPARE(seen, expected);
}

void tst_BooksFolder::noViewerBox_opensTheFolder_data()
{
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("managerStarts");
    QTest::newRow("Открыть папку") << int(MsgOpenFolder) << true << true;
    QTest::newRow("Открыть папку, no file manager: told") << int(MsgOpenFolder) << true << false;
    QTest::newRow("ОК") << int(MsgOk) << false << true;
}

void tst_BooksFolder::noViewerBox_opensTheFolder()
{
    QFETCH(int, answer);
    QFETCH(bool, shown);
    QFETCH(bool, managerStarts);
    const QString folder = m_env->dir() + QStringLiteral("/Книги");
    SaveSetting(QStringLiteral("Misc"), QStringLiteral("BooksFolder"), folder);
    QVERIFY(touch(folder + QLatin1Char('/') + bookFile(5)));
    platform::setViewerForTesting([](const QString &) { return false; });
    QStringList asked;
    platform::setShowInFolderForTesting([&asked, managerStarts](const QString &path) {
        asked << path;
        return managerStarts;
    });

    auto w = openMainWindow();
    control<QToolButton>(w.get(), "cmdRefresh")->click();
    MsgBoxResponder boxes;
    boxes.expect(QStringLiteral("Открытие книги"), answer);
    if (!managerStarts)
        boxes.expect(QStringLiteral("Не удалось открыть папку:\r\n") + QDir::toNativeSeparators(folder),
                     MsgOk);
    control<QTreeView>(w.get(), "lstBooks")->setCurrentIndex(rowOf(w.get(), 5));
    control<QAction>(w.get(), "mnuView")->trigger();
    QVERIFY(boxes.verifyAllShown());
    QCOMPARE(boxes.shown().first().style, int(MsgWarningOkOpenFolder));
    QVERIFY(boxes.shown().first().text.endsWith(
            QDir::toNativeSeparators(folder + QLatin1Char('/') + bookFile(5))));
    QCOMPARE(asked, shown ? QStringList{folder + QLatin1Char('/') + bookFile(5)} : QStringList());
}

void tst_BooksFolder::widgetBox_offersOpenFolder_data()
{
    QTest::addColumn<QString>("press");
    QTest::addColumn<int>("result");
    QTest::newRow("Открыть папку") << "Открыть папку" << int(MsgOpenFolder);
    QTest::newRow("ОК") << "ОК" << int(MsgOk);
    QTest::newRow("Esc") << "" << int(MsgOk);
}

void tst_BooksFolder::widgetBox_offersOpenFolder()
{
    QFETCH(QString, press);
    QFETCH(int, result);
    platform::installWidgetMsgBox();
    QStringList captions;
    QTimer::singleShot(0, [&] {
        QWidget *box = QApplication::activeModalWidget();
        if (!box)
            return;
        for (QPushButton *b : box->findChildren<QPushButton *>())
            captions << b->text();
        if (press.isEmpty()) {
            QTest::keyClick(box, Qt::Key_Escape);
            return;
        }
        for (QPushButton *b : box->findChildren<QPushButton *>())
            if (b->text() == press)
                b->click();
    });
    const int got = MsgBox(QStringLiteral("Не удалось открыть книгу."), MsgWarningOkOpenFolder,
                           QStringLiteral("Открытие книги"));
    setMsgBoxHandler({});
    captions.sort();
    QCOMPARE(captions, (QStringList{QStringLiteral("ОК"), QStringLiteral("Открыть папку")}));
    QCOMPARE(got, result);
}

QTEST_MAIN(tst_BooksFolder)
#include "tst_booksfolder.moc"
