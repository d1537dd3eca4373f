#include "bookserver.h"
#include "catalogfixture.h"
#include "platform/tempfiles.h"
#include "programrun.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <csignal>
#include <memory>
#include <sys/types.h>

namespace {

QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

const QByteArray kText = "Мой дядя самых честных правил\r\n";
const QString kName = QString::fromUtf8("Пушкин Александр - Евгений Онегин.[3].txt");

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

// doradozuduzo-cli get, the real binary against the local book server.
class TestCliGet : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void get_storesTheBookAndPrintsItsPath();
    void get_bookOnDisk_isNotFetchedAgain();
    void get_failures_data();
    void get_failures();
    void get_archiveWithExtraEntries_data();
    void get_archiveWithExtraEntries();
    void get_afterAbortedRename_secondDownloadWorksAlike();
    void get_killedWhileExtracting_leavesNoTemporaryFile();
    void get_removesLeftoversOfKilledRuns_data();
    void get_removesLeftoversOfKilledRuns();
    void get_fullDisk_saysSo_data();
    void get_fullDisk_saysSo();

private:
    QProcessEnvironment environment() const;
    Run get(const QStringList &args);
    void writeSettings(const QString &lines);
    QStringList bookRequests();

    std::unique_ptr<BookServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_catalog;
    QString m_books;
};

void TestCliGet::initTestCase()
{
    TestBook b;
    b.id = 3;
    b.author = str("Пушкин Александр");
    b.title = str("Евгений Онегин");
    b.text = kText;
    TestBook large; // 2 MiB: over a limit of 1 MB
    large.id = 4;
    large.author = str("Толстой Лев");
    large.title = str("Анна Каренина");
    large.text = QByteArray(2 * 1024 * 1024, 'a');
    m_server = std::make_unique<BookServer>(QList<TestBook>{b, large});
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
}

void TestCliGet::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_catalog = m_dir->filePath(QStringLiteral("catalog.mdb"));
    m_books = m_dir->filePath(QStringLiteral("my books"));
    QVERIFY(makeCatalog(m_catalog,
                        {{3, str("Пушкин Александр"), str("Евгений Онегин"), QVariant(), 0, 1, 1},
                         {4, str("Толстой Лев"), str("Анна Каренина"), QVariant(), 0, 1, 1}}));
    QVERIFY(m_server->clearFaults());
    QVERIFY(m_server->clearLog());
    // Six attempts in a row are polled every 20 ms, not every 200: the same steps, sooner.
    writeSettings(QString());
}

// Lines key=value of section Misc; a line Testing/key=value goes to section Testing.
void TestCliGet::writeSettings(const QString &lines)
{
    QByteArray misc, testing = "DownloadPollMs=20\n";
    for (const QString &line : lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.startsWith(QLatin1String("Testing/")))
            testing += line.mid(8).toUtf8() + '\n';
        else
            misc += line.toUtf8() + '\n';
    }
    QVERIFY(QDir().mkpath(m_dir->filePath(QStringLiteral("config"))));
    QFile ini(m_dir->filePath(QStringLiteral("config/DoradoZuduzoApp.conf")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[Testing]\n" + testing + "[Misc]\n" + misc);
}

QProcessEnvironment TestCliGet::environment() const
{
    // The install ID goes to a settings folder of the test's own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    return env;
}

Run TestCliGet::get(const QStringList &args)
{
    const ProgramRun r = runProgram(
            QStringLiteral(DZ_CLI),
            QStringList{QStringLiteral("get")} + args
                    + QStringList{"--home", m_server->baseUrl(), "--catalog", m_catalog, "--books", m_books},
            environment());
    return Run{r.exitCode, r.outText(), r.errText()};
}

QStringList TestCliGet::bookRequests()
{
    return m_server->requestLog().filter(QRegularExpression(QStringLiteral("^GET /book\\.rar")));
}

void TestCliGet::get_storesTheBookAndPrintsItsPath()
{
    // The books folder does not exist yet: the download makes it.
    const Run r = get({QStringLiteral("3")});
    QCOMPARE(r.exitCode, 0);
    const QString path = m_books + QLatin1Char('/') + kName;
    QCOMPARE(r.out, path + QLatin1Char('\n'));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), kText);
    QCOMPARE(QDir(m_books).entryList(QDir::Files), QStringList{kName});
}

void TestCliGet::get_bookOnDisk_isNotFetchedAgain()
{
    QVERIFY(QDir().mkpath(m_books));
    QFile f(m_books + QStringLiteral("/mine.[3].txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const Run r = get({QStringLiteral("3")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, m_books + QStringLiteral("/mine.[3].txt\n"));
    QCOMPARE(m_server->requestLog(), QStringList());
}

void TestCliGet::get_failures_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("faultKind");
    QTest::addColumn<QString>("faultValue");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("lastLine"); // the last line of stderr: the error
    QTest::addColumn<int>("attempts");     // book requests under names of their own
    QTest::addColumn<QString>("settings"); // lines of section Misc

    QTest::newRow("status 500: six attempts, then the status text")
            << "3"
            << "status"
            << "500 Internal Server Error" << 1
            << str("Произошла ошибка: Внутренняя ошибка сервера (HTTP 500)") << 6 << QString();
    QTest::newRow("no archive: six extractions, then the error and its reason")
            << "3"
            << "notarchive" << QString() << 1 << str("Полученные данные — не архив RAR, или архив поврежден.")
            << 6 << QString();
    QTest::newRow("compressed archive that would unpack into 16 MiB: six attempts, then the reason")
            << "3"
            << "gzip"
            << "16" << 1
            << str("Произошла ошибка: Распаковка сжатого ответа сервера отклонена: ответ поврежден или в "
                   "распакованном виде больше допустимого объема")
            << 6 << QString();
    QTest::newRow("entry under another name: the rename's reason")
            << "3"
            << "wrongname"
            << "other.txt" << 1 << QString() << 1 << QString();
    QTest::newRow("book not in the catalog")
            << "77" << QString() << QString() << 1 << str("Книга не найдена в каталоге") << 0 << QString();
    QTest::newRow("not an ID") << "3x" << QString() << QString() << 2 << str("Неверный номер книги: 3x") << 0
                               << QString();
    QTest::newRow("zero is no ID") << "0" << QString() << QString() << 2 << str("Неверный номер книги: 0")
                                   << 0 << QString();
    // Give-up times: with these settings (section Testing, in milliseconds, which only tests
    // write); with the defaults (30 s each) six times 30 s.
    QTest::newRow("silent server: six time-outs")
            << "3"
            << "silent" << QString() << 1 << str("Произошла ошибка: Сервер не ответил за 0,2 с") << 6
            << "Testing/TimeoutMs=200";
    QTest::newRow("ten bytes a second: six attempts too slow")
            << "3"
            << "drip"
            << "100" << 1
            << str("Произошла ошибка: Сервер передает данные слишком медленно: меньше 1 КБ/с за 0,3 с") << 6
            << "Testing/TimeoutMs=500\nTesting/MinRateWindowMs=300";
    QTest::newRow("drip within the minimum rate, past the book's deadline: six attempts")
            << "3"
            << "drip"
            << "100" << 1
            << str("Произошла ошибка: Загрузка не закончилась за 0,4 с (предел BookDeadlineSeconds)") << 6
            << "MinRateBytesPerSecond=1\nTesting/BookDeadlineMs=400";
    QTest::newRow("no head ever, TimeoutSeconds past its bound: the deadline ends it")
            << "3"
            << "silent" << QString() << 1
            << str("Произошла ошибка: Загрузка не закончилась за 0,4 с (предел BookDeadlineSeconds)") << 6
            << "TimeoutSeconds=999999999\nTesting/BookDeadlineMs=400";
    QTest::newRow("archive over MaxBookArchiveMB: six attempts")
            << "4" << QString() << QString() << 1
            << str("Произошла ошибка: Ответ сервера больше 1 МБ: загрузка прервана") << 6
            << "MaxBookArchiveMB=1";
}

void TestCliGet::get_failures()
{
    QFETCH(QString, id);
    QFETCH(QString, faultKind);
    QFETCH(QString, faultValue);
    QFETCH(int, exitCode);
    QFETCH(QString, lastLine);
    QFETCH(int, attempts);
    QFETCH(QString, settings);
    writeSettings(settings);
    if (!faultKind.isEmpty())
        QVERIFY(m_server->setFault(QStringLiteral("book"), faultKind, -1, faultValue));

    const Run r = get({id});
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.out, QString());
    const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    // The window's own line for a failed extraction comes first, its reason after it.
    if (faultKind == QLatin1String("notarchive"))
        QCOMPARE(lines.at(lines.size() - 2), str("Произошла ошибка!"));
    if (!lastLine.isEmpty())
        QCOMPARE(lines.constLast(), lastLine);
    else
        QVERIFY2(r.err.contains(str("Ошибка при попытке переименовать файл")), qPrintable(r.err));
    // Nobody was asked: no question reached the output.
    QVERIFY2(!r.err.contains(str("еще раз?")), qPrintable(r.err));

    QStringList names;
    for (const QString &line : bookRequests())
        names << QUrlQuery(QUrl(line.mid(4)).query()).queryItemValue(QStringLiteral("name"));
    names.removeDuplicates();
    QCOMPARE(names.size(), attempts);
    if (attempts == 6) {
        QStringList counts;
        for (int n = 5; n >= 0; --n)
            counts << str("Загрузка книги...  (%1)").arg(n);
        QCOMPARE(lines.filter(str("Загрузка книги")), counts);
    }
    // Nothing of ours stays behind; an entry under a name of the server's own does.
    const QStringList left = QDir(m_books).entryList(QDir::Files);
    QCOMPARE(left,
             faultKind == QLatin1String("wrongname") ? QStringList{QStringLiteral("other.txt")}
                                                     : QStringList());
}

void TestCliGet::get_archiveWithExtraEntries_data()
{
    QTest::addColumn<QString>("extra");
    QTest::addColumn<QStringList>("existing"); // files of the user's in the folder before
    QTest::addColumn<QStringList>("files");    // besides the book's own file and the user's
    QTest::newRow("another book's file is not planted")
            << str("Other - Planted.[2].txt|Другой.[17].TXT") << QStringList() << QStringList();
    QStringList first63;
    for (int i = 1; i <= 63; ++i)
        first63 << QStringLiteral("extra%1.txt").arg(i);
    QTest::newRow("10,000 entries: 64 written") << "10000" << QStringList() << first63;
    QTest::newRow("the user's collection and readme stay")
            << "LHA.ADT|readme.txt" << QStringList{"LHA.ADT", "readme.txt"} << QStringList();
    QTest::newRow("no collection or readme planted")
            << "LHA.ADT|readme.txt" << QStringList() << QStringList();
    QTest::newRow("the user's own file stays, a new one is written")
            << "notes.txt|new.txt" << QStringList{"notes.txt"} << QStringList{"new.txt"};
}

// The archive of book 3 brings more than the book: no file of another book is created, nothing
// of the user's is replaced, none of the program's own files is planted, and no more than 64
// entries reach the folder.
void TestCliGet::get_archiveWithExtraEntries()
{
    QFETCH(QString, extra);
    QFETCH(QStringList, existing);
    QFETCH(QStringList, files);
    QVERIFY(QDir().mkpath(m_books));
    for (const QString &name : existing) {
        QFile f(m_books + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write("the user's"), qint64(10));
    }
    QVERIFY(m_server->setFault(QStringLiteral("book"), QStringLiteral("extra"), -1, extra));
    const Run r = get({QStringLiteral("3")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, m_books + QLatin1Char('/') + kName + QLatin1Char('\n'));
    QStringList expected = files + existing << kName;
    expected.sort();
    QStringList left = QDir(m_books).entryList(QDir::Files);
    left.sort();
    QCOMPARE(left, expected);
    for (const QString &name : existing) {
        QFile f(m_books + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("the user's"));
    }
}

// The first download's entry had another name and the rename was given up, so that entry stays;
// the second download does not replace it (it might be the user's by now) and says so at once
// instead of failing six extractions as damaged data.
void TestCliGet::get_afterAbortedRename_secondDownloadWorksAlike()
{
    QVERIFY(m_server->setFault(QStringLiteral("book"), QStringLiteral("wrongname"), -1,
                               QStringLiteral("other.txt")));
    for (int run = 1; run <= 2; ++run) {
        QVERIFY(m_server->clearLog());
        const Run r = get({QStringLiteral("3")});
        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(
                         run == 1 ? str("Ошибка при попытке переименовать файл")
                                  : str("other.txt\" из архива не записан: файл с таким именем уже есть")),
                 qPrintable(r.err));
        QVERIFY2(!r.err.contains(str("искажены")), qPrintable(r.err));
        QCOMPARE(bookRequests().size(), 1);
        QCOMPARE(QDir(m_books).entryList(QDir::Files), QStringList{QStringLiteral("other.txt")});
    }
}

// SIGTERM while a large book is written and extracted: the process ends as killed, and neither
// the downloaded archive nor the half-extracted entry stays in the folder.
void TestCliGet::get_killedWhileExtracting_leavesNoTemporaryFile()
{
    TestBook big;
    big.id = 8;
    big.author = str("Толстой Лев");
    big.title = str("Война и мир");
    big.text = QByteArray(96 * 1024 * 1024, 'x');
    BookServer server(QList<TestBook>{big});
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    QVERIFY(insertBooks(m_catalog, {{8, str("Толстой Лев"), str("Война и мир"), QVariant(), 0, 2, 1}}));

    bool killedInTime = false;
    for (int attempt = 0; attempt < 5 && !killedInTime; ++attempt) {
        QDir(m_books).removeRecursively();
        QProcess p;
        p.setProcessEnvironment(environment());
        p.start(QStringLiteral(DZ_CLI),
                {"get", "8", "--home", server.baseUrl(), "--catalog", m_catalog, "--books", m_books});
        p.setReadChannel(QProcess::StandardError);
        QByteArray err;
        while (!err.contains(str("Извлечение из архива").toUtf8()) && p.waitForReadyRead(60000))
            err += p.readAllStandardError();
        QVERIFY2(err.contains(str("Извлечение из архива").toUtf8()), err.constData());
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(60000));
        killedInTime = p.exitStatus() == QProcess::CrashExit;
        if (killedInTime)
            QCOMPARE(
                    QDir(m_books).entryList(QStringList{QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden),
                    QStringList());
    }
    QVERIFY2(killedInTime, "the book was always extracted before the signal came");
}

void TestCliGet::get_removesLeftoversOfKilledRuns_data()
{
    QTest::addColumn<bool>("otherCopyAtWork");
    QTest::newRow("no other copy at work: the leftovers go") << false;
    QTest::newRow("another copy at work there: nothing goes") << true;
}

// Runs killed outright (kill -9) leave their temporary files in BOOKS; the next start removes
// them when no other copy works in the folder, and never anything else.
void TestCliGet::get_removesLeftoversOfKilledRuns()
{
    QFETCH(bool, otherCopyAtWork);
    QVERIFY(QDir().mkpath(m_books));
    if (otherCopyAtWork)
        platform::useTempFolder(m_books); // this test process, as a copy still at work
    const QStringList leftovers{"doradozuduzo0123456789ABCDEF0123456789ABCDEF.tmp",
                                "doradozuduzoFEDCBA9876543210FEDCBA9876543210.tmp", "LHA.ADT.aB12cd.part"};
    const QStringList kept{"Пушкин Александр - Евгений Онегин.[3].txt",
                           "LHA.ADT",
                           "readme.txt",
                           "doradozuduzo notes.tmp",
                           "doradozuduzo0123.tmp",
                           "LHA.ADT.bak"};
    for (const QString &name : leftovers + kept) {
        QFile f(m_books + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    const QString outside = m_dir->filePath(QStringLiteral("outside.txt"));
    QFile(outside).open(QIODevice::WriteOnly);
    const QString link = QStringLiteral("doradozuduzo00000000000000000000000000000000.tmp");
    QVERIFY(QFile::link(outside, m_books + QLatin1Char('/') + link));

    const Run r = get({QStringLiteral("3")}); // the book is there: nothing is fetched
    QCOMPARE(r.exitCode, 0);
    QStringList expected = kept + QStringList{link};
    if (otherCopyAtWork)
        expected += leftovers;
    expected.sort();
    QStringList left = QDir(m_books).entryList(QDir::Files | QDir::Hidden | QDir::System);
    left.sort();
    QCOMPARE(left, expected);
    QVERIFY(QFile::exists(outside));
    QCOMPARE(m_server->requestLog(), QStringList());
}

void TestCliGet::get_fullDisk_saysSo_data()
{
    QTest::addColumn<int>("folderKiB"); // the size of the file system the books folder is on
    // The archive is a little larger than the book's 256 KiB.
    QTest::newRow("no room for the archive") << 128;
    QTest::newRow("room for the archive, not for the book") << 384;
}

// The books folder on a small file system of its own (a mount namespace of the test's own):
// the download ends at once with a full disk named as such, not as damaged data.
void TestCliGet::get_fullDisk_saysSo()
{
    QFETCH(int, folderKiB);
    TestBook book;
    book.id = 9;
    book.author = str("Чехов");
    book.title = str("Степь");
    book.text = QByteArray(256 * 1024, 's');
    BookServer server(QList<TestBook>{book});
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    QVERIFY(insertBooks(m_catalog, {{9, str("Чехов"), str("Степь"), QVariant(), 0, 2, 1}}));
    QVERIFY(QDir().mkpath(m_books));

    static const QString script =
            QStringLiteral("mount -t tmpfs -o size=%1k tmpfs \"$0\" || exit 97; \"$@\"; "
                           "status=$?; ls -A \"$0\" >&2; exit $status");
    QProcess p;
    p.setProcessEnvironment(environment());
    p.start(QStringLiteral("unshare"),
            {"-rm", "sh", "-c", script.arg(folderKiB), m_books, QStringLiteral(DZ_CLI), "get", "9", "--home",
             server.baseUrl(), "--catalog", m_catalog, "--books", m_books});
    QVERIFY(p.waitForFinished(60000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (p.exitCode() == 97 || err.startsWith(QLatin1String("unshare")))
        QSKIP("no mount namespace for a small file system here");
    QCOMPARE(p.exitCode(), 1);
    const QStringList lines = err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // After the CLI's last line comes the listing of the folder: empty.
    QVERIFY2(lines.constLast().startsWith(
                     str("Произошла ошибка: Недостаточно места на диске: не удалось записать файл \"")
                     + m_books + QLatin1Char('/')),
             qPrintable(err));
    QVERIFY2(!err.contains(str("искажены")), qPrintable(err));
    // One download: a full disk is not retried on its own.
    QCOMPARE(lines.filter(str("Загрузка книги")).size(), 1);
}

QTEST_GUILESS_MAIN(TestCliGet)
#include "tst_cliget.moc"
