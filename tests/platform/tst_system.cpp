#include "bookfiles/bookfiles.h"
#include "catalog/catalog.h"
#include "platform/context.h"
#include "platform/datafolder.h"
#include "platform/msgbox.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "platform/transferlimits.h"
#include "platform/xmldocument.h"
#include "session/homeaddress.h"
#include "testenv.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

// Settings, executable folder, GUIDs and starting programs.
class TestSystem : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs this once before the other slots, which is early enough: QSettings works out its
    // folders when it is first used, and a later change of the environment would not reach it.
    void initTestCase();
    void settings_roundTripInTheTestFile();
    void settings_testFileKeepsTheNativeStoreUntouched();
    void exeDir_overrideAndRestore_data();
    void exeDir_overrideAndRestore();
    void newGuid_randomUnlessOverridden();
    void startDetached_runsWithArgumentsInTheFolder();
    void startDetached_reportsWhyItFailed_data();
    void startDetached_reportsWhyItFailed();
    void seams_canBeReplacedAndRestored();
    void context_everyChangeEndsWithTheTestFolder();

private:
    QTemporaryDir m_home; // stands in for the user's configuration folder
};

void TestSystem::initTestCase()
{
    QVERIFY(m_home.isValid());
    // Before the first QSettings: the native store then lives in this folder, not the user's.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.path()));
    // Without XDG_CONFIG_HOME the configuration folder is derived from HOME, so both point to the
    // temporary folder.
    qputenv("HOME", QFile::encodeName(m_home.path()));
}

void TestSystem::settings_roundTripInTheTestFile()
{
    TestEnv env;
    const QString ini = env.dir() + QStringLiteral("/settings.ini");

    // A key that was never saved gives an empty string, or the caller's default if there is one.
    QCOMPARE(GetSetting(QStringLiteral("Filter"), QStringLiteral("A")), QString());
    QCOMPARE(GetSetting(QStringLiteral("Filter"), QStringLiteral("A"), QStringLiteral("нет")),
             QStringLiteral("нет"));

    SaveSetting(QStringLiteral("Filter"), QStringLiteral("A"), QStringLiteral("Достоев*"));
    // The same key in another section, which must not overwrite Filter/A.
    SaveSetting(QStringLiteral("Misc"), QStringLiteral("A"), QStringLiteral("другая секция"));
    // Leading and trailing spaces, a semicolon and an equals sign have a meaning of their own in
    // an INI file. The value comes back whole only if it is quoted or escaped on writing.
    SaveSetting(QStringLiteral("Filter"), QStringLiteral("T"), QStringLiteral(" с пробелами; и = знаками "));
    SaveSetting(QStringLiteral("Filter"), QStringLiteral("S"), QString());

    QCOMPARE(GetSetting(QStringLiteral("Filter"), QStringLiteral("A")), QStringLiteral("Достоев*"));
    QCOMPARE(GetSetting(QStringLiteral("Misc"), QStringLiteral("A")), QStringLiteral("другая секция"));
    QCOMPARE(GetSetting(QStringLiteral("Filter"), QStringLiteral("T")),
             QStringLiteral(" с пробелами; и = знаками "));
    // Saved empty is not absent: the default does not come back.
    QCOMPARE(GetSetting(QStringLiteral("Filter"), QStringLiteral("S"), QStringLiteral("d")), QString());

    // Written where the test said, as sections and keys.
    QVERIFY(QFile::exists(ini));
    // Read through a separate QSettings, so the test does not depend on GetSetting to confirm what
    // SaveSetting wrote.
    QSettings file(ini, QSettings::IniFormat);
    QCOMPARE(file.value(QStringLiteral("Filter/A")).toString(), QStringLiteral("Достоев*"));
    QCOMPARE(file.value(QStringLiteral("Misc/A")).toString(), QStringLiteral("другая секция"));
}

void TestSystem::settings_testFileKeepsTheNativeStoreUntouched()
{
    // An empty file name selects the native store, which initTestCase has redirected.
    setSettingsFileForTesting(QString());
    SaveSetting(QStringLiteral("Misc"), QStringLiteral("InstallID"), QStringLiteral("NATIVE"));
    {
        TestEnv env;
        QCOMPARE(GetSetting(QStringLiteral("Misc"), QStringLiteral("InstallID")), QString());
        SaveSetting(QStringLiteral("Misc"), QStringLiteral("InstallID"), QStringLiteral("TEST"));
        QCOMPARE(GetSetting(QStringLiteral("Misc"), QStringLiteral("InstallID")), QStringLiteral("TEST"));
    }
    // The end of TestEnv does not go back to the native store: it leaves a test file selected, as
    // context_everyChangeEndsWithTheTestFolder checks. The native store has to be chosen again
    // before its value can be read.
    setSettingsFileForTesting(QString());
    QCOMPARE(GetSetting(QStringLiteral("Misc"), QStringLiteral("InstallID")), QStringLiteral("NATIVE"));
    // The native store is the application's own file in the (redirected) configuration folder.
    QSettings native(QSettings::UserScope, QStringLiteral("DoradoZuduzoApp"));
    QVERIFY2(native.fileName().startsWith(m_home.path()), qPrintable(native.fileName()));
    QCOMPARE(native.value(QStringLiteral("Misc/InstallID")).toString(), QStringLiteral("NATIVE"));
}

// The final slash is dropped because callers append names such as "/tolvar.mdb" themselves. For
// the root folder the slash is the whole path and must stay.
void TestSystem::exeDir_overrideAndRestore_data()
{
    QTest::addColumn<QString>("given");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QStringLiteral("/tmp/prog") << QStringLiteral("/tmp/prog");
    QTest::newRow("final separator dropped") << QStringLiteral("/tmp/prog/") << QStringLiteral("/tmp/prog");
    QTest::newRow("root stays") << QStringLiteral("/") << QStringLiteral("/");
}

void TestSystem::exeDir_overrideAndRestore()
{
    QFETCH(QString, given);
    QFETCH(QString, expected);
    platform::setExeDirForTesting(given);
    QCOMPARE(platform::exeDir(), expected);
    // An empty path ends the override, and the folder of the running test program is reported
    // again.
    platform::setExeDirForTesting(QString());
    QCOMPARE(platform::exeDir(), QCoreApplication::applicationDirPath());
    QVERIFY(!platform::exeDir().endsWith(QLatin1Char('/')));
}

void TestSystem::newGuid_randomUnlessOverridden()
{
    const QUuid a = platform::newGuid();
    const QUuid b = platform::newGuid();
    QVERIFY(!a.isNull());
    QVERIFY(a != b);
    QCOMPARE(a.version(), QUuid::Random);

    // The third group starts with c, whereas a random GUID has a 4 there. The last check in this
    // test therefore cannot fail by chance.
    const QUuid fixed(QStringLiteral("{01234567-89ab-cdef-0123-456789abcdef}"));
    platform::setGuidSourceForTesting([fixed] { return fixed; });
    QCOMPARE(platform::newGuid(), fixed);
    platform::setGuidSourceForTesting({});
    QVERIFY(platform::newGuid() != fixed);
}

void TestSystem::startDetached_runsWithArgumentsInTheFolder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A space and Cyrillic letters in the folder's name show that the working folder also arrives
    // unaltered.
    const QString work = dir.path() + QStringLiteral("/рабочая папка");
    QVERIFY(QDir().mkpath(work));
    // The arguments reach the program as they are: no shell splits or expands them.
    const QString arg = QStringLiteral("C:\\BOOKS\\list file $HOME \"q\" *.txt");
    QString error = QStringLiteral("untouched");
    // For sh -c the argument after the script becomes $0 and the next one $1, hence the extra "sh"
    // before arg. The script writes to out.tmp and renames it at the end, so once out.txt can be
    // seen its content is complete.
    QVERIFY(platform::startDetached(
            QStringLiteral("/bin/sh"),
            {QStringLiteral("-c"),
             QStringLiteral("pwd > out.tmp; printf %s \"$1\" >> out.tmp; mv out.tmp out.txt"),
             QStringLiteral("sh"), arg},
            work, &error));
    const QString out = work + QStringLiteral("/out.txt");
    // The started program is not waited for, so the test polls for its result for up to 10
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(out), 10000);
    QFile f(out);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // The line break comes from pwd; printf %s adds none after the argument.
    QCOMPARE(QString::fromUtf8(f.readAll()), work + QLatin1Char('\n') + arg);
}

// The first three rows fail because of the program: it does not exist, is not found on PATH, or is
// not executable. In the last row /bin/sh is fine and the folder is missing, so the reason must
// name the folder instead.
void TestSystem::startDetached_reportsWhyItFailed_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("workingDir");
    QTest::addColumn<QString>("reasonFragment");
    QTest::newRow("missing program") << QStringLiteral("/nonexistent/ToLzhAdt.exe") << QString()
                                     << QStringLiteral("ToLzhAdt.exe");
    QTest::newRow("missing program on PATH")
            << QStringLiteral("no-such-program-here") << QString() << QStringLiteral("no-such-program-here");
    QTest::newRow("not a program") << QStringLiteral("/etc/hostname") << QString()
                                   << QStringLiteral("/etc/hostname");
    QTest::newRow("missing folder") << QStringLiteral("/bin/sh") << QStringLiteral("/nonexistent/folder")
                                    << QStringLiteral("/nonexistent/folder");
}

void TestSystem::startDetached_reportsWhyItFailed()
{
    QFETCH(QString, program);
    QFETCH(QString, workingDir);
    QFETCH(QString, reasonFragment);
    QString error;
    QVERIFY(!platform::startDetached(program, {QStringLiteral("-c"), QStringLiteral("true")}, workingDir,
                                     &error));
    QVERIFY2(error.contains(reasonFragment), qPrintable(error));
    // Without a place for the reason it still fails cleanly.
    QVERIFY(!platform::startDetached(program, {}, workingDir));
}

void TestSystem::seams_canBeReplacedAndRestored()
{
    QStringList opened;
    // Answers true for .txt only, so the two calls below show that the hook's result is passed on
    // and that a path with brackets reaches it unchanged. It holds a reference to a local list and
    // must be cleared before the function returns.
    platform::setViewerForTesting([&](const QString &path) {
        opened.append(path);
        return path.endsWith(QLatin1String(".txt"));
    });
    QVERIFY(platform::openWithViewer(QStringLiteral("/books/a.[1].txt")));
    QVERIFY(!platform::openWithViewer(QStringLiteral("/books/b.rar")));
    QCOMPARE(opened, QStringList({QStringLiteral("/books/a.[1].txt"), QStringLiteral("/books/b.rar")}));
    platform::setViewerForTesting({});

    QStringList calls;
    platform::setStartDetachedForTesting([&](const QString &program, const QStringList &arguments,
                                             const QString &workingDir, QString *error) {
        // Program, arguments and folder are appended to one flat list, so a call with a single
        // argument leaves three entries.
        calls << program << arguments << workingDir;
        *error = QStringLiteral("refused");
        return false;
    });
    QString error;
    QVERIFY(!platform::startDetached(QStringLiteral("/bin/true"), {QStringLiteral("x")}, QStringLiteral("/w"),
                                     &error));
    QCOMPARE(calls, QStringList({QStringLiteral("/bin/true"), QStringLiteral("x"), QStringLiteral("/w")}));
    QCOMPARE(error, QStringLiteral("refused"));
    // An empty function brings back the real start, which the next line shows by running
    // /bin/true; the replacement would have refused.
    platform::setStartDetachedForTesting({});
    QVERIFY(platform::startDetached(QStringLiteral("/bin/true"), {}, QString(), &error));
}

void TestSystem::context_everyChangeEndsWithTheTestFolder()
{
    {
        TestEnv env;
        platform::setChosenDataDir(env.dir() + QStringLiteral("/data"));
        modTools::SetCatalogPathOverride(env.dir() + QStringLiteral("/other.mdb"));
        modTools::SetBooksDirOverride(env.dir() + QStringLiteral("/books"));
        modTools::SetHomeAddress(QStringLiteral("http://127.0.0.1:1/lib/"));
        modTools::SetFeedbackAddress(QStringLiteral("someone@example.org"));
        platform::XmlDocument::setTimeoutMs(5);
        platform::setMinimumTransferRate(0, 1000);
        setMsgBoxHandler([](const QString &, int, const QString &) { return int(MsgYes); });
        platform::setViewerForTesting([](const QString &) { return true; });
        platform::setStartDetachedForTesting(
                [](const QString &, const QStringList &, const QString &, QString *) { return true; });
        platform::setGuidSourceForTesting([] { return QUuid(); });
        platform::setApplicationTitle(QStringLiteral("Заголовок"));
        QCOMPARE(platform::dataDir(), env.dir() + QStringLiteral("/data"));
        QCOMPARE(MsgBox(QStringLiteral("?"), MsgErrorYesNo, QStringLiteral("t")), int(MsgYes));
    }
    // The next test starts from the defaults, whatever this one left set.
    QCOMPARE(platform::exeDir(), QCoreApplication::applicationDirPath());
    QVERIFY(platform::dataPlace() != platform::DataPlace::Chosen);
    QCOMPARE(modTools::CatalogPath(), platform::dataDir() + QStringLiteral("/tolvar.mdb"));
    QCOMPARE(modTools::GetBooksDir(false), platform::dataDir() + QStringLiteral("/BOOKS"));
    QCOMPARE(modTools::HomeAddress(), QStringLiteral("http://127.0.0.1:8642/"));
    QCOMPARE(modTools::FeedbackAddress(), QStringLiteral("feedback@example.org"));
    QCOMPARE(platform::XmlDocument::timeoutMs(), 30000);
    QCOMPARE(platform::context().minBytesPerSecond, qint64(1024));
    QCOMPARE(platform::context().rateWindowMs, 30000);
    QCOMPARE(MsgBox(QStringLiteral("?"), MsgErrorYesNo, QStringLiteral("t")), int(MsgNo));
    QVERIFY(!platform::context().viewer);
    QString error;
    QVERIFY(!platform::startDetached(QStringLiteral("/nonexistent/program"), {}, QString(), &error));
    QVERIFY2(error.contains(QStringLiteral("Программа не найдена")), qPrintable(error));
    QVERIFY(!platform::newGuid().isNull());
    QCOMPARE(platform::applicationTitle(), QString());
    // Still not the user's own settings store.
    QVERIFY(!platform::context().settingsFile.isEmpty());
}

QTEST_GUILESS_MAIN(TestSystem)
#include "tst_system.moc"
