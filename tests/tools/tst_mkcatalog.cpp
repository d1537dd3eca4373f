#include "catalog/catalog.h"
#include "catalog/catalogchanges.h"
#include "catalog/catalogschema.h"
#include "catalogfixture.h"
#include "testenv.h"
#include "testfiles.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using namespace modTools;

namespace {

// Hidden and System make the listing complete: on Unix, QDir shows a dangling link only with
// System. Leftover journals or temporary files therefore fail the exact comparisons in the tests.
QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// Gives -1 when the program fails to start, crashes or runs past 60 seconds, so a caller testing
// for a value above 0 accepts only a real error exit.
int run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

// Every entry of the schema but table b: type, name and statement.
QStringList schemaOf(CatalogConnection &conn)
{
    const auto rows =
            QueryRows(conn,
                      QStringLiteral("select type || ' ' || name || iif(type = 'trigger', '', ' ' || sql)"
                                     " from sqlite_master where name <> 'b' order by type, name"));
    QStringList out;
    for (int r = 0; rows && r < rows->rowCount(); ++r)
        out << (*rows)(0, r).toString();
    return out;
}

} // namespace

class TestMkCatalog : public QObject {
    Q_OBJECT

private slots:
    void newCatalog_hasTableIndexesAndWal();
    void earlierCatalog_isUpgradedOnOpen();
    void catalogWithoutNotingTriggers_isUpgradedOnOpen();
    void existingEntry_isLeftAlone_data();
    void existingEntry_isLeftAlone();
    void failedFill_leavesNothing();
    void filledCatalog_hasItsIndexAfterTheLoad();
    void tool_refusesToOverwrite();
    void buildStep_makesCatalogOnlyWhenMissing();
};

void TestMkCatalog::newCatalog_hasTableIndexesAndWal()
{
    TestEnv env;
    QString error;
    QVERIFY2(createCatalogFile(env.catalogPath(), &error), qPrintable(error));
    QCOMPARE(entries(env.dir()), QStringList{QStringLiteral("tolvar.mdb")});

    CatalogRef ref = OpenCatalog();
    const auto mode = QueryRows(*ref, QStringLiteral("pragma journal_mode"));
    QCOMPARE((*mode)(0, 0).toString(), QStringLiteral("wal"));
    const auto cols = QueryRows(*ref,
                                QStringLiteral("select name, upper(type), \"notnull\", dflt_value, pk "
                                               "from pragma_table_info('b') order by cid"));
    QVERIFY(cols);
    QStringList described;
    for (int r = 0; r < cols->rowCount(); ++r) {
        QStringList parts;
        for (int c = 0; c < 5; ++c)
            parts << (*cols)(c, r).toString();
        described << parts.join(QLatin1Char(' '));
    }
    QCOMPARE(described,
             (QStringList{"n INTEGER 0  1", "a TEXT 0  0", "t TEXT 0  0", "s TEXT 0  0", "p INTEGER 1 0 0",
                          "d INTEGER 1 0 0", "z INTEGER 1 0 0"}));
    // No index kept up by triggers: the search store answers searches, the index on d gives the
    // newest record; the file's ID and generation tell a store whether it is current, and the
    // triggers note the changes of other programs (the program's writer passes them over).
    QCOMPARE(schemaOf(*ref),
             (QStringList{
                     "index b_d CREATE INDEX b_d on b(d)",
                     "table b_changed CREATE TABLE b_changed (n integer primary key, g integer not null)",
                     "table b_state CREATE TABLE b_state (id text not null, g integer not null, w integer "
                     "not null default 0)",
                     "trigger b_noted_delete", "trigger b_noted_insert", "trigger b_noted_update"}));
    const auto state = QueryRows(*ref, QStringLiteral("select id, g from b_state"));
    QVERIFY(state && state->rowCount() == 1);
    QCOMPARE((*state)(1, 0).toLongLong(), 0);
    CloseCatalog(ref);
    TestEnv other;
    QVERIFY(createCatalogFile(other.catalogPath(), nullptr));
    ref = OpenCatalog();
    QVERIFY((*QueryRows(*ref, QStringLiteral("select id from b_state")))(0, 0) != (*state)(0, 0));
}

// A file of the catalog maker before the search store: the trigram index, its triggers and the
// index on d with the shown columns.
void TestMkCatalog::earlierCatalog_isUpgradedOnOpen()
{
    TestEnv env;
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(env.catalogPath()).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db,
                          "create table b (n integer primary key, a text, t text, s text, p integer not null "
                          "default 0,"
                          " d integer not null default 0, z integer not null default 0);"
                          "insert into b (n, a, t, d) values (1, 'Автор', 'Книга', 10), (2, 'Другой', "
                          "'Повесть', 20);"
                          "create index b_d on b(d, a, t, s, p, z);"
                          "create virtual table b_fts using fts5(a, t, s, content='b', content_rowid='n',"
                          " columnsize=0, tokenize='trigram case_sensitive 0');"
                          "insert into b_fts(b_fts) values('rebuild');"
                          "create trigger b_fts_ai after insert on b begin"
                          " insert into b_fts(rowid, a, t, s) values (new.n, new.a, new.t, new.s); end;"
                          "create trigger b_fts_ad after delete on b begin"
                          " insert into b_fts(b_fts, rowid, a, t, s) values ('delete', old.n, old.a, old.t, "
                          "old.s); end;"
                          "pragma journal_mode=wal",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);

    CatalogRef ref = OpenCatalog();
    QCOMPARE(schemaOf(*ref),
             (QStringList{
                     "index b_d CREATE INDEX b_d on b(d)",
                     "table b_changed CREATE TABLE b_changed (n integer primary key, g integer not null)",
                     "table b_state CREATE TABLE b_state (id text not null, g integer not null, w integer "
                     "not null default 0)",
                     "trigger b_noted_delete", "trigger b_noted_insert", "trigger b_noted_update"}));
    const auto rows = QueryRows(*ref, QStringLiteral("select n, a, t, d from b order by n"));
    QVERIFY(rows && rows->rowCount() == 2);
    QCOMPARE((*rows)(2, 1).toString(), QStringLiteral("Повесть"));
    QCOMPARE((*QueryRows(*ref, QStringLiteral("pragma integrity_check")))(0, 0).toString(),
             QStringLiteral("ok"));
    // Writes need no trigram module any more, and a second open changes nothing.
    ExecuteSql(*ref, QStringLiteral("delete from b where n = 1"));
    const QVariant id = (*QueryRows(*ref, QStringLiteral("select id from b_state")))(0, 0);
    CloseCatalog(ref);
    ref = OpenCatalog();
    QCOMPARE((*QueryRows(*ref, QStringLiteral("select id from b_state")))(0, 0), id);
}

// A file of the catalog maker before it noted other programs' changes: it gets the triggers and
// the writer's mark, and a new ID, since no store made of it before can be believed; the
// triggers then note another program's change, and pass the program's own writer over.
void TestMkCatalog::catalogWithoutNotingTriggers_isUpgradedOnOpen()
{
    TestEnv env;
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(env.catalogPath()).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db,
                          "create table b (n integer primary key, a text, t text, s text, p integer not null "
                          "default 0, d integer not null default 0, z integer not null default 0);"
                          "insert into b (n, a, t, d) values (1, 'Автор', 'Книга', 10);"
                          "create index b_d on b(d);"
                          "create table b_state (id text not null, g integer not null);"
                          "insert into b_state values ('old-id', 7);"
                          "create table b_changed (n integer primary key, g integer not null);"
                          "pragma journal_mode=wal",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);

    CatalogRef ref = OpenCatalog();
    QCOMPARE(schemaOf(*ref).filter(QStringLiteral("trigger")).size(), 3);
    auto state = QueryRows(*ref, QStringLiteral("select id, g, w from b_state"));
    QVERIFY((*state)(0, 0).toString() != QStringLiteral("old-id"));
    QCOMPARE((*state)(1, 0).toLongLong(), 7);
    QCOMPARE((*state)(2, 0).toLongLong(), 0);
    CloseCatalog(ref);

    QVERIFY(changeAsAnotherProgram(env.catalogPath(),
                                   QStringLiteral("update b set t = 'Другая' where n = 1")));
    ref = OpenCatalog();
    QVERIFY((*QueryRows(*ref, QStringLiteral("select g from b_state")))(0, 0).toLongLong() > 7);
    QCOMPARE((*QueryRows(*ref, QStringLiteral("select count(*) from b_changed where n = 1")))(0, 0)
                     .toLongLong(),
             1);
    const qint64 before = (*QueryRows(*ref, QStringLiteral("select g from b_state")))(0, 0).toLongLong();
    ExecuteSql(*ref, QStringLiteral("begin immediate"));
    BeginOwnChanges(ref->handle());
    ExecuteSql(*ref, QStringLiteral("insert into b (n, t) values (2, 'Своя'); delete from b where n = 1"));
    NoteCatalogChange(ref->handle(), {1, 2});
    ExecuteSql(*ref, QStringLiteral("commit"));
    state = QueryRows(*ref, QStringLiteral("select g, w from b_state"));
    QCOMPARE((*state)(0, 0).toLongLong(), before + 1);
    QCOMPARE((*state)(1, 0).toLongLong(), 0);
    // A second open changes nothing.
    const QVariant id = (*QueryRows(*ref, QStringLiteral("select id from b_state")))(0, 0);
    CloseCatalog(ref);
    ref = OpenCatalog();
    QCOMPARE((*QueryRows(*ref, QStringLiteral("select id from b_state")))(0, 0), id);
}

void TestMkCatalog::existingEntry_isLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("file") << "file";
    QTest::newRow("folder") << "folder";
    // An existence test that follows links reports this path as free, so it needs a case of its
    // own.
    QTest::newRow("dangling link") << "link";
}

void TestMkCatalog::existingEntry_isLeftAlone()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tolvar.mdb"));
    if (kind == QLatin1String("file")) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("user data");
    } else if (kind == QLatin1String("folder")) {
        QVERIFY(QDir().mkdir(path));
    } else {
        QVERIFY(QFile::link(dir.filePath(QStringLiteral("nowhere")), path));
    }
    QString error;
    QVERIFY(!createCatalogFile(path, &error));
    QCOMPARE(error, path + QStringLiteral(" уже существует; файл оставлен как есть"));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("tolvar.mdb")});
    if (kind == QLatin1String("file"))
        QCOMPARE(readFile(path), QByteArray("user data"));
}

void TestMkCatalog::failedFill_leavesNothing()
{
    QTemporaryDir dir;
    QString error;
    // The callback writes a row before giving up, so there is partial work to discard. Its message
    // must reach the caller unchanged.
    const bool ok = createCatalogFile(
            dir.filePath(QStringLiteral("tolvar.mdb")), &error, [](sqlite3 *db, QString *err) {
                sqlite3_exec(db, "insert into b (n) values (1)", nullptr, nullptr, nullptr);
                *err = QStringLiteral("generator gave up");
                return false;
            });
    QVERIFY(!ok);
    QCOMPARE(error, QStringLiteral("generator gave up"));
    QCOMPARE(entries(dir.path()), QStringList{});
    QVERIFY(!createCatalogFile(dir.filePath(QStringLiteral("no/such/folder/tolvar.mdb")), &error));
    QVERIFY(!error.isEmpty());
    // The missing parent folders must not be created either, or "no" would be listed.
    QCOMPARE(entries(dir.path()), QStringList{});
}

void TestMkCatalog::filledCatalog_hasItsIndexAfterTheLoad()
{
    TestEnv env;
    QString error;
    // Row i gets d = 20000 - i, so the newest record is n = 1 with 19999 and the last one inserted
    // has 0. Taking the last row for the newest would fail the check below.
    QVERIFY2(createCatalogFile(env.catalogPath(), &error,
                               [](sqlite3 *db, QString *err) {
                                   const bool ok =
                                           sqlite3_exec(db,
                                                        "with recursive k(i) as (select 1 union all select i "
                                                        "+ 1 from k where i < 20000)"
                                                        " insert into b (n, a, t, d) select i, printf('Автор "
                                                        "%x', i), 'Книга', 20000 - i from k",
                                                        nullptr, nullptr, nullptr)
                                           == SQLITE_OK;
                                   // The message belongs to the connection's latest call, so it is
                                   // fetched before any other.
                                   if (!ok)
                                       *err = QString::fromUtf8(sqlite3_errmsg(db));
                                   return ok;
                               }),
             qPrintable(error));
    CatalogRef ref = OpenCatalog();
    QCOMPARE((*QueryRows(*ref, QStringLiteral("pragma integrity_check")))(0, 0).toString(),
             QStringLiteral("ok"));
    QCOMPARE(GetLastUpdate(*ref), 19999);
    // Rows loaded by the fill do not advance the generation: it is still 0 after 20000 inserts.
    QCOMPARE((*QueryRows(*ref, QStringLiteral("select g from b_state")))(0, 0).toLongLong(), 0);
}

void TestMkCatalog::tool_refusesToOverwrite()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tolvar.mdb"));
    QCOMPARE(run(QStringLiteral(DZ_MKCATALOG), {path}), 0);
    const QByteArray made = readFile(path);
    QVERIFY(made.startsWith("SQLite format 3"));
    QVERIFY(run(QStringLiteral(DZ_MKCATALOG), {path}) > 0);
    QCOMPARE(readFile(path), made);
    QCOMPARE(run(QStringLiteral(DZ_MKCATALOG), {}), 2);
    // Its messages in Russian, as the client's.
    QProcess p;
    p.start(QStringLiteral(DZ_MKCATALOG), {path});
    QVERIFY(p.waitForFinished(60000));
    QCOMPARE(QString::fromLocal8Bit(p.readAllStandardError()),
             QStringLiteral("mkcatalog: ") + path
                     + QStringLiteral(" уже существует; файл оставлен как есть\n"));
    p.start(QStringLiteral(DZ_MKCATALOG), {});
    QVERIFY(p.waitForFinished(60000));
    QVERIFY(QString::fromLocal8Bit(p.readAllStandardError())
                    .startsWith(QStringLiteral("Использование: mkcatalog FILE\n")));
}

void TestMkCatalog::buildStep_makesCatalogOnlyWhenMissing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tolvar.mdb"));
    const QStringList args{QStringLiteral("-DMKCATALOG=" DZ_MKCATALOG), QStringLiteral("-DOUT=") + path,
                           QStringLiteral("-P"), QStringLiteral(DZ_ENSURE_CATALOG)};
    QCOMPARE(run(QStringLiteral(DZ_CMAKE), args), 0);
    QVERIFY(readFile(path).startsWith("SQLite format 3"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("a filled catalog");
    }
    QCOMPARE(run(QStringLiteral(DZ_CMAKE), args), 0);
    QCOMPARE(readFile(path), QByteArray("a filled catalog"));
}

// Runs with a QCoreApplication, so no display is needed. The moc file is included below because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestMkCatalog)
#include "tst_mkcatalog.moc"
