#include "programrun.h"
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QTest>

class TestCliUsage : public QObject {
    Q_OBJECT

private slots:
    void helpAndVersion_onStdoutWithStatus0_data();
    void helpAndVersion_onStdoutWithStatus0();
    void installedCopy_keepsItsCatalogWithTheUser();
    void dataFolder_holdsCatalogAndBooks();
};

void TestCliUsage::helpAndVersion_onStdoutWithStatus0_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("contains");
    QTest::newRow("--help") << QStringList{"--help"} << "Использование:\n  doradozuduzo-cli search"
                            << "\nКоды завершения: 0 - работа окончена, 1 - ошибка (причина - в stderr), 2 - "
                               "неверная командная строка.\n";
    QTest::newRow("-h") << QStringList{"-h"} << "Использование:\n"
                        << "doradozuduzo-cli sync";
    QTest::newRow("--version") << QStringList{"--version"} << "doradozuduzo-cli 1.2.26\n"
                               << "";
    QTest::newRow("search --help") << QStringList{"search", "--help"}
                                   << "Использование: doradozuduzo-cli search [--author P]"
                                   << "--since <DATE>";
    QTest::newRow("search --help: Russian throughout")
            << QStringList{"search", "--help"} << "Использование: doradozuduzo-cli search"
            << "\n\nПараметры:\n  --author <P>      Шаблон автора (* - любые символы).\n";
    QTest::newRow("search --help: JSON Lines")
            << QStringList{"search", "--help"} << "Использование: doradozuduzo-cli search [--author P]"
            << "--json            JSON Lines";
    QTest::newRow("search --help: ё as е")
            << QStringList{"search", "--help"} << "Использование: doradozuduzo-cli search [--author P]"
            << QString::fromUtf8("--yo-as-ye        Считать «ё» и «е» одной буквой");
    QTest::newRow("get -h") << QStringList{"get", "-h"} << "Использование: doradozuduzo-cli get ID"
                            << "--home <URL>";
    QTest::newRow("sync --help, other options ignored")
            << QStringList{"sync", "--home", "http://127.0.0.1:9/", "--help"}
            << "Использование: doradozuduzo-cli sync"
            << "--data <DIR>";
    QTest::newRow("sync --version") << QStringList{"sync", "--version"} << "doradozuduzo-cli 1.2.26\n"
                                    << "";
}

void TestCliUsage::helpAndVersion_onStdoutWithStatus0()
{
    QFETCH(QStringList, args);
    QFETCH(QString, start);
    QFETCH(QString, contains);
    const ProgramRun r = runProgram(QStringLiteral(DZ_CLI), args);
    QCOMPARE(r.exitCode, 0);
    // The raw output is passed as the message, so a failure shows what the tool really printed.
    QVERIFY2(r.outText().startsWith(start), r.out.constData());
    QVERIFY2(r.outText().contains(contains), r.out.constData());
    QCOMPARE(r.errText(), QString());
}

// Laid out as an installed tree, the command line tool keeps the user's catalog in the user's
// data folder and never one beside itself: a search before any catalog is there says so and
// makes nothing; the first synchronization makes the empty catalog there and names it.
void TestCliUsage::installedCopy_keepsItsCatalogWithTheUser()
{
    QTemporaryDir root;
    const QString bin = root.path() + QStringLiteral("/usr/bin");
    QVERIFY(QDir().mkpath(bin));
    const QString marker = bin + QStringLiteral("/" DZ_INSTALLED_MARKER);
    QVERIFY(QDir().mkpath(QFileInfo(marker).path()));
    QFile(marker).open(QIODevice::WriteOnly);
    QVERIFY(QFile::copy(QStringLiteral(DZ_CLI), bin + QStringLiteral("/doradozuduzo-cli")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), root.path() + QStringLiteral("/share"));
    const QString userCatalog = root.path() + QStringLiteral("/share/DoradoZuduzoApp/tolvar.mdb");

    const ProgramRun search =
            runProgram(bin + QStringLiteral("/doradozuduzo-cli"), {QStringLiteral("search")}, env);
    QCOMPARE(search.exitCode, 1);
    QCOMPARE(search.errText(), QString::fromUtf8("Каталог %1 не найден\n").arg(userCatalog));
    QVERIFY(!QFileInfo::exists(root.path() + QStringLiteral("/share")));

    const ProgramRun sync = runProgram(
            bin + QStringLiteral("/doradozuduzo-cli"),
            {QStringLiteral("sync"), QStringLiteral("--home"), QStringLiteral("http://127.0.0.1:9/")}, env);
    QVERIFY(sync.errText().startsWith(QString::fromUtf8("Создан новый каталог %1\n").arg(userCatalog)));
    QVERIFY(QFile::exists(userCatalog));
    QVERIFY(!QFile::exists(bin + QStringLiteral("/tolvar.mdb")));
    const ProgramRun again =
            runProgram(bin + QStringLiteral("/doradozuduzo-cli"), {QStringLiteral("search")}, env);
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.outText(), QString());
}

void TestCliUsage::dataFolder_holdsCatalogAndBooks()
{
    QTemporaryDir root;
    const QString data = root.path() + QStringLiteral("/demo/data");
    const ProgramRun r = runProgram(QStringLiteral(DZ_CLI),
                                    {QStringLiteral("sync"), QStringLiteral("--home"),
                                     QStringLiteral("http://127.0.0.1:9/"), QStringLiteral("--data"), data});
    QVERIFY(QFile::exists(data + QStringLiteral("/tolvar.mdb")));
    // A second run uses the catalog it finds there; a book asked for off-line is looked for in
    // that folder's BOOKS.
    QFile book(data + QStringLiteral("/BOOKS/x.[4].txt"));
    QVERIFY(QDir().mkpath(data + QStringLiteral("/BOOKS")) && book.open(QIODevice::WriteOnly));
    book.close();
    const ProgramRun got =
            runProgram(QStringLiteral(DZ_CLI),
                       {QStringLiteral("get"), QStringLiteral("4"), QStringLiteral("--data"), data});
    QCOMPARE(got.exitCode, 0);
    QCOMPARE(got.outText(), data + QStringLiteral("/BOOKS/x.[4].txt\n"));
}

QTEST_GUILESS_MAIN(TestCliUsage)
#include "tst_cliusage.moc"
