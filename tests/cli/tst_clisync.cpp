// doradozuduzo-cli sync as a real process against the local book server: a whole run, a portion
// that cannot be loaded, the resume after an interruption, a database error, a server that
// loops, the size limits, and random kills during a run.
#include "bookserver.h"
#include "catalog/catalog.h"
#include "catalog/catalogchanges.h"
#include "catalog/statement.h"
#include "catalogfixture.h"
#include "platform/apperror.h"
#include "searchstore/searchstore.h"
#include "testenv.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <csignal>
#include <sqlite3.h>
#include <sys/types.h>

namespace {

// Times rise with the IDs, one second apart, and a book does not depend on count. So
// numberedBooks(3) is exactly the first portion of three from a longer library, which the tests
// use to state what a stopped run must have kept.
QList<TestBook> numberedBooks(int count)
{
    QList<TestBook> out;
    out.reserve(count);
    for (int i = 1; i <= count; ++i)
        out.append({i, QStringLiteral("Автор %1").arg(i % 97), QStringLiteral("Книга номер %1").arg(i),
                    std::nullopt, 0, 1000 + i, 100 + i, std::nullopt});
    return out;
}

// Gives the same text as catalogRows does for a stored record: ID, author, title and time. Author
// and title must be set, since both are read without a check.
QString rowOf(const TestBook &b)
{
    return QStringLiteral("%1|%2|%3|%4").arg(b.id).arg(*b.author, *b.title).arg(b.time);
}

QStringList rowsOf(const QList<TestBook> &books)
{
    QStringList out;
    for (const TestBook &b : books)
        out.append(rowOf(b));
    // Sorted as text, so "10|" comes before "2|". catalogRows sorts the same way, which makes the
    // two lists comparable.
    out.sort();
    return out;
}

QStringList catalogRows(const QString &path)
{
    // The override is shared by the whole test process. It is cleared again once the catalog is
    // closed, so that later code does not open this path by default.
    modTools::SetCatalogPathOverride(path);
    modTools::CatalogRef conn = modTools::OpenCatalog();
    const auto rows = modTools::QueryRows(*conn, QStringLiteral("select n, a, t, d from b"));
    modTools::CloseCatalog(conn);
    modTools::SetCatalogPathOverride(QString());
    QStringList out;
    // A query without a result gives an empty list, and null cells become empty texts.
    for (int r = 0; rows && r < rows->rowCount(); ++r)
        out.append(QStringLiteral("%1|%2|%3|%4")
                           .arg((*rows)(0, r).toString(), (*rows)(1, r).toString(), (*rows)(2, r).toString(),
                                (*rows)(3, r).toString()));
    out.sort();
    return out;
}

// The engine's own check of the whole file.
QString integrity(const QString &path)
{
    sqlite3 *db = nullptr;
    QString result;
    // A sound file gives the single row "ok". Problems found, or the text of an error, end up in
    // the result instead, and a file that does not open leaves it empty, so comparing with "ok"
    // covers all of these.
    if (sqlite3_open_v2(modTools::EngineFileName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        == SQLITE_OK) {
        try {
            // The statement lives inside the try block so that it is gone before sqlite3_close,
            // which refuses to close a connection that still has an open statement.
            modTools::Statement st(db, "pragma integrity_check", "integrity");
            while (st.step())
                result += st.columnText(0);
        } catch (const AppError &e) {
            result += e.description();
        }
    }
    sqlite3_close(db);
    return result;
}

// A new empty catalog in place of whatever the path holds.
bool emptyCatalog(const QString &path)
{
    // The -wal and -shm files belong to the old database. Left in place, they would lie beside a
    // new file of the same name and could be taken for its own.
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
    return makeCatalog(path, {});
}

int requestsTo(BookServer &server, const QString &path)
{
    int count = 0;
    for (const QString &line : server.requestLog())
        count += line.contains(path) ? 1 : 0;
    return count;
}

// Leaves a write-ahead log of about mib MiB of committed frames beside the catalog, as a run
// that ended on a full disk does: many small transactions, none folded into the file.
bool leaveLargeLog(const QString &path, int mib)
{
    sqlite3 *db = nullptr;
    bool ok = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr)
                    == SQLITE_OK
            && sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr) == SQLITE_OK
            && sqlite3_exec(db, "pragma wal_autocheckpoint=0; pragma synchronous=off", nullptr, nullptr,
                            nullptr)
                    == SQLITE_OK;
    for (int i = 0; ok && QFileInfo(path + QStringLiteral("-wal")).size() < qint64(mib) << 20; ++i)
        ok = sqlite3_exec(db, "update b_state set g = g + 1", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok && QFileInfo::exists(path + QStringLiteral("-wal"));
}

// The IDs of the books the store finds, in ID order.
std::vector<qint32> foundIds(const modTools::SearchStore &store, const modTools::SearchQuery &query)
{
    std::vector<qint32> ids;
    for (const size_t i : store.find(query, 4096))
        ids.push_back(store.view().ids[i]);
    return ids;
}

} // namespace

class TestCliSync : public QObject {
    Q_OBJECT

private:
    // Made anew by init for each test and each data row, so no catalog, setting or install ID
    // passes from one run to the next. The two paths below point into it and are set together with
    // it.
    std::unique_ptr<TestEnv> m_env;
    QString m_catalog;
    QString m_books;

    QString configHome() const { return m_env->dir() + QStringLiteral("/config"); }

    // A setting of section Misc in the settings file the CLI reads.
    void setMisc(const QString &key, const QString &value)
    {
        // QSettings writes its changes when it is destroyed at the end of this function, so the
        // file is complete before a CLI started afterwards reads it.
        QSettings ini(configHome() + QStringLiteral("/DoradoZuduzoApp.conf"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Misc/") + key, value);
    }

    // Starts the process without waiting for it. runCli waits for its end, while the kill test
    // needs it still running.
    void startCli(QProcess &p, BookServer &server)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The install ID and the settings live in a folder of the test's own.
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
        p.setProcessEnvironment(env);
        p.setProgram(QStringLiteral(DZ_CLI));
        p.setArguments({QStringLiteral("sync"), QStringLiteral("--home"), server.baseUrl(),
                        QStringLiteral("--catalog"), m_catalog, QStringLiteral("--books"), m_books});
        p.start();
    }

    struct Run {
        // Stays -1 after a timeout or a crash, which no expected exit code equals.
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
        QDir().mkpath(configHome());
    }
    void cleanup() { m_env.reset(); }

    // Small portions, and portions large enough that the next ones are asked for while the
    // current one is read and written (the look-ahead): each portion is asked for once.
    void sync_appliesEveryPortionAndPrintsCount_data()
    {
        QTest::addColumn<int>("books");
        QTest::addColumn<int>("portion");
        QTest::newRow("3 records a portion") << 7 << 3;
        QTest::newRow("300 records a portion, fetched ahead") << 1000 << 300;
    }

    void sync_appliesEveryPortionAndPrintsCount()
    {
        QFETCH(int, books);
        QFETCH(int, portion);
        const QList<TestBook> library = numberedBooks(books);
        BookServer server(library, {QStringLiteral("--portion-size"), QString::number(portion)});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(makeCatalog(m_catalog,
                            {{3, QStringLiteral("Старый"), QStringLiteral("Старая"), QVariant(), 0, 5, 1}}));

        const Run r = runCli(server);

        QCOMPARE(r.exitCode, 0);
        QCOMPARE(r.out, QStringLiteral("%1\n").arg(books));
        // One line per portion written, then the end.
        QString lines;
        for (int written = portion; written < books + portion; written += portion)
            lines += QStringLiteral("Книг:     %1\n").arg(qMin(written, books));
        QCOMPARE(r.err, lines + QStringLiteral("Синхронизация завершена.\n"));
        QCOMPARE(catalogRows(m_catalog), rowsOf(library));
        const QStringList updates = server.requestLog().filter(QStringLiteral("/update.xml"));
        QCOMPARE(updates.size(), (books + portion - 1) / portion);
        QCOMPARE(QSet<QString>(updates.begin(), updates.end()).size(), updates.size());
    }

    // A saved copy of the search store that was there before the run shows the catalog after
    // it (the next search answers from it at once); where there was none, none is made.
    void sync_bringsTheSavedSearchCopyUpToDate()
    {
        const QList<TestBook> library = numberedBooks(9);
        BookServer server(library, {QStringLiteral("--portion-size"), QStringLiteral("4")});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        const QString saved = modTools::SearchStore::savedPath(m_catalog);
        for (const bool before : {true, false}) {
            for (const char *suffix : {"", "-wal", "-shm"})
                QFile::remove(m_catalog + QLatin1String(suffix));
            QVERIFY(makeCatalog(
                    m_catalog,
                    {{3, QStringLiteral("Старый"), QStringLiteral("Старая"), QVariant(), 0, 5, 1},
                     {20, QStringLiteral("Другой"), QStringLiteral("Своя"), QVariant(), 0, 6, 1}}));
            QFile::remove(saved);
            if (before) {
                // The command line's first search makes the copy.
                QProcess search;
                QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
                env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
                search.setProcessEnvironment(env);
                search.start(QStringLiteral(DZ_CLI),
                             {QStringLiteral("search"), QStringLiteral("--catalog"), m_catalog,
                              QStringLiteral("--title"), QStringLiteral("*")});
                QVERIFY(search.waitForFinished(60000));
                QCOMPARE(search.exitCode(), 0);
                QVERIFY(QFile::exists(saved));
            }

            QCOMPARE(runCli(server).exitCode, 0);

            QCOMPARE(QFile::exists(saved), before);
            if (!before)
                continue;
            const std::shared_ptr<const modTools::SearchStore> copy = modTools::SearchStore::mapSaved(saved);
            QVERIFY(copy);
            modTools::CatalogRef conn = modTools::OpenCatalogAt(m_catalog);
            QVERIFY(copy->stamp() == modTools::ReadCatalogStamp(conn->handle()));
            modTools::CloseCatalog(conn);
            std::vector<qint32> all;
            for (const TestBook &b : library)
                all.push_back(b.id);
            all.push_back(20);
            QCOMPARE(foundIds(*copy, {{}, QStringLiteral("*"), {}, 0}), all);
            QCOMPARE(foundIds(*copy, {{}, QStringLiteral("Книга номер 3"), {}, 0}), std::vector<qint32>{3});
        }
    }

    // The resume asks from a second before the newest record, so the records of that second come
    // again: unchanged, they are neither written nor counted; one the server changed is.
    void sync_upToDate_countsOnlyRecordsThatChange_data()
    {
        QTest::addColumn<bool>("serverChangesOne");
        QTest::newRow("nothing changed") << false;
        QTest::newRow("the newest record changed") << true;
    }

    void sync_upToDate_countsOnlyRecordsThatChange()
    {
        QFETCH(bool, serverChangesOne);
        QList<TestBook> library = numberedBooks(5);
        library[3].time = library[4].time; // two records of the newest second
        BookServer server(library, {QStringLiteral("--portion-size"), QStringLiteral("3")});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(makeCatalog(m_catalog, {}));
        QCOMPARE(runCli(server).out, QStringLiteral("5\n"));
        const auto generation = [this] {
            sqlite3 *db = nullptr;
            qint64 g = -1;
            if (sqlite3_open_v2(modTools::EngineFileName(m_catalog).constData(), &db, SQLITE_OPEN_READONLY,
                                nullptr)
                == SQLITE_OK) {
                modTools::Statement st(db, "select g from b_state", "generation");
                if (st.step())
                    g = sqlite3_column_int64(st.handle(), 0);
            }
            sqlite3_close(db);
            return g;
        };
        const qint64 before = generation();
        if (serverChangesOne) {
            library[4].title = QStringLiteral("Новое название");
            QVERIFY(writeTestLibrary(server.libraryDir(), library));
            QVERIFY(server.reload());
        }
        QVERIFY(server.clearLog());

        const Run again = runCli(server);

        QCOMPARE(again.exitCode, 0);
        QVERIFY2(server.requestLog()
                         .filter(QStringLiteral("/update.xml"))
                         .constFirst()
                         .contains(QStringLiteral("since=%1&").arg(library[4].time - 1)),
                 qPrintable(server.requestLog().join(QLatin1Char('\n'))));
        const QString count = serverChangesOne ? QStringLiteral("1") : QStringLiteral("0");
        QCOMPARE(again.out, count + QLatin1Char('\n'));
        QCOMPARE(again.err,
                 QStringLiteral("Книг:     ") + count + QStringLiteral("\nСинхронизация завершена.\n"));
        QCOMPARE(catalogRows(m_catalog), rowsOf(library));
        // Nothing written when nothing changed: the catalog's change count stays.
        QCOMPARE(generation() == before, !serverChangesOne);
    }

    // The second portion never comes: with small portions it is asked for while the first is
    // written, with large ones already while the first is read; either way that is its first of
    // six attempts.
    void sync_portionNotLoadedSixTimes_exitsWithReason_data()
    {
        QTest::addColumn<int>("portion");
        QTest::newRow("3 records a portion") << 3;
        QTest::newRow("300 records a portion, fetched ahead") << 300;
    }

    void sync_portionNotLoadedSixTimes_exitsWithReason()
    {
        QFETCH(int, portion);
        BookServer server(numberedBooks(2 * portion + 1),
                          {QStringLiteral("--portion-size"), QString::number(portion)});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(makeCatalog(m_catalog, {}));
        // The first portion comes, the second never does.
        QVERIFY(server.set(QStringLiteral("next-url"), QStringLiteral("{HOST}/missing.xml?cursor={CURSOR}")));

        const Run r = runCli(server);

        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QStringLiteral("%1\n").arg(portion));
        for (int k = 0; k <= 4; ++k)
            QVERIFY2(r.err.contains(QStringLiteral("Получение порции данных...  (%1)\n").arg(k)),
                     qPrintable(r.err));
        QVERIFY2(r.err.contains(
                         QStringLiteral("Ошибка при получении данных:\nНе найдено на сервере (HTTP 404)")),
                 qPrintable(r.err));
        QCOMPARE(requestsTo(server, QStringLiteral("/missing.xml")), 6);
        QCOMPARE(catalogRows(m_catalog), rowsOf(numberedBooks(portion)));
    }

    // Records 1–6 share one second, portions of 3. A run that stops after the first portion, or
    // a server that adds a record of the newest stored second later, loses nothing: the next run
    // asks from one second before the newest record.
    void resume_recordsOfTheNewestSecondAreFetchedAgain_data()
    {
        QTest::addColumn<bool>("interrupted");
        QTest::newRow("run stopped after the first portion") << true;
        QTest::newRow("server adds a record of the newest second") << false;
    }

    void resume_recordsOfTheNewestSecondAreFetchedAgain()
    {
        QFETCH(bool, interrupted);
        QList<TestBook> library = numberedBooks(10);
        // Books 1 to 6 now share second 1000, so a portion of three ends in the middle of that
        // second. Books 7 to 10 keep their times 1007 to 1010.
        for (int i = 0; i < 6; ++i)
            library[i].time = 1000;
        // Both cases leave books 1 to 3 stored after the first run. In one the server has all ten
        // books but the second portion cannot be had; in the other it has just three, so the run
        // ends normally and the rest are added later.
        BookServer server(interrupted ? library : library.mid(0, 3),
                          {QStringLiteral("--portion-size"), QStringLiteral("3")});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(makeCatalog(m_catalog, {}));
        if (interrupted)
            QVERIFY(server.set(QStringLiteral("next-url"),
                               QStringLiteral("{HOST}/missing.xml?cursor={CURSOR}")));

        const Run first = runCli(server);
        QCOMPARE(first.exitCode, interrupted ? 1 : 0);
        QCOMPARE(catalogRows(m_catalog), rowsOf(library.mid(0, 3)));

        if (interrupted) {
            QVERIFY(server.set(
                    QStringLiteral("next-url"),
                    QStringLiteral("{HOST}/update.xml?cursor={CURSOR}&r={NO_CACHE_RANDOM_VALUE}")));
        } else {
            QVERIFY(writeTestLibrary(server.libraryDir(), library));
            QVERIFY(server.reload());
        }
        // Without this the first /update.xml line in the log would still be that of the first run.
        QVERIFY(server.clearLog());
        const Run second = runCli(server);

        QCOMPARE(second.exitCode, 0);
        // Books 1 to 3 are sent a second time, and the catalog must still hold each of them once.
        QCOMPARE(catalogRows(m_catalog), rowsOf(library));
        QStringList updates = server.requestLog().filter(QStringLiteral("/update.xml"));
        QVERIFY(!updates.isEmpty());
        // The newest stored time is 1000, so the request must say 999. Asking from 1000 could pass
        // over books 4 to 6, which have that same second. The "&" makes sure that the number ends
        // there and is not the start of a longer one.
        QVERIFY2(updates.constFirst().contains(QStringLiteral("since=999&")),
                 qPrintable(updates.constFirst()));
    }

    void databaseError_printsCountAppliedAndReason()
    {
        BookServer server(numberedBooks(9), {QStringLiteral("--portion-size"), QStringLiteral("3")});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(makeCatalog(m_catalog, {}));
        {
            sqlite3 *db = nullptr;
            QCOMPARE(sqlite3_open(QFile::encodeName(m_catalog).constData(), &db), SQLITE_OK);
            // The trigger is stored in the catalog file, so it also acts in the CLI's own process.
            // It refuses book 5, the middle record of the second portion.
            QCOMPARE(sqlite3_exec(db,
                                  "create trigger refuse before insert on b when new.n=5 "
                                  "begin select raise(abort, 'запись отклонена'); end",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        }

        const Run r = runCli(server);

        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QStringLiteral("3\n"));
        QVERIFY2(r.err.contains(QStringLiteral("запись отклонена")), qPrintable(r.err));
        // Book 4 comes before the refused record but is missing as well: a portion is written as a
        // whole or not at all. The message given to raise reaches the user as the reason.
        QCOMPARE(catalogRows(m_catalog), rowsOf(numberedBooks(3)));
    }

    void serverThatLoops_stopsWithMessage_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");
        // The number of /update.xml requests shows where the run stops: after the second one when
        // the address repeats, and at the hundredth when no portion brings a record.
        QTest::addColumn<int>("requests");
        QTest::newRow("NEXT back to an address of the run")
                << QStringLiteral("nextloop") << QStringLiteral("уже полученной в этой синхронизации") << 2;
        QTest::newRow("100 portions without a record")
                << QStringLiteral("empty") << QStringLiteral("100 порций подряд без единой записи") << 100;
    }

    void serverThatLoops_stopsWithMessage()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(int, requests);
        BookServer server(numberedBooks(5), {QStringLiteral("--portion-size"), QStringLiteral("2")});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(makeCatalog(m_catalog, {}));
        QVERIFY(server.setFault(QStringLiteral("update"), fault));

        const Run r = runCli(server);

        QCOMPARE(r.exitCode, 1);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("Синхронизация остановлена.")), qPrintable(r.err));
        QCOMPARE(requestsTo(server, QStringLiteral("/update.xml")), requests);
    }

    void smallDisk_logStaysBounded_data()
    {
        QTest::addColumn<int>("diskMiB");    // the file system the catalog is on
        QTest::addColumn<int>("leftLogMiB"); // a log left beside the catalog by an earlier run
        QTest::addColumn<int>("roomMiB");    // the file system made this large for a second run, or 0
        // 60,000 books whose IDs do not follow their times: each portion of 1,000 changes pages
        // all over the table, a few MB of log, far more than the disk in all for a catalog of a
        // few MB.
        QTest::newRow("the result fits: the log is folded in as it grows") << 44 << 0 << 0;
        QTest::newRow("a large log left by an earlier run goes first") << 44 << 34 << 0;
        QTest::newRow("the result does not fit, then room is made") << 3 << 0 << 44;
    }

    // The catalog on a small file system of its own (a mount namespace of the test's own): a
    // run whose result fits completes, one that does not reports the full disk and leaves a
    // sound catalog, and the next run completes once there is room.
    void smallDisk_logStaysBounded()
    {
        QFETCH(int, diskMiB);
        QFETCH(int, leftLogMiB);
        QFETCH(int, roomMiB);
        QList<TestBook> library;
        const int count = 60000;
        for (int i = 0; i < count; ++i) {
            const qint32 id = qint32((qint64(i) * 7919) % count) + 1;
            library.append({id, QStringLiteral("Автор %1").arg(id % 89), QStringLiteral("Книга %1").arg(id),
                            std::nullopt, 0, 5000 + i, 100, std::nullopt});
        }
        BookServer server(library, {QStringLiteral("--portion-size"), QStringLiteral("1000")});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        const QString outside = m_env->dir() + QStringLiteral("/outside");
        const QString disk = m_env->dir() + QStringLiteral("/disk");
        QVERIFY(QDir().mkpath(outside) && QDir().mkpath(disk));
        QVERIFY(makeCatalog(outside + QStringLiteral("/catalog.mdb"), {}));
        if (leftLogMiB > 0)
            QVERIFY(leaveLargeLog(outside + QStringLiteral("/catalog.mdb"), leftLogMiB));

        static const char script[] =
                "d=\"$0\"; o=\"$1\"; cli=\"$4\"; home=\"$5\";"
                " mount -t tmpfs -o size=\"$2\"m tmpfs \"$d\" || exit 97;"
                " cp \"$o\"/catalog.mdb* \"$d\"/ || exit 98;"
                " run() { \"$cli\" sync --home \"$home\" --catalog \"$d/catalog.mdb\" --books \"$d/books\""
                "   > \"$o/out$1\" 2> \"$o/err$1\"; echo $? > \"$o/status$1\"; };"
                " run 1;"
                " if [ \"$3\" -gt 0 ]; then mount -o remount,size=\"$3\"m \"$d\" || exit 96; run 2; fi;"
                " rm -f \"$o\"/catalog.mdb*; cp \"$d\"/catalog.mdb* \"$o\"/";
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("unshare"),
                {"-rm", "sh", "-c", QString::fromLatin1(script), disk, outside, QString::number(diskMiB),
                 QString::number(roomMiB), QStringLiteral(DZ_CLI), server.baseUrl()});
        QVERIFY(p.waitForFinished(300000));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        if (p.exitCode() == 97 || err.startsWith(QLatin1String("unshare")))
            QSKIP("no mount namespace for a small file system here");
        QCOMPARE(p.exitCode(), 0);
        const auto file = [&](const QString &name) {
            QFile f(outside + QLatin1Char('/') + name);
            return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
        };
        if (roomMiB == 0) {
            QVERIFY2(file(QStringLiteral("status1")) == QLatin1String("0"),
                     qPrintable(file(QStringLiteral("err1"))));
            QCOMPARE(file(QStringLiteral("out1")), QString::number(count));
        } else {
            QCOMPARE(file(QStringLiteral("status1")), QStringLiteral("1"));
            QVERIFY2(file(QStringLiteral("err1")).contains(QStringLiteral("Недостаточно места на диске")),
                     qPrintable(file(QStringLiteral("err1"))));
            QVERIFY2(file(QStringLiteral("status2")) == QLatin1String("0"),
                     qPrintable(file(QStringLiteral("err2"))));
        }
        QCOMPARE(integrity(outside + QStringLiteral("/catalog.mdb")), QStringLiteral("ok"));
        QCOMPARE(catalogRows(outside + QStringLiteral("/catalog.mdb")).size(), count);
        // The run folded its log into the file at its end.
        QVERIFY(QFileInfo(outside + QStringLiteral("/catalog.mdb-wal")).size() == 0);
    }

    // Over a limit: a failed load whose reason names the setting; a long text is cut and counted.
    void limits_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("value");
        QTest::newRow("configuration document")
                << QStringLiteral("config") << QStringLiteral("MaxConfigBytes") << QStringLiteral("65536");
        QTest::newRow("portion") << QStringLiteral("update") << QStringLiteral("MaxPortionBytes")
                                 << QStringLiteral("1000000");
    }

    void limits()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, setting);
        QFETCH(QString, value);
        BookServer server(numberedBooks(5), {});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(makeCatalog(m_catalog, {}));
        // Must come before the run, as the CLI reads the limit from the settings file in its own
        // process.
        setMisc(setting, value);
        QVERIFY(server.setFault(endpoint, QStringLiteral("huge"), -1, QStringLiteral("2")));

        const Run r = runCli(server);

        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QStringLiteral("0\n"));
        // The reason has to give both the name of the setting and its value, so the user can see
        // what to change.
        const QString reason = QStringLiteral("Документ больше допустимого размера: предел %1 = %2 байт")
                                       .arg(setting, value);
        QVERIFY2(r.err.contains(reason), qPrintable(r.err));
        // The run fails before any record is written, which agrees with the count 0 in the output.
        QVERIFY(catalogRows(m_catalog).isEmpty());
    }

    void compressedAnswer_unpackingRefused_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::newRow("configuration document") << QStringLiteral("config");
        QTest::newRow("portion") << QStringLiteral("update");
    }

    // A few kilobytes of gzip that would unpack into 64 MiB: Qt refuses to unpack them, and the
    // reason says so instead of taking the empty body for a document cut short.
    void compressedAnswer_unpackingRefused()
    {
        QFETCH(QString, endpoint);
        BookServer server(numberedBooks(5), {});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(makeCatalog(m_catalog, {}));
        QVERIFY(server.setFault(endpoint, QStringLiteral("gzip"), -1));

        const Run r = runCli(server);

        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QStringLiteral("0\n"));
        const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QVERIFY2(!lines.isEmpty()
                         && lines.constLast().startsWith(
                                 QStringLiteral("Распаковка сжатого ответа сервера отклонена: ")),
                 qPrintable(r.err));
        QVERIFY2(!r.err.contains(QStringLiteral("Документ оборван"))
                         && !r.err.contains(QStringLiteral("Premature")),
                 qPrintable(r.err));
        QVERIFY(catalogRows(m_catalog).isEmpty());
    }

    void deadlines_data()
    {
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<QString>("setting");
        QTest::newRow("configuration document")
                << QStringLiteral("config") << QStringLiteral("ConfigDeadline");
        QTest::newRow("portion") << QStringLiteral("update") << QStringLiteral("PortionDeadline");
    }

    // A document that comes in slowly but within the minimum rate, or never begins while the
    // time-out is past its bound, ends at its deadline; the reason names the setting.
    void deadlines()
    {
        QFETCH(QString, endpoint);
        QFETCH(QString, setting);
        BookServer server(numberedBooks(5), {});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(makeCatalog(m_catalog, {}));
        setMisc(QStringLiteral("MinRateBytesPerSecond"), QStringLiteral("1"));
        setMisc(QStringLiteral("TimeoutSeconds"), QStringLiteral("999999999"));
        QSettings ini(configHome() + QStringLiteral("/DoradoZuduzoApp.conf"), QSettings::IniFormat);
        ini.setValue(QStringLiteral("Testing/") + setting + QStringLiteral("Ms"), 300);
        ini.sync();
        QVERIFY(server.setFault(endpoint, QStringLiteral("drip"), -1, QStringLiteral("50")));

        const Run r = runCli(server);

        QCOMPARE(r.exitCode, 1);
        QCOMPARE(r.out, QStringLiteral("0\n"));
        const QString reason =
                QStringLiteral("Загрузка не закончилась за 0,3 с (предел %1Seconds)").arg(setting);
        QVERIFY2(r.err.contains(reason), qPrintable(r.err));
        QVERIFY(catalogRows(m_catalog).isEmpty());
    }

    void limits_longTextCutAtCharacterAndCounted()
    {
        // 4,095 letters and then a character outside the basic plane: the cut keeps the pair whole.
        const QString pair = QString::fromUcs4(U"\U0001D11E");
        // The pair is one character but two UTF-16 units. Counted in characters, the first 4,096
        // are the letters and the whole pair; a cut at 4,096 units would split it.
        const QString title = QString(4095, QChar(u'ж')) + pair + QString(3000, QChar(u'я'));
        // Exactly 4,096 letters, the longest text kept whole. Book 2 has it unchanged, while book
        // 1 has one letter more and loses it. The count of 2 is therefore the author and the title
        // of book 1.
        const QString author = QString(4096, QChar(u'a'));
        BookServer server(
                QList<TestBook>{
                        {1, author + QStringLiteral("b"), title, std::nullopt, 0, 10, 1, std::nullopt},
                        {2, author, QStringLiteral("Кратко"), std::nullopt, 0, 11, 1, std::nullopt}},
                {});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(makeCatalog(m_catalog, {}));

        const Run r = runCli(server);

        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.contains(QStringLiteral("Сокращено слишком длинных полей: 2\n")), qPrintable(r.err));
        QCOMPARE(catalogRows(m_catalog),
                 (QStringList{QStringLiteral("1|%1|%2|10").arg(author, QString(4095, QChar(u'ж')) + pair),
                              QStringLiteral("2|%1|Кратко|11").arg(author)}));
    }

    // Kills at random moments of runs whose portions end in the middle of a second: every kill
    // leaves a sound catalog holding the server's records in their order up to some point, and
    // a final run makes it the server's catalog exactly.
    void randomKills_leaveSoundPrefixThenFinalSyncCompletes()
    {
        QList<TestBook> library;
        const int count = 4000;
        for (int i = 0; i < count; ++i) {
            const qint32 id = qint32((qint64(i) * 7919) % count) + 1; // IDs out of time order
            library.append({id, QStringLiteral("Автор %1").arg(id % 89), QStringLiteral("Книга %1").arg(id),
                            std::nullopt, 0, 5000 + i / 7, 100, std::nullopt}); // seven records per second
        }
        QStringList ordered; // the server's order: time, then ID
        {
            QList<TestBook> sorted = library;
            std::sort(sorted.begin(), sorted.end(), [](const TestBook &a, const TestBook &b) {
                return a.time != b.time ? a.time < b.time : a.id < b.id;
            });
            for (const TestBook &b : sorted)
                ordered.append(rowOf(b));
        }
        BookServer server(library, {QStringLiteral("--portion-size"), QStringLiteral("50")});
        QVERIFY2(server.isRunning(), qPrintable(server.errorString()));
        QVERIFY(makeCatalog(m_catalog, {}));

        // How long a whole run takes here, and how long it writes after its first portion is in
        // (the first line on stderr), so the kills spread over all of it and over the writing.
        QElapsedTimer clock;
        clock.start();
        qint64 firstPortionMs = -1;
        {
            QProcess p;
            startCli(p, server);
            p.setReadChannel(QProcess::StandardError);
            QVERIFY(p.waitForReadyRead(120000));
            firstPortionMs = clock.elapsed();
            QVERIFY(p.waitForFinished(120000));
            QCOMPARE(p.exitCode(), 0);
        }
        const int runMs = int(clock.elapsed());
        const int writeMs = int(runMs - firstPortionMs);
        QVERIFY(emptyCatalog(m_catalog));

        QRandomGenerator rng(20261225);
        int kills = 0;
        int partial = 0;
        for (int attempt = 0; kills < 50 && attempt < 500; ++attempt) {
            QProcess p;
            startCli(p, server);
            QVERIFY(p.waitForStarted());
            // Every other kill waits for the first portion: those land while portions are written
            // whatever share of a run the start takes on this machine.
            bool finished = false;
            if (attempt % 2 == 1) {
                p.setReadChannel(QProcess::StandardError);
                finished = !p.waitForReadyRead(120000);
            }
            finished = finished || p.waitForFinished(int(rng.bounded((attempt % 2 ? writeMs : runMs) + 1)));
            if (!finished) {
                QCOMPARE(::kill(pid_t(p.processId()), SIGKILL), 0);
                QVERIFY(p.waitForFinished(10000));
                ++kills;
            }
            QCOMPARE(integrity(m_catalog), QStringLiteral("ok"));
            const QStringList rows = catalogRows(m_catalog);
            QStringList prefix = ordered.mid(0, rows.size());
            prefix.sort();
            QVERIFY2(rows == prefix,
                     qPrintable(QStringLiteral("after kill %1: %2 rows are not the first ones")
                                        .arg(kills)
                                        .arg(rows.size())));
            if (rows.size() > 0 && rows.size() < count)
                ++partial;
            // A finished catalog starts again from nothing, so the kills keep landing in runs.
            if (rows.size() == count)
                QVERIFY(emptyCatalog(m_catalog));
        }
        QCOMPARE(kills, 50);
        QVERIFY2(partial >= 10, qPrintable(QString::number(partial)));

        const Run last = runCli(server);
        QCOMPARE(last.exitCode, 0);
        QCOMPARE(catalogRows(m_catalog), rowsOf(library));
    }
};

QTEST_GUILESS_MAIN(TestCliSync)
#include "tst_clisync.moc"
