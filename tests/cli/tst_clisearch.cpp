#include "catalogfixture.h"
#include "programrun.h"
#include "testenv.h"
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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
        // Output that ends properly leaves an empty last piece: "a\nb\n" splits into "a", "b" and
        // "". That piece is dropped. If the final line break is missing, a marker line is added
        // instead, so the comparison with the expected rows fails visibly.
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
    // The times stand around 1970-01-02 00:00 UTC, which is second 86400: book 1 falls exactly on
    // it, book 2 one second later.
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
    void search_json_textsAsStored();
    void search_cutAt4096_saysSoOnStderr_data();
    void search_cutAt4096_saysSoOnStderr();
    void missingCatalog_exits1AndMakesNothing_data();
    void missingCatalog_exits1AndMakesNothing();
    void sync_makesANewCatalogAndNamesIt();
    void errors_data();
    void errors();
    void faultyCatalog_russianMessage_data();
    void faultyCatalog_russianMessage();
    void unreachableCatalog_namesTheCause_data();
    void unreachableCatalog_namesTheCause();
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
    QTest::newRow("ye is not yo") << QStringList{"--author", str("*федор*")} << QStringList{};
    QTest::newRow("--yo-as-ye: ye finds yo")
            << QStringList{"--author", str("*федор*"), "--yo-as-ye"} << QStringList{row1};
    QTest::newRow("--yo-as-ye: capitals too")
            << QStringList{"--yo-as-ye", "--author", str("*ФЁДОР")} << QStringList{row1};
    QTest::newRow("case folding: final sigma") << QStringList{"--title", str("*ς*")} << QStringList{};
    const QString json1 = str("{\"id\":1,\"author\":\"Достоевский Фёдор\",\"title\":\"Братья Карамазовы\","
                              "\"series\":null,\"number\":null,\"on_disk\":true,\"size\":500}");
    const QString json2 =
            str("{\"id\":2,\"author\":\"ДОСТОЕВСКИЙ Ф.\",\"title\":\"Бесы\",\"series\":\"Собрание\","
                "\"number\":7,\"on_disk\":false,\"size\":510}");
    QTest::newRow("--json") << QStringList{"--json", "--author", str("достоев*")}
                            << QStringList{json1, json2};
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
    // The "[1]" in the name links the file to book 1; the author and title before it need not
    // match the catalog.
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
    // The program is copied into the test's folder because the defaults are taken from where the
    // executable lies. Run from its build folder, it would look for a catalog there.
    QVERIFY(QFile::copy(QStringLiteral(DZ_CLI), program));
    QVERIFY(makeCatalog(env.catalogPath(), books()));
    QVERIFY(QDir().mkpath(env.booksDir()));
    QFile book(env.booksDir() + QStringLiteral("/t.[3].TXT"));
    QVERIFY(book.open(QIODevice::WriteOnly));
    book.close();

    // Neither --catalog nor --books is given. The pattern has no wildcard, so it must equal the
    // whole author, with case ignored. The file's extension in capitals still counts, hence the 1
    // in the row.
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
    // The escape character alone is replaced; the "[2J" after it is plain text and stays. The
    // record remains one line with its seven columns.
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

// JSON keeps what the tab-separated form must replace: line breaks, tabs, control characters,
// quotes and backslashes come out escaped, the rest as stored.
void TestCliSearch::search_json_textsAsStored()
{
    TestEnv env;
    const QString catalog = env.dir() + QStringLiteral("/tolvar.mdb");
    QVERIFY(makeCatalog(catalog,
                        {{6, str("Бе\nлый\t\"А.\"\\"), str("\x1b[2J\x7f\u0085"), str(""), -3, 5, 9},
                         {7, QVariant(), str("ΣΊΣΥΦΟΣ"), QVariant(), 12, 6, 2147483647}}));
    const Run r = runCli(QStringLiteral(DZ_CLI),
                         {"search", "--json", "--catalog", catalog, "--books", env.booksDir()});
    QCOMPARE(r.err, QString());
    QCOMPARE(r.exitCode, 0);
    const QStringList expected = {
            str("{\"id\":6,\"author\":\"Бе\\nлый\\t\\\"А.\\\"\\\\\",\"title\":\"\\u001b[2J"
                "\x7f\u0085"
                "\",\"series\":\"\",\"number\":-3,\"on_disk\":false,\"size\":9}"),
            str("{\"id\":7,\"author\":null,\"title\":\"ΣΊΣΥΦΟΣ\",\"series\":null,\"number\":12,"
                "\"on_disk\":false,\"size\":2147483647}")};
    QCOMPARE(r.lines, expected);
}

void TestCliSearch::search_cutAt4096_saysSoOnStderr_data()
{
    QTest::addColumn<int>("books"); // "Федоров" but the 4097th, "Фёдоров"
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("cut");
    QTest::newRow("4097 books") << 4097 << QStringList{} << true;
    QTest::newRow("4096 books") << 4096 << QStringList{} << false;
    QTest::newRow("4096 of 4097 match") << 4097 << QStringList{"--author", str("федоров")} << false;
    QTest::newRow("4097 match with --yo-as-ye")
            << 4097 << QStringList{"--author", str("федоров"), "--yo-as-ye"} << true;
    QTest::newRow("4097 books, --json") << 4097 << QStringList{"--json"} << true;
}

// The note goes to stderr, so stdout holds the rows alone; the first run (which makes the saved
// copy) and the second (which answers from it) say the same.
void TestCliSearch::search_cutAt4096_saysSoOnStderr()
{
    QFETCH(int, books);
    QFETCH(QStringList, args);
    QFETCH(bool, cut);
    TestEnv env;
    const QString catalog = env.dir() + QStringLiteral("/tolvar.mdb");
    QVector<FixtureBook> list;
    for (int i = 1; i <= books; ++i)
        list.append({i, i == 4097 ? str("Фёдоров") : str("Федоров"), str("Книга"), {}, 0, i, 0});
    QVERIFY(makeCatalog(catalog, list));
    const QStringList all = QStringList{"search", "--catalog", catalog, "--books", env.booksDir()} + args;
    QByteArray first;
    for (int run = 0; run < 2; ++run) {
        const ProgramRun r = runProgram(QStringLiteral(DZ_CLI), all);
        QCOMPARE(r.exitCode, 0);
        QCOMPARE(int(r.out.count('\n')), 4096);
        QCOMPARE(r.errText(), cut ? str("Найдено больше 4096 книг, показаны первые 4096\n") : QString());
        if (run == 0)
            first = r.out;
        else
            QCOMPARE(r.out, first);
    }
    QVERIFY(QFile::exists(catalog + QStringLiteral(".search")));
}

void TestCliSearch::missingCatalog_exits1AndMakesNothing_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("catalog"); // under the test's folder
    QTest::newRow("search, --data folder missing")
            << QStringList{"search", "--data", "@/typo"} << "/typo/tolvar.mdb";
    QTest::newRow("search, --data folder empty")
            << QStringList{"search", "--data", "@/empty"} << "/empty/tolvar.mdb";
    QTest::newRow("search, --catalog missing")
            << QStringList{"search", "--catalog", "@/typo.mdb", "--author", "x"} << "/typo.mdb";
    QTest::newRow("search, --json") << QStringList{"search", "--json", "--data", "@/typo"}
                                    << "/typo/tolvar.mdb";
    QTest::newRow("get, --data folder missing")
            << QStringList{"get", "4", "--data", "@/typo"} << "/typo/tolvar.mdb";
    QTest::newRow("get, --catalog missing")
            << QStringList{"get", "4", "--catalog", "@/typo.mdb"} << "/typo.mdb";
}

// A script that misspells the folder is told so, in Russian with the path, and finds nothing
// made in its place.
void TestCliSearch::missingCatalog_exits1AndMakesNothing()
{
    QFETCH(QStringList, args);
    QFETCH(QString, catalog);
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkdir(QStringLiteral("empty")));
    args.replaceInStrings(QStringLiteral("@"), root.path());
    const Run r = runCli(QStringLiteral(DZ_CLI), args);
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.lines, QStringList());
    QCOMPARE(r.err, str("Каталог %1 не найден\n").arg(root.path() + catalog));
    QCOMPARE(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("empty")});
    QCOMPARE(QDir(root.path() + QStringLiteral("/empty")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList());
}

// The synchronization of a --data folder starts a new catalog there, folder and all, and says
// which: here the server is not there, so the new catalog stays empty.
void TestCliSearch::sync_makesANewCatalogAndNamesIt()
{
    QTemporaryDir root;
    const QString data = root.path() + QStringLiteral("/new/library");
    const ProgramRun r =
            runProgram(QStringLiteral(DZ_CLI), {"sync", "--home", "http://127.0.0.1:9/", "--data", data});
    QCOMPARE(r.exitCode, 1); // nobody listens there
    QVERIFY2(r.errText().startsWith(str("Создан новый каталог %1/tolvar.mdb\n").arg(data)),
             r.err.constData());
    QVERIFY(QFile::exists(data + QStringLiteral("/tolvar.mdb")));
    const ProgramRun again = runProgram(QStringLiteral(DZ_CLI), {"search", "--data", data});
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, QByteArray());
    QCOMPARE(again.err, QByteArray());
}

void TestCliSearch::errors_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing catalog") << QStringList{"search", "--catalog", "/nonexistent/tolvar.mdb"}
                                     << str("Каталог /nonexistent/tolvar.mdb не найден");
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
    // Any positive code will do, as the rows check the message and not a particular number.
    QVERIFY(r.exitCode > 0);
    QVERIFY2(r.err.contains(message), qPrintable(r.err));
    QCOMPARE(r.lines, QStringList());
}

void TestCliSearch::faultyCatalog_russianMessage_data()
{
    QTest::addColumn<QString>("change");  // made to the catalog by another program
    QTest::addColumn<QString>("message"); // %1: the catalog's path
    QTest::newRow("no generation record")
            << "delete from b_state" << str("Файл каталога \"%1\" поврежден (в таблице b_state нет записи)");
    QTest::newRow("a column of b missing")
            << "alter table b drop column z" << str("Ошибка в каталоге \"%1\" (no such column: z)");
}

// What the search store cannot read from the catalog is told as the catalog's fault, in Russian.
void TestCliSearch::faultyCatalog_russianMessage()
{
    QFETCH(QString, change);
    QFETCH(QString, message);
    TestEnv env;
    const QString catalog = env.dir() + QStringLiteral("/tolvar.mdb");
    QVERIFY(makeCatalog(catalog, books()));
    QVERIFY(changeAsAnotherProgram(catalog, change));
    const Run r = runCli(QStringLiteral(DZ_CLI), {"search", "--catalog", catalog});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, message.arg(catalog) + QLatin1Char('\n'));
    QCOMPARE(r.lines, QStringList());
}

void TestCliSearch::unreachableCatalog_namesTheCause_data()
{
    QTest::addColumn<QString>("name"); // in the test's folder
    QTest::addColumn<QString>("reason");
    QTest::newRow("name too long") << QString(300, QLatin1Char('x')) << str("Слишком длинное имя файла");
    QTest::newRow("links in a loop") << QStringLiteral("loop")
                                     << str("Слишком много уровней символьных ссылок");
}

// A catalog that is there or not, but cannot be reached: the reason, not "not found".
void TestCliSearch::unreachableCatalog_namesTheCause()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    TestEnv env;
    QVERIFY(QFile::link(env.dir() + QStringLiteral("/loop"), env.dir() + QStringLiteral("/loop")));
    const QString catalog = env.dir() + QLatin1Char('/') + name;
    const Run r = runCli(QStringLiteral(DZ_CLI), {"search", "--catalog", catalog});
    QCOMPARE(r.exitCode, 1);
    QCOMPARE(r.err, str("Не удалось открыть каталог %1: %2\n").arg(catalog, reason));
    QCOMPARE(r.lines, QStringList());
}

QTEST_GUILESS_MAIN(TestCliSearch)
#include "tst_clisearch.moc"
