// What a test leaves behind in the process is gone once its TestEnv goes.
#include "bookfiles/bookfiles.h"
#include "catalog/catalog.h"
#include "catalog/catalogstamp.h"
#include "catalogfixture.h"
#include "opds/windowserver.h"
#include "platform/context.h"
#include "platform/datafolder.h"
#include "platform/networkmanager.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "searchstore/searchbooks.h"
#include "searchstore/searchstorekeeper.h"
#include "session/homeaddress.h"
#include "session/offline.h"
#include "session/selectionlist.h"
#include "session/serverconfig.h"
#include "settings/options.h"
#include "testenv.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>
#include <sqlite3.h>

namespace {

// Whether a socket of this process listens on the TCP port (the system's tables of sockets,
// matched to the process's descriptors): another process may take the port meanwhile.
bool listensOn(quint16 port)
{
    QSet<QString> listening;
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile f(QString::fromLatin1(table));
        if (!f.open(QIODevice::ReadOnly))
            continue;
        f.readLine(); // the heading
        while (!f.atEnd()) {
            const QStringList fields = QString::fromLatin1(f.readLine()).simplified().split(QLatin1Char(' '));
            // local address:port in hex, state 0A: listening, the socket's inode
            if (fields.size() > 9 && fields[1].section(QLatin1Char(':'), -1).toUInt(nullptr, 16) == port
                && fields[3] == QLatin1String("0A"))
                listening.insert(QStringLiteral("socket:[%1]").arg(fields[9]));
        }
    }
    const QFileInfoList fds = QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::System | QDir::Files);
    for (const QFileInfo &fd : fds)
        if (listening.contains(fd.symLinkTarget().section(QLatin1Char('/'), -1)))
            return true;
    return false;
}

} // namespace

class TestTestEnv : public QObject {
    Q_OBJECT

private slots:
    void end_resetsEveryProcessWideState()
    {
        QString dir;
        QPointer<QNetworkAccessManager> manager;
        {
            TestEnv env;
            dir = env.dir();
            QCOMPARE(platform::exeDir(), dir);
            g_sSelectedBooks = QStringLiteral("5 7");
            g_bOffline = true;
            modTools::g_sInstallID = QStringLiteral("{0F0F0F0F-0000-0000-0000-000000000000}");
            modTools::SetCatalogPathOverride(dir + QStringLiteral("/other.mdb"));
            modTools::SetSearchYoAsYe(true);
            modTools::storeSearchTuning() = {modTools::StoreSearchTuning::Rows, 3, 100};
            modTools::SetBooksDirOverride(dir + QStringLiteral("/other"));
            modTools::SetBooksFolderSetting(QStringLiteral("elsewhere"));
            modTools::SetHomeAddress(QStringLiteral("http://127.0.0.1:9/"));
            modTools::SetFeedbackAddress(QStringLiteral("someone@example.org"));
            settings::SetSearchAsYouType(true);
            manager = &platform::networkManager();
            platform::Context &c = platform::context();
            c.timeoutMs = 5;
            c.msgBox = [](const QString &, int, const QString &) { return 1; };
            platform::setViewerForTesting([](const QString &) { return true; });
        }
        QCOMPARE(g_sSelectedBooks, QString());
        QCOMPARE(g_bOffline, false);
        QCOMPARE(modTools::g_sInstallID, QString());
        QCOMPARE(modTools::HomeAddress(), QStringLiteral("http://127.0.0.1:8642/"));
        QCOMPARE(modTools::FeedbackAddress(), QStringLiteral("feedback@example.org"));
        QVERIFY(!modTools::SearchYoAsYe());
        QCOMPARE(modTools::storeSearchTuning().plan, modTools::StoreSearchTuning::Auto);
        QCOMPARE(modTools::storeSearchTuning().threads, 0u);
        QVERIFY(!settings::SearchAsYouType());
        // A new manager for the next test: no connection kept to a server of this one.
        QVERIFY(manager.isNull());
        const platform::Context &c = platform::context();
        QCOMPARE(c.exeDir, QString());
        QCOMPARE(c.timeoutMs, platform::Context().timeoutMs);
        QVERIFY(!c.msgBox);
        QVERIFY(!c.viewer);
        QVERIFY(platform::exeDir() != dir);
        // Back in the data folder, wherever that is now.
        QCOMPARE(modTools::CatalogPath(), platform::dataDir() + QStringLiteral("/tolvar.mdb"));
        QCOMPARE(modTools::GetBooksDir(false), platform::dataDir() + QStringLiteral("/BOOKS"));
    }

    // The window's catalog server, started by its option, is stopped with the env: no socket of
    // this process listens on its port any more.
    void end_stopsTheWindowsCatalogServer()
    {
        quint16 port = 0;
        {
            TestEnv env;
            SaveSetting(QStringLiteral("Misc"), QStringLiteral("OpdsServer"), QStringLiteral("1"));
            // A free port may be taken by another test between the probe and the server's start:
            // then another one.
            for (int attempt = 0; attempt < 20 && !opds::WindowServerNote().contains(QStringLiteral("/opds"));
                 ++attempt) {
                {
                    QTcpServer probe;
                    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
                    port = probe.serverPort();
                }
                SaveSetting(QStringLiteral("Misc"), QStringLiteral("OpdsPort"), QString::number(port));
                opds::ApplyWindowServer();
            }
            QVERIFY2(opds::WindowServerNote().contains(QStringLiteral(":%1/opds").arg(port)),
                     qPrintable(opds::WindowServerNote()));
            QVERIFY(listensOn(port));
        }
        QVERIFY(opds::WindowServerNote().isEmpty());
        QVERIFY(!listensOn(port));
    }

    // The store of a catalog outside the env, taken as it stands: gone with the env.
    void end_letsTheSearchStoreGo()
    {
        QTemporaryDir outside;
        const QString catalog = outside.filePath(QStringLiteral("tolvar.mdb"));
        QVERIFY(makeCatalog(catalog, {FixtureBook{}}));
        const auto storeOfCatalog = [&] {
            modTools::SetCatalogPathOverride(catalog);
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
            modTools::SetCatalogPathOverride(catalog);
            modTools::StartSearchStore();
            modTools::WaitForSearchStore();
            QVERIFY(storeOfCatalog());
        }
        QVERIFY(!storeOfCatalog());
        modTools::SetCatalogPathOverride(QString());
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
