// What a test leaves behind in the process is gone once its TestEnv goes.
#include "catalog/catalogstamp.h"
#include "catalogfixture.h"
#include "platform/context.h"
#include "platform/system.h"
#include "searchstore/searchstorekeeper.h"
#include "session/offline.h"
#include "session/selectionlist.h"
#include "session/serverconfig.h"
#include "testenv.h"
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

class TestTestEnv : public QObject {
    Q_OBJECT

private slots:
    void end_resetsEveryProcessWideState()
    {
        QString dir;
        {
            TestEnv env;
            dir = env.dir();
            QCOMPARE(platform::exeDir(), dir);
            g_sSelectedBooks = QStringLiteral("5 7");
            g_bOffline = true;
            modTools::g_sInstallID = QStringLiteral("{0F0F0F0F-0000-0000-0000-000000000000}");
            platform::Context &c = platform::context();
            c.catalogFile = dir + QStringLiteral("/other.mdb");
            c.homeAddress = QStringLiteral("http://127.0.0.1:9/");
            c.timeoutMs = 5;
            c.searchAsYouType = true;
            c.msgBox = [](const QString &, int, const QString &) { return 1; };
            platform::setViewerForTesting([](const QString &) { return true; });
        }
        QCOMPARE(g_sSelectedBooks, QString());
        QCOMPARE(g_bOffline, false);
        QCOMPARE(modTools::g_sInstallID, QString());
        const platform::Context &c = platform::context();
        QCOMPARE(c.exeDir, QString());
        QCOMPARE(c.catalogFile, QString());
        QCOMPARE(c.homeAddress, QString());
        QCOMPARE(c.timeoutMs, platform::Context().timeoutMs);
        QCOMPARE(c.searchAsYouType, false);
        QVERIFY(!c.msgBox);
        QVERIFY(!c.viewer);
        QVERIFY(platform::exeDir() != dir);
    }

    // The store of a catalog outside the env, taken as it stands: gone with the env.
    void end_letsTheSearchStoreGo()
    {
        QTemporaryDir outside;
        const QString catalog = outside.filePath(QStringLiteral("tolvar.mdb"));
        QVERIFY(makeCatalog(catalog, {FixtureBook{}}));
        const auto storeOfCatalog = [&] {
            platform::context().catalogFile = catalog;
            sqlite3 *db = nullptr;
            modTools::CatalogStamp stamp;
            const bool read = sqlite3_open_v2(QFile::encodeName(catalog).constData(), &db,
                                              SQLITE_OPEN_READONLY, nullptr)
                            == SQLITE_OK
                    && modTools::ReadStampOf(db, stamp) == SQLITE_OK;
            const bool kept = read && modTools::SearchStoreFor(db, stamp) != nullptr;
            sqlite3_close(db);
            return kept;
        };
        {
            TestEnv env;
            platform::context().catalogFile = catalog;
            modTools::StartSearchStore();
            modTools::WaitForSearchStore();
            QVERIFY(storeOfCatalog());
        }
        QVERIFY(!storeOfCatalog());
        platform::context().catalogFile.clear();
    }

    void end_keepsTheSettingsOffTheUsersStore()
    {
        QString dir;
        QString settings;
        {
            TestEnv env;
            dir = env.dir();
            settings = platform::context().settingsFile;
            QVERIFY(settings.startsWith(dir + QLatin1Char('/')));
        }
        // What a later step writes goes to the env's file, never to the user's own store.
        QCOMPARE(platform::context().settingsFile, settings);
    }
};

QTEST_GUILESS_MAIN(TestTestEnv)
#include "tst_testenv.moc"
