#include "catalogfixture.h"
#include "programrun.h"
#include "testenv.h"
#include <QDir>
#include <QFile>
#include <QTest>

namespace {

QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

struct Run {
    int exitCode = -1;
    QStringList lines; // stdout, sorted: the rows come in the engine's order
    QString err;
};

Run runCli(const QString &program, const QStringList &args)
{
    const ProgramRun p = runProgram(program, args);
    Run r;
    r.exitCode = p.exitCode;
    const QString out = p.outText();
    if (!out.isEmpty()) {
        r.lines = out.split(QLatin1Char('\n'));
        if (r.lines.constLast().isEmpty())
            r.lines.removeLast();
        else
            r.lines << QStringLiteral("<no final newline>");
    }
    r.lines.sort();
    r.err = p.errText();
    return r;
}

QVector<FixtureBook> books()
{
    return {
            {1, str("Достоевский Фёдор"), str("Братья Карамазовы"), {}, 0, 86400, 500},
            {2, str("ДОСТОЕВСКИЙ Ф."), str("Бесы"), str("Собрание"), 7, 86401, 510},
            {3, str("Толстой"), str("Война и мир"), {}, 12, 90000, 520},
    };
}

} // namespace

class TestCliSearch : public QObject {
    Q_OBJECT

private slots:
    void search_printsRows_data();
    void search_printsRows();
    void search_defaultsBesideTheExecutable();
    void search_controlCharactersNeverReachTheOutput();
    void search_emptyCatalogFile_isSetUp_data();
    void search_emptyCatalogFile_isSetUp();
    void errors_data();
    void errors();
};

void TestCliSearch::search_printsRows_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QStringList>("lines");
    const QString row1 = str("1\tДостоевский Фёдор\tБратья Карамазовы\t\t\t1\t500");
    const QString row2 = str("2\tДОСТОЕВСКИЙ Ф.\tБесы\tСобрание\t07\t0\t510");
    const QString row3 = str("3\tТолстой\tВойна и мир\t\t12\t0\t520");
    QTest::newRow("author") << QStringList{"--author", str("достоев*")} << QStringList{row1, row2};
    QTest::newRow("title and series")
            << QStringList{"--title", "*", "--series", str("собр*")} << QStringList{row2};
    QTest::newRow("since is exclusive") << QStringList{"--since", "1970-01-02"} << QStringList{row2, row3};
    QTest::newRow("everything") << QStringList{} << QStringList{row1, row2, row3};
    QTest::newRow("nothing found") << QStringList{"--title", str("Идиот")} << QStringList{};
}

void TestCliSearch::search_printsRows()
{
    QFETCH(QStringList, args);
    QFETCH(QStringList, lines);
    TestEnv env;
    const QString catalog = env.dir() + QStringLiteral("/elsewhere.mdb");
    const QString booksDir = env.dir() + QStringLiteral("/my books");
    QVERIFY(makeCatalog(catalog, books()));
    QVERIFY(QDir().mkpath(booksDir));
    QFile book(booksDir + str("/Достоевский - Братья.[1].txt"));
    QVERIFY(book.open(QIODevice::WriteOnly));
    book.close();

    const Run r = runCli(QStringLiteral(DZ_CLI),
                         QStringList{"search", "--catalog", catalog, "--books", booksDir} + args);
    QCOMPARE(r.err, QString());
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.lines, lines);
}

void TestCliSearch::search_defaultsBesideTheExecutable()
{
    TestEnv env;
    const QString program = env.dir() + QStringLiteral("/doradozuduzo-cli");
    QVERIFY(QFile::copy(QStringLiteral(DZ_CLI), program));
    QVERIFY(makeCatalog(env.catalogPath(), books()));
    QVERIFY(QDir().mkpath(env.booksDir()));
    QFile book(env.booksDir() + QStringLiteral("/t.[3].TXT"));
    QVERIFY(book.open(QIODevice::WriteOnly));
    book.close();

    const Run r = runCli(program, {"search", "--author", str("толстой")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.lines, QStringList{str("3\tТолстой\tВойна и мир\t\t12\t1\t520")});
}

// A record's line break, tab or escape sequence would split a row or drive the terminal: each
// control character comes out as "_".
void TestCliSearch::search_controlCharactersNeverReachTheOutput()
{
    TestEnv env;
    const QString catalog = env.dir() + QStringLiteral("/tolvar.mdb");
    QVERIFY(makeCatalog(catalog,
                        {{6, str("Бе\nлый\tА."), str("\x1b[2JПетербург\x07"), QVariant(), 0, 5, 9}}));
    const Run r = runCli(QStringLiteral(DZ_CLI), {"search", "--catalog", catalog, "--books", env.booksDir()});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.lines, QStringList{str("6\tБе_лый_А.\t_[2JПетербург_\t\t\t0\t9")});
}

void TestCliSearch::search_emptyCatalogFile_isSetUp_data()
{
    QTest::addColumn<QString>("where");
    QTest::newRow("named with --catalog") << "catalog";
    QTest::newRow("beside the executable") << "portable";
    QTest::newRow("in the --data folder") << "data";
}

// A catalog file of 0 bytes (made by hand, or a copy that failed) is a new, empty catalog: the
// search finds nothing instead of "no such table", and the file is a catalog from then on.
void TestCliSearch::search_emptyCatalogFile_isSetUp()
{
    QFETCH(QString, where);
    TestEnv env;
    QString program = QStringLiteral(DZ_CLI);
    QString catalog = env.dir() + QStringLiteral("/tolvar.mdb");
    QStringList args{"search", "--author", str("толстой")};
    if (where == QLatin1String("catalog")) {
        catalog = env.dir() + QStringLiteral("/my.mdb");
        args << "--catalog" << catalog << "--books" << env.booksDir();
    } else if (where == QLatin1String("portable")) {
        program = env.dir() + QStringLiteral("/doradozuduzo-cli");
        QVERIFY(QFile::copy(QStringLiteral(DZ_CLI), program));
    } else {
        catalog = env.dir() + QStringLiteral("/data/tolvar.mdb");
        QVERIFY(QDir().mkpath(env.dir() + QStringLiteral("/data")));
        args << "--data" << env.dir() + QStringLiteral("/data");
    }
    {
        QFile f(catalog);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    for (int run = 1; run <= 2; ++run) {
        const Run r = runCli(program, args);
        QVERIFY2(r.exitCode == 0, qPrintable(r.err));
        QCOMPARE(r.lines, QStringList());
    }
    QVERIFY(insertBooks(catalog, books()));
    const Run r = runCli(program, args);
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.lines, QStringList{str("3\tТолстой\tВойна и мир\t\t12\t0\t520")});
}

void TestCliSearch::errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing catalog") << QStringList{"search", "--catalog", "/nonexistent/tolvar.mdb"}
                                     << "unable to open database file";
    QTest::newRow("bad date") << QStringList{"search", "--since", "2024-02-30"} << "YYYY-MM-DD";
    QTest::newRow("unknown option") << QStringList{"search", "--autor", "x"} << "autor";
    QTest::newRow("stray argument") << QStringList{"search", "x"} << "x";
    QTest::newRow("unknown command") << QStringList{"find"} << "unknown command: find";
    QTest::newRow("no command") << QStringList{} << "usage";
}

void TestCliSearch::errors()
{
    QFETCH(QStringList, args);
    QFETCH(QString, message);
    TestEnv env;
    const Run r = runCli(QStringLiteral(DZ_CLI), args);
    QVERIFY(r.exitCode > 0);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QCOMPARE(r.lines, QStringList());
}

QTEST_GUILESS_MAIN(TestCliSearch)
#include "tst_clisearch.moc"
