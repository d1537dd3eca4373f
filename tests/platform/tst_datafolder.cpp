#include "bookfiles/bookfiles.h"
#include "catalog/catalog.h"
#include "catalog/firststart.h"
#include "catalogfixture.h"
#include "platform/apperror.h"
#include "platform/context.h"
#include "platform/datafolder.h"
#include "platform/system.h"
#include "platform/testhooks.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using platform::DataPlace;

// Lets a DataPlace be stored in a test table and fetched again. The macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(DataPlace)

namespace {

// A folder with an executable's folder in it, portable or laid out as an installed tree, and a
// user data home of its own.
class Layout {
public:
    // The two trees differ in the marker file as well as in the folder's name. A portable tree
    // gets none, and its folder is writable, being inside a temporary one.
    explicit Layout(bool installed)
    {
        m_exeDir = m_root.path() + (installed ? QStringLiteral("/usr/bin") : QStringLiteral("/portable"));
        QDir().mkpath(m_exeDir);
        if (installed) {
            const QString marker = m_exeDir + QStringLiteral("/" DZ_INSTALLED_MARKER);
            QDir().mkpath(QFileInfo(marker).path());
            QFile f(marker);
            f.open(QIODevice::WriteOnly);
        }
        m_oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", (m_root.path() + QStringLiteral("/home/.local/share")).toLocal8Bit());
        platform::setExeDirForTesting(m_exeDir);
    }
    // The tests set a chosen folder or a catalog path and do not undo it themselves; they rely on
    // this reset. The body runs before the members are destroyed, so the temporary folder still
    // exists while the context is reset.
    ~Layout()
    {
        platform::resetContext();
        qputenv("XDG_DATA_HOME", m_oldDataHome);
    }
    QString exeDir() const { return m_exeDir; }
    QString root() const { return m_root.path(); }
    QString userData() const { return m_root.path() + QStringLiteral("/home/.local/share/DoradoZuduzoApp"); }

private:
    QTemporaryDir m_root;
    QString m_exeDir;
    QByteArray m_oldDataHome;
};

// Gives -1 when the query fails, which cannot be mistaken for an empty catalog with 0 rows.
qint64 rowCount()
{
    modTools::CatalogRef db = modTools::OpenCatalog();
    const auto rows = modTools::QueryRows(*db, QStringLiteral("select count(*) from b"));
    return rows ? (*rows)(0, 0).toLongLong() : -1;
}

} // namespace

class TestDataFolder : public QObject {
    Q_OBJECT

private slots:
    void rule_data();
    void rule();
    void installedCopy_firstStartMakesAnEmptyCatalogWithTheUser();
    void portableCopy_keepsItsFolderAndMakesNothing_data();
    void portableCopy_keepsItsFolderAndMakesNothing();
    void chosenFolder_overridesTheRuleAndIsMade();
    void namedCatalog_isNeverMade();
};

// The rows fix an order of precedence: a chosen folder wins, then a catalog beside the executable,
// then the installed layout, and only then whether the folder can be written to. An installed copy
// in a writable folder thus gives User, while the same writable folder without the installed
// layout gives Portable.
void TestDataFolder::rule_data()
{
    QTest::addColumn<bool>("chosen");
    QTest::addColumn<bool>("catalogBeside");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("writable");
    QTest::addColumn<DataPlace>("place");
    QTest::newRow("writable folder") << false << false << false << true << DataPlace::Portable;
    QTest::newRow("read-only folder") << false << false << false << false << DataPlace::User;
    QTest::newRow("read-only folder with a catalog")
            << false << true << false << false << DataPlace::Portable;
    QTest::newRow("installed, writable (root, home prefix)")
            << false << false << true << true << DataPlace::User;
    QTest::newRow("installed with a catalog beside") << false << true << true << false << DataPlace::Portable;
    QTest::newRow("--data beats a catalog beside") << true << true << false << true << DataPlace::Chosen;
    QTest::newRow("--data in an installed copy") << true << false << true << false << DataPlace::Chosen;
}

void TestDataFolder::rule()
{
    QFETCH(bool, chosen);
    QFETCH(bool, catalogBeside);
    QFETCH(bool, installed);
    QFETCH(bool, writable);
    QFETCH(DataPlace, place);
    platform::DataFolderFacts facts;
    facts.chosen = chosen;
    facts.catalogBesideExe = catalogBeside;
    facts.installedLayout = installed;
    facts.exeDirWritable = writable;
    QCOMPARE(platform::chooseDataPlace(facts), place);
}

void TestDataFolder::installedCopy_firstStartMakesAnEmptyCatalogWithTheUser()
{
    const Layout layout(true);
    QCOMPARE(platform::dataPlace(), DataPlace::User);
    QCOMPARE(platform::dataDir(), layout.userData());
    QCOMPARE(modTools::CatalogPath(), layout.userData() + QStringLiteral("/tolvar.mdb"));
    QCOMPARE(modTools::GetBooksDir(false), layout.userData() + QStringLiteral("/BOOKS"));

    // Creates the user's data folder too, as nothing has made it before this call.
    modTools::CreateMissingCatalog();
    QCOMPARE(rowCount(), 0);
    QVERIFY(!QFile::exists(layout.exeDir() + QStringLiteral("/tolvar.mdb")));
    // Still the user's copy after the catalog exists there, and a filled one is never replaced.
    QVERIFY(insertBooks(modTools::CatalogPath(),
                        {{5, QStringLiteral("А"), QStringLiteral("Б"), {}, 0, 10, 20}}));
    // With one book inserted, a second call must leave the file alone; a count of 0 below would
    // mean that it had been replaced.
    modTools::CreateMissingCatalog();
    QCOMPARE(platform::dataDir(), layout.userData());
    QCOMPARE(rowCount(), 1);
    // With true the folder must exist afterwards, which the next check confirms; the earlier call
    // with false only compares the path.
    QCOMPARE(modTools::GetBooksDir(true), layout.userData() + QStringLiteral("/BOOKS"));
    QVERIFY(QFileInfo(layout.userData() + QStringLiteral("/BOOKS")).isDir());
}

void TestDataFolder::portableCopy_keepsItsFolderAndMakesNothing_data()
{
    QTest::addColumn<bool>("withCatalog");
    QTest::newRow("catalog beside") << true;
    QTest::newRow("writable folder, no catalog") << false;
}

void TestDataFolder::portableCopy_keepsItsFolderAndMakesNothing()
{
    QFETCH(bool, withCatalog);
    const Layout layout(false);
    if (withCatalog)
        QVERIFY(makeCatalog(layout.exeDir() + QStringLiteral("/tolvar.mdb"), {}));
    QCOMPARE(platform::dataPlace(), DataPlace::Portable);
    QCOMPARE(modTools::CatalogPath(), layout.exeDir() + QStringLiteral("/tolvar.mdb"));
    QCOMPARE(modTools::GetBooksDir(false), layout.exeDir() + QStringLiteral("/BOOKS"));
    modTools::CreateMissingCatalog();
    // True for one row and false for the other: an existing catalog stays, and a missing one is
    // not created even though the folder is writable.
    QCOMPARE(QFile::exists(modTools::CatalogPath()), withCatalog);
    QVERIFY(!QFile::exists(layout.userData()));
}

void TestDataFolder::chosenFolder_overridesTheRuleAndIsMade()
{
    const Layout layout(true);
    const QString chosen = layout.root() + QStringLiteral("/demo/data");
    // Given with a final slash, which dataDir() must drop. The tree is an installed one, so
    // without this call the place would be User.
    platform::setChosenDataDir(chosen + QStringLiteral("/"));
    QCOMPARE(platform::dataPlace(), DataPlace::Chosen);
    QCOMPARE(platform::dataDir(), chosen);
    // Neither demo nor data exists yet, so both levels have to be made along with the catalog.
    modTools::CreateMissingCatalog();
    QCOMPARE(rowCount(), 0);
    QCOMPARE(modTools::GetBooksDir(false), chosen + QStringLiteral("/BOOKS"));
    QVERIFY(!QFile::exists(layout.userData()));
}

void TestDataFolder::namedCatalog_isNeverMade()
{
    const Layout layout(true);
    const QString named = layout.root() + QStringLiteral("/elsewhere.mdb");
    modTools::SetCatalogPathOverride(named);
    // In this installed tree the call would otherwise create a catalog in the user's folder. With
    // a path named outright it must create nothing in either place, and opening then fails with an
    // AppError.
    modTools::CreateMissingCatalog();
    QVERIFY(!QFile::exists(named));
    QVERIFY(!QFile::exists(layout.userData() + QStringLiteral("/tolvar.mdb")));
    QVERIFY_THROWS_EXCEPTION(AppError, modTools::OpenCatalog());
}

QTEST_GUILESS_MAIN(TestDataFolder)
#include "tst_datafolder.moc"
