#include "app/program.h"
#include "catalogfixture.h"
#include "mainwindow/frmMain.h"
#include "msgboxresponder.h"
#include "platform/apperror.h"
#include "platform/datafolder.h"
#include "platform/qttexts.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "session/homeaddress.h"
#include "testenv.h"
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QtTest>

namespace {

// Finds the window by type among the top-level widgets, as RunClient does not hand it out. A
// hidden window does not count; null means that none is showing.
frmMain *mainWindow()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *m = qobject_cast<frmMain *>(w); m && m->isVisible())
            return m;
    return nullptr;
}

// Raises an error from inside its event handler, as a handler with a fault would.
class FaultyObject : public QObject {
public:
    // Only QEvent::User throws. Everything else goes to QObject, so the object's ordinary events
    // do not raise a second error.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::User)
            throw AppError(7, QStringLiteral("FaultyObject"), QStringLiteral("Сбой в обработчике"));
        return QObject::event(e);
    }
};

} // namespace

class tst_Program : public QObject {
    Q_OBJECT
private slots:
    void cleanup();
    void startup_unreadableCatalog_data();
    void startup_unreadableCatalog();
    void commandLine_overridesSettings();
    void commandLine_wrong_data();
    void commandLine_wrong();
    void helpAndVersion_withoutDisplay_data();
    void helpAndVersion_withoutDisplay();
    void firstStart_makesAnEmptyCatalog_data();
    void firstStart_makesAnEmptyCatalog();
    void handlerError_shownAndProgramGoesOn();
    void qtTexts_inRussian();
    void desktopFileName_isTheDesktopEntrysId();
    void qtTexts_withoutTheTranslationFile();
};

// QtTest calls this after each test and each data row, so that an address from one command line
// does not carry over into the next run.
void tst_Program::cleanup()
{
    modTools::SetHomeAddress(QString());
    modTools::SetFeedbackAddress(QString());
}

void tst_Program::startup_unreadableCatalog_data()
{
    QTest::addColumn<QByteArray>("content"); // empty: no file at all
    QTest::newRow("missing") << QByteArray();
    QTest::newRow("damaged") << QByteArray(8192, '\x5a');
}

// Both rows must end the same way: one warning box with some text, exit code 1 and no window. The
// file is as it was before, absent or present; firstStart_makesAnEmptyCatalog covers the start
// that does create one.
void tst_Program::startup_unreadableCatalog()
{
    QFETCH(QByteArray, content);
    TestEnv env;
    if (!content.isEmpty()) {
        // The file object lives only in this block, so the bytes are flushed and the file closed
        // before RunClient opens it.
        QFile f(env.catalogPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    MsgBoxResponder boxes;
    boxes.expect(QStringLiteral("Клиент библиотеки"), MsgOk);
    QCOMPARE(RunClient({QStringLiteral("doradozuduzo")}), 1);
    QVERIFY(boxes.verifyAllShown());
    QCOMPARE(boxes.shown().first().style, int(MsgWarningOk));
    QVERIFY(!boxes.shown().first().text.isEmpty());
    QVERIFY(!mainWindow());
    // The program never makes a catalog of its own.
    QCOMPARE(QFile::exists(env.catalogPath()), !content.isEmpty());
}

void tst_Program::commandLine_overridesSettings()
{
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), {}));
    SaveSetting(QStringLiteral("Misc"), QStringLiteral("HomeAddress"),
                QStringLiteral("http://127.0.0.1:8/stored/"));
    SaveSetting(QStringLiteral("Misc"), QStringLiteral("FeedbackAddress"),
                QStringLiteral("stored@example.org"));

    MsgBoxResponder boxes;
    // Nobody listens on port 9: the version check goes off-line.
    boxes.expect(QStringLiteral("Ошибка соединения."), MsgOk);
    QString caption, help, sync;
    // The load itself lets the event loop run, so the window is looked for until it shows.
    QTimer poll;
    // Three things must hold before the window is read: it is visible, its tag is filled, and the
    // expected box has been answered. Until then each tick returns and the next one looks again.
    // The texts are copied out here because the window is about to close, which lets RunClient
    // return.
    connect(&poll, &QTimer::timeout, &poll, [&] {
        frmMain *w = mainWindow();
        if (!w || w->tag().isEmpty() || boxes.pending() > 0)
            return;
        poll.stop();
        sync = w->findChild<QToolButton *>(QStringLiteral("cmdSync"))->text();
        caption = w->windowTitle();
        help = w->findChild<QLabel *>(QStringLiteral("Label5"))->text();
        w->close();
    });
    poll.start(20);
    QTimer giveUp;
    giveUp.setSingleShot(true);
    // Keeps a window that never gets ready from hanging the test: after 20 seconds the event loop
    // ends with 3, and the comparison with 0 below fails.
    connect(&giveUp, &QTimer::timeout, &giveUp, [] { QCoreApplication::exit(3); });
    giveUp.start(20000);
    QCOMPARE(RunClient({QStringLiteral("doradozuduzo"), QStringLiteral("--home"),
                        QStringLiteral("http://127.0.0.1:9/lib"), QStringLiteral("--feedback"),
                        QStringLiteral("me@example.org")}),
             0);
    QVERIFY(boxes.verifyAllShown());
    QCOMPARE(sync, QStringLiteral("В On-Line!"));
    // The address was given as /lib and comes back as /lib/, so a final slash is added. Only the
    // start is compared, as the catalog's date follows.
    QVERIFY2(caption.startsWith(QStringLiteral("http://127.0.0.1:9/lib/ - Клиент v1.2.26   [база от ")),
             qPrintable(caption));
    QVERIFY(help.endsWith(QStringLiteral("\n        me@example.org")));
    QCOMPARE(platform::applicationTitle(), QStringLiteral("Клиент библиотеки http://127.0.0.1:9/lib/"));
}

void tst_Program::helpAndVersion_withoutDisplay_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("contains");
    QTest::newRow("--help") << "--help"
                            << "Использование: doradozuduzo [--home URL]"
                            << "--data <DIR>";
    QTest::newRow("--help: its headings in Russian") << "--help"
                                                     << "Использование: doradozuduzo"
                                                     << "\nПараметры:\n";
    QTest::newRow("-h") << "-h"
                        << "Использование: doradozuduzo"
                        << "2 - неверная командная строка";
    QTest::newRow("--version") << "--version"
                               << "doradozuduzo 1.2.26\n"
                               << "";
}

// The real program, where no display can be reached: it answers on stdout and ends with 0.
void tst_Program::helpAndVersion_withoutDisplay()
{
    QFETCH(QString, option);
    QFETCH(QString, start);
    QFETCH(QString, contains);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    // With xcb chosen and no display to connect to, creating a GUI application would abort the
    // process. A normal exit with code 0 therefore shows that the option is answered before that
    // point.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(DZ_PROGRAM), {option});
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(out.startsWith(start) && out.contains(contains), qPrintable(out));
}

void tst_Program::firstStart_makesAnEmptyCatalog_data()
{
    QTest::addColumn<bool>("withData");
    QTest::addColumn<bool>("emptyFile"); // a file of 0 bytes is there already
    QTest::newRow("installed copy: the user's data folder") << false << false;
    QTest::newRow("--data DIR") << true << false;
    QTest::newRow("installed copy: an empty file in the user's data folder") << false << true;
    QTest::newRow("--data DIR with an empty file") << true << true;
}

// No catalog anywhere yet, or an empty file of 0 bytes where it belongs: the window opens on a
// new, empty one there.
void tst_Program::firstStart_makesAnEmptyCatalog()
{
    QFETCH(bool, withData);
    QFETCH(bool, emptyFile);
    TestEnv env;
    const QString bin = env.dir() + QStringLiteral("/usr/bin");
    const QString marker = bin + QStringLiteral("/" DZ_INSTALLED_MARKER);
    QVERIFY(QDir().mkpath(QFileInfo(marker).path()));
    QFile(marker).open(QIODevice::WriteOnly);
    platform::setExeDirForTesting(bin);
    const QByteArray dataHome = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", QFile::encodeName(env.dir() + QStringLiteral("/share")));
    const QString dataDir = withData ? env.dir() + QStringLiteral("/demo/data")
                                     : env.dir() + QStringLiteral("/share/DoradoZuduzoApp");
    if (emptyFile) {
        QVERIFY(QDir().mkpath(dataDir));
        QFile f(dataDir + QStringLiteral("/tolvar.mdb"));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    MsgBoxResponder boxes;
    boxes.expect(QStringLiteral("Ошибка соединения."), MsgOk);
    QString caption;
    QTimer poll;
    connect(&poll, &QTimer::timeout, &poll, [&] {
        frmMain *w = mainWindow();
        if (!w || w->tag().isEmpty() || boxes.pending() > 0)
            return;
        poll.stop();
        caption = w->windowTitle();
        w->close();
    });
    poll.start(20);
    QStringList args{QStringLiteral("doradozuduzo"), QStringLiteral("--home"),
                     QStringLiteral("http://127.0.0.1:9/")};
    if (withData)
        args << QStringLiteral("--data") << dataDir;
    const int status = RunClient(args);
    platform::setChosenDataDir(QString());
    qputenv("XDG_DATA_HOME", dataHome);
    QCOMPARE(status, 0);
    QVERIFY(boxes.verifyAllShown());
    QCOMPARE(caption, QStringLiteral("http://127.0.0.1:9/ - Клиент v1.2.26   [база от 01.01.1970 00:00:00]"));
    QVERIFY(QFile::exists(dataDir + QStringLiteral("/tolvar.mdb")));
    QVERIFY(!QFile::exists(bin + QStringLiteral("/tolvar.mdb")));
}

void tst_Program::commandLine_wrong_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("reason");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--bogus")}
                                    << QStringLiteral("Неизвестный параметр «bogus».");
    QTest::newRow("unknown short options")
            << QStringList{QStringLiteral("-xy")} << QStringLiteral("Неизвестные параметры: x, y.");
    QTest::newRow("a value missing") << QStringList{QStringLiteral("--data")}
                                     << QStringLiteral("Отсутствует значение после «--data».");
    QTest::newRow("a value where none goes") << QStringList{QStringLiteral("--version=2")}
                                             << QStringLiteral("Неожиданное значение после «--version».");
    QTest::newRow("an extra argument")
            << QStringList{QStringLiteral("--home"), QStringLiteral("http://h/"), QStringLiteral("extra")}
            << QStringLiteral("Лишние аргументы: extra");
}

// Reported on stderr in Russian with status 2, before any window: the real program, where no
// display can be reached, and RunClient in this process, where no box may come up.
void tst_Program::commandLine_wrong()
{
    QFETCH(QStringList, args);
    QFETCH(QString, reason);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(DZ_PROGRAM), args);
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    QCOMPARE(p.readAllStandardOutput(), QByteArray());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    QCOMPARE(err,
             QStringLiteral("Неверная командная строка: ") + reason
                     + QStringLiteral("\nИспользование: doradozuduzo [--home URL] [--feedback ADDRESS] "
                                      "[--data DIR] [--books DIR] "
                                      "[--help] [--version]\n"));

    TestEnv testEnv;
    QVERIFY(makeCatalog(testEnv.catalogPath(), {}));
    const MsgBoxResponder boxes; // any box fails the test
    QCOMPARE(RunClient(QStringList{QStringLiteral("doradozuduzo")} + args), 2);
    QVERIFY(!mainWindow());
}

void tst_Program::handlerError_shownAndProgramGoesOn()
{
    MsgBoxResponder boxes;
    boxes.expect(QStringLiteral("Сбой в обработчике"), MsgOk);
    FaultyObject faulty;
    // The event queue takes ownership of the event, hence the plain new. The timer is queued after
    // it, so its flag turning true shows that the event loop kept running once the error had been
    // reported.
    QCoreApplication::postEvent(&faulty, new QEvent(QEvent::User));
    bool later = false;
    QTimer::singleShot(0, [&] { later = true; });
    QTRY_VERIFY(later);
    QVERIFY(boxes.verifyAllShown());
    QCOMPARE(boxes.shown().first().style, int(MsgWarningOk));
}

namespace {

QStringList contextMenuTexts()
{
    QLineEdit edit;
    edit.setText(QStringLiteral("Толстой"));
    edit.selectAll();
    const std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    QStringList texts;
    for (const QAction *a : menu->actions())
        if (!a->isSeparator())
            texts << a->text().section(QLatin1Char('\t'), 0, 0);
    return texts;
}

} // namespace

// The text boxes' own menu speaks Russian in the program (Qt's translation, from Debian's
// qt6-translations-l10n).
void tst_Program::qtTexts_inRussian()
{
    QCOMPARE(contextMenuTexts(),
             (QStringList{QStringLiteral("&Отменить действие"), QStringLiteral("&Повторить действие"),
                          QStringLiteral("&Вырезать"), QStringLiteral("&Копировать"),
                          QStringLiteral("В&ставить"), QStringLiteral("Удалить"),
                          QStringLiteral("Выделить всё")}));
}

// A Wayland compositor finds the window's desktop entry by this name.
void tst_Program::desktopFileName_isTheDesktopEntrysId()
{
    const QString id = QGuiApplication::desktopFileName();
    QVERIFY(!id.isEmpty());
    QVERIFY2(QFile::exists(QStringLiteral(DZ_DESKTOP_ENTRY_DIR "/") + id + QStringLiteral(".desktop")),
             qPrintable(id));
}

// Where Qt's translations are not installed the program runs on, those texts in English, and
// the command-line parser's texts are still Russian.
void tst_Program::qtTexts_withoutTheTranslationFile()
{
    QTemporaryDir empty;
    QVERIFY(!platform::installQtTranslation(empty.path()));
    const QStringList english = contextMenuTexts();
    const bool back = platform::installQtTranslation();
    QVERIFY(back);
    QCOMPARE(english.first(), QStringLiteral("&Undo"));
    QCommandLineParser parser;
    QVERIFY(!parser.parse({QStringLiteral("x"), QStringLiteral("--bogus")}));
    QCOMPARE(parser.errorText(), QStringLiteral("Неизвестный параметр «bogus»."));
}

// Written out instead of a QTEST macro because the tests need a ClientApplication, which RunClient
// and the error test then share. The result of qExec becomes the exit code, so failures reach the
// test runner.
int main(int argc, char **argv)
{
    ClientApplication app(argc, argv);
    tst_Program test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_program.moc"
