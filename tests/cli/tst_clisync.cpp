// doradozuduzo-cli sync as a real process against the local book server: a whole run, a portion
// that cannot be loaded, and a kill in the middle of a portion.
#include "bookserver.h"
#include "catalog/catalog.h"
#include "catalogfixture.h"
#include "testenv.h"
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/types.h>

namespace {

QList<TestBook> numberedBooks(int count)
{
    QList<TestBook> out;
    out.reserve(count);
    for (int i = 1; i <= count; ++i)
        out.append({i, QStringLiteral("Автор %1").arg(i % 97), QStringLiteral("Книга номер %1").arg(i), std::nullopt,
                    0, 1000 + i, 100 + i, std::nullopt});
    return out;
}

QStringList rowsOf(const QList<TestBook> &books)
{
    QStringList out;
    for (const TestBook &b : books)
        out.append(QStringLiteral("%1|%2|%3|%4").arg(b.id).arg(*b.author, *b.title).arg(b.time));
    out.sort();
    return out;
}

QStringList catalogRows(const QString &path)
{
    modTools::SetCatalogPathOverride(path);
    modTools::CatalogRef conn = modTools::OpenCatalog();
    const auto rows = modTools::QueryRows(*conn, QStringLiteral("select n, a, t, d from b"));
    modTools::CloseCatalog(conn);
    modTools::SetCatalogPathOverride(QString());
    QStringList out;
    for (int r = 0; rows && r < rows->rowCount(); ++r)
        out.append(QStringLiteral("%1|%2|%3|%4")
                           .arg((*rows)(0, r).toString(), (*rows)(1, r).toString(), (*rows)(2, r).toString(),
                                (*rows)(3, r).toString()));
    out.sort();
    return out;
}

} // namespace

class TestCliSync : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;
    QString m_catalog;
    QString m_books;

    void startCli(QProcess &p, BookServer &server)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The install ID goes to a settings folder of the test's own.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_env->dir() + QStringLiteral("/config"));
        p.setProcessEnvironment(env);
        p.setProgram(QStringLiteral(DZ_CLI));
        p.setArguments({QStringLiteral("sync"), QStringLiteral("--home"), server.baseUrl(), QStringLiteral("--catalog"),
                        m_catalog, QStringLiteral("--books"), m_books});
        p.start();
    }

    struct Run {
        int exitCode = -1;
        QString out, err;
    };
    Run runCli(BookServer &server)
    {
        QProcess p;
        startCli(p, server);
        Run r;
        if (!p.waitForFinished(120000) || p.exitStatus() != QProcess::NormalExit)
            return r;
        r.exitCode = p.exitCode();
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        m_catalog = m_env->dir() + QStringLiteral("/catalog.mdb");
        m_books = m_env->dir() + QStringLiteral("/books");
    }
    void cleanup() { m_env.reset(); }

    void sync_appliesEveryPortionAndPrintsCount()
    {
        const QList<TestBook> library = numberedBooks(7);
        BookServer server(library, {QStringLiteral("--portion-size"), QStringLiteral("3")});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(makeCatalog(m_catalog, {{3, QStringLiteral("Старый"), QStringLiteral("Старая"), QVariant(), 0, 5, 1}}));

        const Run r = runCli(server);

        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("7\n"));
        QCOMPARE(r.err.count(QStringLiteral("Получение порции данных...  (5)")), 3);
        QVERIFY2(r.err.contains(QStringLiteral("Книг:     7\n")), qPrintable(r.err));
        QCOMPARE(catalogRows(m_catalog), rowsOf(library));
    }

    void sync_portionNotLoadedSixTimes_exitsWithReason()
    {
        BookServer server(numberedBooks(7), {QStringLiteral("--portion-size"), QStringLiteral("3")});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(makeCatalog(m_catalog, {}));
        // The first portion comes, the second never does.
        QVERIFY(server.set(QStringLiteral("next-url"), QStringLiteral("{HOST}/missing.xml?cursor={CURSOR}")));

        const Run r = runCli(server);

        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QStringLiteral("3\n"));
        for (int k = 0; k <= 5; ++k)
            QVERIFY2(r.err.contains(QStringLiteral("Получение порции данных...  (%1)").arg(k)), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("Ошибка при получении данных:")), qPrintable(r.err));
        int missing = 0;
        for (const QString &line : server.requestLog())
            missing += line.contains(QStringLiteral("/missing.xml")) ? 1 : 0;
        QCOMPARE(missing, 6);
        QCOMPARE(catalogRows(m_catalog), rowsOf(numberedBooks(3)));
    }

    void killInMiddleOfPortion_catalogAsBeforeThenNextSyncComplete()
    {
        const int portion = 15000;
        const QList<TestBook> library = numberedBooks(2 * portion);
        BookServer server(library, {QStringLiteral("--portion-size"), QString::number(portion)});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        // A book of the second portion is there already, with an older record of its own.
        const FixtureBook old{portion + 500, QStringLiteral("Прежний"), QStringLiteral("Прежнее"), QVariant(), 0, 7, 1};
        QVERIFY(makeCatalog(m_catalog, {old}));

        QProcess p;
        p.setReadChannel(QProcess::StandardError);
        startCli(p, server);
        QVERIFY(p.waitForStarted());
        // Wait for a count that only the second portion's records reach.
        const QByteArray midway = QStringLiteral("Книг:     %1").arg(portion + 1000).toUtf8();
        QByteArray seen;
        while (!seen.contains(midway)) {
            QVERIFY2(p.state() == QProcess::Running && p.waitForReadyRead(60000), seen.constData());
            seen += p.readAll();
        }
        // Stopped first, so what it wrote before the kill can be checked: the portion was not done.
        QCOMPARE(::kill(pid_t(p.processId()), SIGSTOP), 0);
        while (p.waitForReadyRead(200))
            seen += p.readAll();
        QVERIFY2(!seen.contains(QStringLiteral("Книг:     %1\n").arg(2 * portion).toUtf8()), seen.constData());
        QCOMPARE(::kill(pid_t(p.processId()), SIGKILL), 0);
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitStatus(), QProcess::CrashExit);

        QStringList expected = rowsOf(library.mid(0, portion));
        expected.append(QStringLiteral("%1|Прежний|Прежнее|7").arg(old.n));
        expected.sort();
        QCOMPARE(catalogRows(m_catalog), expected);

        // The next run fetches the second portion again and ends with the server's catalog.
        const Run r = runCli(server);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("%1\n").arg(portion));
        QCOMPARE(catalogRows(m_catalog), rowsOf(library));
    }
};

QTEST_GUILESS_MAIN(TestCliSync)
#include "tst_clisync.moc"
