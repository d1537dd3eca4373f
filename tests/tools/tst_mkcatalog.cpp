#include "catalog/catalog.h"
#include "catalogschema.h"
#include "testenv.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <sqlite3.h>

using namespace modTools;

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QStringList entries(const QString &dir)
{
    return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

int run(const QString &program, const QStringList &args)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return -1;
    return p.exitCode();
}

} // namespace

class TestMkCatalog : public QObject {
    Q_OBJECT

private slots:
    void newCatalog_hasTableIndexesAndWal();
    void newCatalog_indexFollowsTheTable();
    void existingEntry_isLeftAlone_data();
    void existingEntry_isLeftAlone();
    void failedFill_leavesNothing();
    void filledCatalog_searchIndexIsMerged();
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
    const auto cols = QueryRows(*ref, QStringLiteral("select name, upper(type), \"notnull\", dflt_value, pk "
                                                     "from pragma_table_info('b') order by cid"));
    QVERIFY(cols);
    QStringList described;
    for (int r = 0; r < cols->rowCount(); ++r) {
        QStringList parts;
        for (int c = 0; c < 5; ++c)
            parts << (*cols)(c, r).toString();
        described << parts.join(QLatin1Char(' '));
    }
    QCOMPARE(described, (QStringList{"n INTEGER 0  1", "a TEXT 0  0", "t TEXT 0  0", "s TEXT 0  0",
                                     "p INTEGER 1 0 0", "d INTEGER 1 0 0", "z INTEGER 1 0 0"}));
    // A search by date alone is answered from the index on d without reading table rows.
    const auto plan = QueryRows(*ref, QStringLiteral(
        "explain query plan select n,a,t,s,iif(0=p,'', iif(p>9,''||p, '0'||p )), FALSE, z from b "
        " where  (d > 5)  limit 0004096"));
    QVERIFY(plan);
    QVERIFY2(plan->rowCount() == 1 && (*plan)(3, 0).toString().contains(QLatin1String("COVERING INDEX b_d")),
             qPrintable((*plan)(3, 0).toString()));
}

void TestMkCatalog::newCatalog_indexFollowsTheTable()
{
    TestEnv env;
    QVERIFY(createCatalogFile(env.catalogPath(), nullptr));
    CatalogRef ref = OpenCatalog();
    // What the synchronization does: delete the old row, insert the new one; and plain updates.
    ExecuteSql(*ref, QStringLiteral("insert into b (n, a, t) values (1, ?, ?), (2, ?, ?)"),
               {QStringLiteral("Старый Автор"), QStringLiteral("Книга"), QStringLiteral("Другой"),
                QStringLiteral("Повесть")});
    ExecuteSql(*ref, QStringLiteral("delete from b where n = 1; insert into b (n, a, t) values (1, ?, ?);"
                                    "update b set t = ? where n = 2"),
               {QStringLiteral("Новый Автор"), QStringLiteral("Книга"), QStringLiteral("Роман")});
    const auto found = [&](const QString &column, const QString &text) {
        const auto rows = QueryRows(*ref, QStringLiteral("select rowid from b_fts where b_fts match ?"),
                                    {column + QStringLiteral(" : \"") + text + QLatin1Char('"')});
        QList<qlonglong> ids;
        for (int r = 0; rows && r < rows->rowCount(); ++r)
            ids << (*rows)(0, r).toLongLong();
        return ids;
    };
    QCOMPARE(found(QStringLiteral("a"), QStringLiteral("новый")), QList<qlonglong>{1});
    QCOMPARE(found(QStringLiteral("a"), QStringLiteral("старый")), QList<qlonglong>{});
    QCOMPARE(found(QStringLiteral("t"), QStringLiteral("роман")), QList<qlonglong>{2});
    QCOMPARE(found(QStringLiteral("t"), QStringLiteral("повесть")), QList<qlonglong>{});
    ExecuteSql(*ref, QStringLiteral("delete from b"));
    QCOMPARE(found(QStringLiteral("t"), QStringLiteral("книга")), QList<qlonglong>{});
    ExecuteSql(*ref, QStringLiteral("insert into b_fts(b_fts) values ('integrity-check')"));
}

void TestMkCatalog::existingEntry_isLeftAlone_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("file") << "file";
    QTest::newRow("folder") << "folder";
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
    QVERIFY(error.contains(path));
    QCOMPARE(entries(dir.path()), QStringList{QStringLiteral("tolvar.mdb")});
    if (kind == QLatin1String("file"))
        QCOMPARE(readAll(path), QByteArray("user data"));
}

void TestMkCatalog::failedFill_leavesNothing()
{
    QTemporaryDir dir;
    QString error;
    const bool ok = createCatalogFile(dir.filePath(QStringLiteral("tolvar.mdb")), &error,
                                      [](sqlite3 *db, QString *err) {
                                          sqlite3_exec(db, "insert into b (n) values (1)", nullptr, nullptr, nullptr);
                                          *err = QStringLiteral("generator gave up");
                                          return false;
                                      });
    QVERIFY(!ok);
    QCOMPARE(error, QStringLiteral("generator gave up"));
    QCOMPARE(entries(dir.path()), QStringList{});
    QVERIFY(!createCatalogFile(dir.filePath(QStringLiteral("no/such/folder/tolvar.mdb")), &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(entries(dir.path()), QStringList{});
}

void TestMkCatalog::filledCatalog_searchIndexIsMerged()
{
    // Enough distinct texts that the rebuild writes the index in several segments.
    TestEnv env;
    QString error;
    QVERIFY2(createCatalogFile(env.catalogPath(), &error,
                               [](sqlite3 *db, QString *err) {
                                   const bool ok = sqlite3_exec(db,
                                       "with recursive k(i) as (select 1 union all select i + 1 from k where i < 20000)"
                                       " insert into b (n, a, t) select i, printf('Автор %x', i * 2654435761 % 4294967296),"
                                       " printf('Книга %x', i * 40503 % 1048576) from k",
                                       nullptr, nullptr, nullptr) == SQLITE_OK;
                                   if (!ok)
                                       *err = QString::fromUtf8(sqlite3_errmsg(db));
                                   return ok;
                               }),
             qPrintable(error));
    CatalogRef ref = OpenCatalog();
    const auto segments = QueryRows(*ref, QStringLiteral("select count(distinct segid) from b_fts_idx"));
    QVERIFY(segments);
    QCOMPARE((*segments)(0, 0).toLongLong(), 1);
    ExecuteSql(*ref, QStringLiteral("insert into b_fts(b_fts) values ('integrity-check')"));
    const auto found = QueryRows(*ref, QStringLiteral("select rowid from b_fts where b_fts match ?"),
                                 {QStringLiteral("a : \"538453d7\"")});
    QVERIFY(found);
    QCOMPARE(found->rowCount(), 1);
    QCOMPARE((*found)(0, 0).toLongLong(), 7);
}

void TestMkCatalog::tool_refusesToOverwrite()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tolvar.mdb"));
    QCOMPARE(run(QStringLiteral(DZ_MKCATALOG), {path}), 0);
    const QByteArray made = readAll(path);
    QVERIFY(made.startsWith("SQLite format 3"));
    QVERIFY(run(QStringLiteral(DZ_MKCATALOG), {path}) > 0);
    QCOMPARE(readAll(path), made);
    QCOMPARE(run(QStringLiteral(DZ_MKCATALOG), {}), 2);
}

void TestMkCatalog::buildStep_makesCatalogOnlyWhenMissing()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tolvar.mdb"));
    const QStringList args{QStringLiteral("-DMKCATALOG=" DZ_MKCATALOG), QStringLiteral("-DOUT=") + path,
                           QStringLiteral("-P"), QStringLiteral(DZ_ENSURE_CATALOG)};
    QCOMPARE(run(QStringLiteral(DZ_CMAKE), args), 0);
    QVERIFY(readAll(path).startsWith("SQLite format 3"));
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("a filled catalog");
    }
    QCOMPARE(run(QStringLiteral(DZ_CMAKE), args), 0);
    QCOMPARE(readAll(path), QByteArray("a filled catalog"));
}

QTEST_GUILESS_MAIN(TestMkCatalog)
#include "tst_mkcatalog.moc"
