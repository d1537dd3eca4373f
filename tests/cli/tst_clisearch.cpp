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
    void errors_data();
    void errors();
    void usageErrors_russianWithStatus2_data();
    void usageErrors_russianWithStatus2();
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

void TestCliSearch::errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing catalog") << QStringList{"search", "--catalog", "/nonexistent/tolvar.mdb"}
                                     << "unable to open database file";
    QTest::newRow("bad date") << QStringList{"search", "--since", "2024-02-30"} << "ГГГГ-ММ-ДД";
    QTest::newRow("unknown option") << QStringList{"search", "--autor", "x"} << "autor";
    QTest::newRow("stray argument") << QStringList{"search", "x"} << "x";
    QTest::newRow("unknown command") << QStringList{"find"} << "Неизвестная команда: find";
    QTest::newRow("no command") << QStringList{} << "Использование:";
}

void TestCliSearch::usageErrors_russianWithStatus2_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("unknown option") << QStringList{"search", "--autor", "x"}
                                    << "Неизвестный параметр «autor».";
    QTest::newRow("unknown short options") << QStringList{"search", "-ab"} << "Неизвестные параметры: a, b.";
    QTest::newRow("value missing") << QStringList{"search", "--author"}
                                   << "Отсутствует значение после «--author».";
    QTest::newRow("value where none goes")
            << QStringList{"sync", "--version=1"} << "Неожиданное значение после «--version».";
    QTest::newRow("stray argument") << QStringList{"search", "x"} << "Лишний аргумент: x";
    QTest::newRow("bad date") << QStringList{"search", "--since", "31.02.2024"}
                              << "Неверная дата в --since: \"31.02.2024\" (нужна ДД.ММ.ГГГГ или ГГГГ-ММ-ДД)";
    QTest::newRow("get without an ID") << QStringList{"get"} << "Не указан номер книги.";
    QTest::newRow("get, two IDs") << QStringList{"get", "3", "4"} << "Лишний аргумент: 4";
    QTest::newRow("get, not an ID") << QStringList{"get", "abc"} << "Неверный номер книги: abc";
    QTest::newRow("unknown command") << QStringList{"find"} << "Неизвестная команда: find";
    QTest::newRow("no command") << QStringList{} << "Использование:";
}

// The reason in Russian, like every other message, on stderr; nothing on stdout.
void TestCliSearch::usageErrors_russianWithStatus2()
{
    QFETCH(QStringList, args);
    QFETCH(QString, firstLine);
    TestEnv env;
    const Run r = runCli(QStringLiteral(DZ_CLI), args);
    QCOMPARE(r.exitCode, 2);
    QCOMPARE(r.err.section(QLatin1Char('\n'), 0, 0), firstLine);
    QCOMPARE(r.lines, QStringList());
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
