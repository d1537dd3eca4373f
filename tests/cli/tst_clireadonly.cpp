// A catalog in a folder nobody may write to (a read-only mount, made in a mount namespace of the
// test's own): the search works, a synchronization says that the catalog is read-only.
#include "bookserver.h"
#include "catalogfixture.h"
#include "testenv.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <optional>
#include <sqlite3.h>

namespace {

QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

struct Run {
    // Stays -1 when the process did not end normally, so neither an expected 0 nor an expected 1
    // can match by accident.
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the CLI with `folder` mounted read-only for it alone. The mount needs an unprivileged
// user and mount namespace (unshare); without one the test is skipped.
std::optional<Run> runWithReadOnlyFolder(const QString &folder, const QStringList &args,
                                         const QString &config)
{
    // After "sh -c script" the folder becomes $0, and the CLI with its arguments becomes "$@". The
    // bind mount turns the folder into a mount of its own, which the second command can make
    // read-only without touching the rest. Code 97 marks a failed mount, and exec hands the CLI's
    // own exit code back to the test.
    static const QString script = QStringLiteral(
            "mount --bind \"$0\" \"$0\" && mount -o remount,bind,ro \"$0\" \"$0\" || exit 97; exec \"$@\"");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config);
    p.setProcessEnvironment(env);
    // -r maps the user to root inside the new user namespace, which mount requires, and -m gives a
    // separate mount namespace. The network is left shared, so the CLI still reaches the local
    // book server.
    p.start(QStringLiteral("unshare"),
            QStringList{"-rm", "sh", "-c", script, folder, QStringLiteral(DZ_CLI)} + args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return Run{};
    const QByteArray err = p.readAllStandardError();
    // The CLI itself exits with 1 when a synchronization fails, so that code counts as a failed
    // unshare only together with unshare's own message.
    if (p.exitCode() == 97 || (p.exitCode() == 1 && err.startsWith("unshare")))
        return std::nullopt;
    return Run{p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(err)};
}

bool setJournalMode(const QString &path, const QString &mode)
{
    sqlite3 *db = nullptr;
    const QByteArray sql = "pragma journal_mode=" + mode.toLatin1();
    const bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
                    == SQLITE_OK
            && sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    // SQLite may hand out a connection even when opening fails, so it is closed in either case;
    // closing a null one does nothing.
    sqlite3_close(db);
    return ok;
}

} // namespace

class TestCliReadOnly : public QObject {
    Q_OBJECT

private slots:
    void readOnlyCatalog_searchWorks_syncSaysReadOnly_data();
    void readOnlyCatalog_searchWorks_syncSaysReadOnly();
    void readOnlyBooksFolder_getNamesTheCause_data();
    void readOnlyBooksFolder_getNamesTheCause();
};

void TestCliReadOnly::readOnlyCatalog_searchWorks_syncSaysReadOnly_data()
{
    QTest::addColumn<QString>("journalMode");
    QTest::addColumn<bool>("untracked"); // without the triggers that note outside changes
    QTest::newRow("WAL catalog") << "wal" << false;
    QTest::newRow("rollback-journal catalog") << "delete" << false;
    // No store can be proven current: the engine searches every row, as the window's plain scan.
    QTest::newRow("catalog of an earlier maker") << "wal" << true;
}

void TestCliReadOnly::readOnlyCatalog_searchWorks_syncSaysReadOnly()
{
    QFETCH(QString, journalMode);
    QFETCH(bool, untracked);
    TestEnv env;
    // A space, a "#" and letters outside ASCII: the read-only opening goes through a URI.
    const QString folder = env.dir() + str("/только чтение #1");
    const QString catalog = folder + QStringLiteral("/tolvar.mdb");
    QVERIFY(QDir().mkpath(folder));
    QVERIFY(makeCatalog(catalog,
                        {{4, str("Гоголь Николай"), str("Нос"), {}, 0, 100, 7},
                         {5, str("ГОГОЛЬ Н."), str("Вий\tи"), str("Миргород"), 2, 200, 9}}));
    QVERIFY(setJournalMode(catalog, journalMode));
    if (untracked)
        QVERIFY(changeAsAnotherProgram(catalog, QStringLiteral("drop trigger b_noted_delete")));
    const QStringList before = QDir(folder).entryList(QDir::Files);

    const auto search = runWithReadOnlyFolder(
            folder, {"search", "--author", str("гог*"), "--catalog", catalog}, env.dir());
    if (!search)
        QSKIP("no mount namespace for a read-only folder here");
    QCOMPARE(search->err, QString());
    QCOMPARE(search->exitCode, 0);
    QCOMPARE(search->out, str("4\tГоголь Николай\tНос\t\t\t0\t7\n5\tГОГОЛЬ Н.\tВий_и\tМиргород\t02\t0\t9\n"));
    const auto json = runWithReadOnlyFolder(
            folder, {"search", "--title", str("в*"), "--json", "--since", "01.01.1970", "--catalog", catalog},
            env.dir());
    QVERIFY(json);
    QCOMPARE(json->err, QString());
    QCOMPARE(json->out,
             str("{\"id\":5,\"author\":\"ГОГОЛЬ Н.\",\"title\":\"Вий\\tи\",\"series\":\"Миргород\","
                 "\"number\":2,\"on_disk\":false,\"size\":9}\n"));

    TestBook book;
    book.id = 9;
    book.author = str("Чехов");
    book.title = str("Дом с мезонином");
    book.time = 200;
    BookServer server(QList<TestBook>{book});
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
    const auto sync = runWithReadOnlyFolder(
            folder,
            {"sync", "--home", server.baseUrl(), "--catalog", catalog, "--books", env.dir() + "/books"},
            env.dir());
    QVERIFY(sync);
    QCOMPARE(sync->exitCode, 1);
    QVERIFY2(sync->err.contains(
                     str("Каталог \"%1\" доступен только для чтения: изменения не записаны").arg(catalog)),
             qPrintable(sync->err));
    QCOMPARE(QDir(folder).entryList(QDir::Files), before);
}

void TestCliReadOnly::readOnlyBooksFolder_getNamesTheCause_data()
{
    QTest::addColumn<QString>("books"); // under the read-only folder
    QTest::addColumn<QString>("reason");
    QTest::newRow("the books folder itself")
            << QString() << str("Файловая система доступна только для чтения");
    // The folder cannot be made, so the file in it is "not found": the folder is what is named.
    QTest::newRow("a books folder yet to be made")
            << QStringLiteral("/BOOKS")
            << str("не удалось создать папку \"%1/BOOKS\": Файловая система доступна только для чтения");
}

// A book fetched into a folder on a read-only mount: the reason says so (not "no such file"),
// in Russian, at once (a full or read-only disk is not retried), and nothing is left.
void TestCliReadOnly::readOnlyBooksFolder_getNamesTheCause()
{
    QFETCH(QString, books);
    QFETCH(QString, reason);
    TestEnv env;
    const QString folder = env.dir() + str("/только чтение");
    QVERIFY(QDir().mkpath(folder));
    const QString catalog = env.dir() + QStringLiteral("/tolvar.mdb");
    QVERIFY(makeCatalog(catalog, {{9, str("Чехов"), str("Степь"), {}, 0, 100, 7}}));
    TestBook book;
    book.id = 9;
    book.author = str("Чехов");
    book.title = str("Степь");
    BookServer server(QList<TestBook>{book});
    QVERIFY2(server.isRunning(), qPrintable(server.errorString()));

    const auto get = runWithReadOnlyFolder(
            folder, {"get", "9", "--home", server.baseUrl(), "--catalog", catalog, "--books", folder + books},
            env.dir());
    if (!get)
        QSKIP("no mount namespace for a read-only folder here");
    QCOMPARE(get->exitCode, 1);
    const QStringList lines = get->err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString start =
            str("Произошла ошибка: Не удалось записать файл \"%1/doradozuduzo").arg(folder + books);
    QVERIFY2(!lines.isEmpty() && lines.constLast().startsWith(start)
                     && lines.constLast().endsWith(str(".tmp\" (%1)").arg(reason.arg(folder))),
             qPrintable(get->err));
    QCOMPARE(lines.filter(str("Загрузка книги")).size(), 1);
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
}

QTEST_GUILESS_MAIN(TestCliReadOnly)
#include "tst_clireadonly.moc"
