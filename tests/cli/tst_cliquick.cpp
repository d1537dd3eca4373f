// The search that the executable answers by itself, without Qt and without its command module:
// from the saved copy of the search store when it shows the catalog as it is now, else from the
// store it makes or brings up to date through the engine, saving the copy anew. A copy of the
// executable without the module answers every search alike, byte for byte.
#include "catalog/catalog.h"
#include "catalog/catalogchanges.h"
#include "catalogfixture.h"
#include "programrun.h"
#include "searchstore/searchstore.h"
#include "testenv.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTest>

namespace {

QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// The command line run with these variables set (or emptied) on top of the environment.
ProgramRun runCli(const QString &program, const QStringList &args, const QString &workDir = QString(),
                  const QStringList &env = {})
{
    // Starts from the test's own environment and overrides by name, so a variable that is not
    // listed keeps its value. An entry splits at its first "=": "HOME=/a=b" gives the name HOME
    // and the value "/a=b". "XDG_DATA_HOME=" sets an empty value and does not remove the variable.
    QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
    for (const QString &kv : env)
        e.insert(kv.section(QLatin1Char('='), 0, 0), kv.section(QLatin1Char('='), 1));
    return runProgram(program, args, e, workDir);
}

const qint32 June1 = 1780272000; // 2026-06-01 00:00 UTC

// Letters of every width, capitals in and out of place, control characters, nulls, numbers of
// every form; every book one the saved copy shows by itself.
QVector<FixtureBook> books()
{
    // The row counts in the tests depend on these values. The time June1 itself is left out by
    // --since 01.06.2026, while June1 + 1 and June1 + 86400 pass. Book 5 has an empty series,
    // books 1 and 2147483647 a null one. The bytes \xc2\x85 are the UTF-8 form of the control
    // character U+0085, and 2147483647 is the largest qint32.
    return {
            {1, str("Достоевский Фёдор Михайлович"), str("Братья Карамазовы"), QVariant(), 0, 86400, 500},
            {2, str("ДОСТОЕВСКИЙ Ф."), str("Бесы"), str("Собрание сочинений"), 7, June1 + 1, 510},
            {3, str("Толстой Лев"), str("Война и мир"), str("Эпопея"), 12, June1, 520},
            {4, str("O'Brien Flann"), str("Tab\there\nline\x01"), str("Ctl\x7f\xc2\x85 end"), -3, 5, 9},
            {5, str("Ström Ölund"), str("Ärger über Öl"), str(""), 100, June1 + 86400, 0},
            {6, QVariant(), str("𐐀𐐨 и ΣΊΣΥΦΟΣ"), str("Ωμέγα"), 1, 7, 2147483647},
            {2147483647, str("последний"), str("ПОСЛЕДНЯЯ книга"), QVariant(), 9, 8, 1},
    };
}

// A fresh catalog with its BOOKS folder; the saved copy is made by the first search.
void makeLibrary(const QString &catalog, const QString &booksDir)
{
    QVERIFY(makeCatalog(catalog, books()));
    QVERIFY(QDir().mkpath(booksDir + QStringLiteral("/d.[3].txt"))); // a folder is no book
    // The number in brackets ties a file to a book. An empty file is enough: book 2 gets its 1 in
    // the sixth column from its name alone. The other names try an extension in capitals, a
    // leading zero and the largest ID.
    for (const char *name : {"Бесы.[2].txt", "x.[5].TXT", "y.[07].txt", "z.[2147483647].txt"}) {
        QFile f(booksDir + QLatin1Char('/') + str(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
}

// The executable as installed, alone, where it cannot find its command module.
QString loneCopy(const QString &dir)
{
    QDir().mkpath(dir);
    const QString program = dir + QStringLiteral("/doradozuduzo-cli");
    // QFile::copy does not replace an existing file, so a second copy into the same folder would
    // give an empty path. It carries the permissions over, which keeps the copy executable.
    if (!QFile::copy(QStringLiteral(DZ_CLI_INSTALLED), program))
        return QString();
    return program;
}

// The search answered first from the store made through the engine (no saved copy yet: it
// saves one), then from the copy by a copy of the executable without its module: the same
// rows, byte for byte.
void answeredAlikeWithoutTheModule(const QString &catalog, const QStringList &all, int rows,
                                   const QString &dir)
{
    const ProgramRun full = runCli(QStringLiteral(DZ_CLI), all);
    QCOMPARE(full.err, QByteArray());
    QCOMPARE(full.exitCode, 0);
    QCOMPARE(int(full.out.count('\n')), rows);
    QVERIFY(QFile::exists(catalog + QStringLiteral(".search")));

    const ProgramRun quick = runCli(loneCopy(dir + QStringLiteral("/lone")), all);
    QCOMPARE(quick.err, QByteArray());
    QCOMPARE(quick.exitCode, 0);
    QCOMPARE(quick.out, full.out);
}

// The stamp the saved copy beside the catalog was made at.
modTools::CatalogStamp savedStamp(const QString &catalog)
{
    const std::shared_ptr<const modTools::SearchStore> store =
            modTools::SearchStore::mapSaved(catalog + QStringLiteral(".search"));
    return store ? store->stamp() : modTools::CatalogStamp();
}

// Puts the new title and the note of the change in one transaction on one connection, so no other
// reader can see the title changed without the note.
void changeTitle(const QString &catalog, qint32 id, const QString &title)
{
    modTools::CatalogRef conn = modTools::OpenCatalogAt(catalog);
    modTools::ExecuteSql(*conn, QStringLiteral("begin"));
    modTools::ExecuteSql(*conn, QStringLiteral("update b set t = ? where n = ?"), {title, id});
    modTools::NoteCatalogChange(conn->handle(), {id});
    modTools::ExecuteSql(*conn, QStringLiteral("commit"));
}

} // namespace

class TestCliQuick : public QObject {
    Q_OBJECT

private slots:
    void answersAsTheFullCommandLine_data();
    void answersAsTheFullCommandLine();
    void findsTheCatalogByTheSameRule_data();
    void findsTheCatalogByTheSameRule();
    void answersTextsTheCopyCannotShowFromTheEngine_data();
    void answersTextsTheCopyCannotShowFromTheEngine();
    void answersWithoutTheCopy_andRemakesIt_data();
    void answersWithoutTheCopy_andRemakesIt();
    void staleCopyIsBroughtUpToDateFirst();
    void partsOfKilledSaves_removed_partsBeingWritten_kept();
    void cutResult_notedAsTheFullCommandLine();
    void damagedBlock_refusedWhereRead_unreadElsewhere();
    void outsideChange_isSeenBeforeTheAnswer_data();
    void outsideChange_isSeenBeforeTheAnswer();
};

void TestCliQuick::answersAsTheFullCommandLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("rows");
    QTest::newRow("everything") << QStringList{} << 7;
    QTest::newRow("author, any case") << QStringList{"--author", str("*достоев*")} << 2;
    QTest::newRow("author, exact") << QStringList{"--author", str("толстой лев")} << 1;
    QTest::newRow("option=value") << QStringList{str("--title=*ER*")} << 2;
    QTest::newRow("one character") << QStringList{"--title", str("_есы")} << 1;
    QTest::newRow("spaces and % dropped") << QStringList{"--title", str("  %Бесы% ")} << 1;
    QTest::newRow("four-byte letters") << QStringList{"--title", str("𐐨𐐀*")} << 1;
    QTest::newRow("Greek capitals") << QStringList{"--title", str("*ΣΊΣΥΦΟΣ")} << 1;
    QTest::newRow("empty series matches *") << QStringList{"--series", "*"} << 5;
    QTest::newRow("empty pattern: no condition") << QStringList{"--author="} << 7;
    QTest::newRow("since, Russian form") << QStringList{"--since", "01.06.2026"} << 2;
    QTest::newRow("since, ISO form, with author")
            << QStringList{"--since", "2026-05-31", "--author", str("*о*")} << 2;
    QTest::newRow("since far ahead") << QStringList{"--since", "31.12.9999"} << 0;
    QTest::newRow("nothing found") << QStringList{"--series", str("*щъы*")} << 0;
    QTest::newRow("final sigma folds as sigma") << QStringList{"--title", str("*ςίσυφος")} << 1;
    QTest::newRow("ye is not yo") << QStringList{"--author", str("*федор*")} << 0;
    QTest::newRow("--yo-as-ye") << QStringList{"--author", str("*федор*"), "--yo-as-ye"} << 1;
    QTest::newRow("--yo-as-ye, capitals, one character")
            << QStringList{"--yo-as-ye", "--author", str("*Ф_ДОР*")} << 1;
    QTest::newRow("--json, every kind of value") << QStringList{"--json"} << 7;
    QTest::newRow("--json with a pattern") << QStringList{"--json", "--author", str("*о*")} << 4;
}

void TestCliQuick::answersAsTheFullCommandLine()
{
    QFETCH(QStringList, args);
    QFETCH(int, rows);
    TestEnv env;
    const QString catalog = env.dir() + str("/my каталог #1.mdb");
    const QString booksDir = env.dir() + QStringLiteral("/my books");
    makeLibrary(catalog, booksDir);
    const QStringList all = QStringList{"search", "--catalog", catalog, "--books", booksDir} + args;

    answeredAlikeWithoutTheModule(catalog, all, rows, env.dir());
}

void TestCliQuick::findsTheCatalogByTheSameRule_data()
{
    QTest::addColumn<QString>("layout");
    QTest::newRow("beside the executable") << "portable";
    QTest::newRow("--data, relative") << "data-relative";
    QTest::newRow("--data, with dots and slashes") << "data-unclean";
    QTest::newRow("installed, XDG_DATA_HOME") << "installed-xdg";
    QTest::newRow("installed, HOME") << "installed-home";
}

void TestCliQuick::findsTheCatalogByTheSameRule()
{
    QFETCH(QString, layout);
    TestEnv env;
    const QString root = env.dir();
    // The program sits in app/bin in every layout; what changes is the folder where the catalog is
    // expected and how the program is told of it. With no option and no marker that is the
    // program's own folder.
    QString program = loneCopy(root + QStringLiteral("/app/bin"));
    QString dataDir = root + QStringLiteral("/app/bin");
    QStringList args{"search", "--title", "*"};
    QStringList vars;
    if (layout == QLatin1String("data-relative")) {
        dataDir = root + QStringLiteral("/lib data");
        args << "--data"
             << "lib data";
    } else if (layout == QLatin1String("data-unclean")) {
        // Once the double slash, "." and ".." are resolved, the path given is the same folder as
        // dataDir.
        dataDir = root + QStringLiteral("/lib");
        args << "--data" << root + QStringLiteral("//app/./../lib/");
    } else if (layout.startsWith(QLatin1String("installed"))) {
        // The .desktop file under ../share/applications, seen from the program's folder, is what
        // makes the copy count as installed. Its presence is enough, so it stays empty.
        QVERIFY(QDir().mkpath(root + QStringLiteral("/app/share/applications")));
        QFile marker(root + QStringLiteral("/app/share/applications/org.example.doradozuduzo.desktop"));
        QVERIFY(marker.open(QIODevice::WriteOnly));
        if (layout == QLatin1String("installed-xdg")) {
            dataDir = root + QStringLiteral("/xdg/DoradoZuduzoApp");
            vars << "XDG_DATA_HOME=" + root + QStringLiteral("/xdg");
        } else {
            dataDir = root + QStringLiteral("/home/.local/share/DoradoZuduzoApp");
            // XDG_DATA_HOME is emptied so that a value from the tester's own session cannot win
            // over HOME. The catalog is then expected under .local/share.
            vars << "XDG_DATA_HOME="
                 << "HOME=" + root + QStringLiteral("/home");
        }
    }
    QVERIFY(QDir().mkpath(dataDir));
    const QString catalog = dataDir + QStringLiteral("/tolvar.mdb");
    makeLibrary(catalog, dataDir + QStringLiteral("/BOOKS"));
    // Given the paths outright, this run makes the saved copy and the reference output. The lone
    // copy must then reach the same catalog without being given its path.
    const ProgramRun full = runCli(
            QStringLiteral(DZ_CLI),
            {"search", "--catalog", catalog, "--books", dataDir + QStringLiteral("/BOOKS"), "--title", "*"});
    QCOMPARE(full.exitCode, 0);
    QCOMPARE(int(full.out.count('\n')), 7);

    // The working folder is root, because the relative "lib data" is resolved against it.
    const ProgramRun quick = runCli(program, args, root, vars);
    QCOMPARE(quick.err, QByteArray());
    QCOMPARE(quick.exitCode, 0);
    QCOMPARE(quick.out, full.out);
}

void TestCliQuick::answersTextsTheCopyCannotShowFromTheEngine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("rows");
    QTest::newRow("a title-case letter") << QStringList{"--author", str("ǅ*")} << 1;
    QTest::newRow("final sigma") << QStringList{"--title", str("*σ")} << 2;
    QTest::newRow("capitals past the 255th letter") << QStringList{"--title", str("*x*")} << 1;
    QTest::newRow("with every other book") << QStringList{} << 10;
    QTest::newRow("--json") << QStringList{"--json"} << 10;
}

// Books whose texts the saved copy cannot give back as stored: the search reads their texts from
// the catalog, with the copy as without it.
void TestCliQuick::answersTextsTheCopyCannotShowFromTheEngine()
{
    QFETCH(QStringList, args);
    QFETCH(int, rows);
    TestEnv env;
    const QString catalog = env.dir() + QStringLiteral("/tolvar.mdb");
    makeLibrary(catalog, env.booksDir());
    QVERIFY(insertBooks(
            catalog,
            {{8, str("ǅemal"), str("Zz"), QVariant(), 0, 1, 1},
             {9, str("Καζαντζάκης"), str("Ο Χριστός ξανασταυρώνεται ς"), str("Σειρά"), 2, 3, 4},
             {10, QVariant(), QString(260, QLatin1Char('a')) + str("X Ё"), QVariant(), 0, 9, 9}}));
    const QStringList all = QStringList{"search", "--catalog", catalog, "--books", env.booksDir()} + args;
    answeredAlikeWithoutTheModule(catalog, all, rows, env.dir());
}

void TestCliQuick::answersWithoutTheCopy_andRemakesIt_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("args");
    const QStringList some{"--author", str("*о*")}; // not the book the copy cannot show
    QTest::newRow("no saved copy") << "remove" << some;
    QTest::newRow("a copy cut short") << "truncate" << some;
    QTest::newRow("a copy of another program") << "magic" << some;
    QTest::newRow("a copy of another catalog") << "other" << some;
    // Damage where a search reads: IDs, texts, offsets, the end.
    QTest::newRow("4 bytes changed a tenth in") << "flip:0.1:4" << some;
    QTest::newRow("8 bytes changed a third in") << "flip:0.33:8" << some;
    QTest::newRow("8 bytes changed half way") << "flip:0.5:8" << some;
    QTest::newRow("8 bytes changed at the end") << "flip:1:8" << some;
    QTest::newRow("a text the catalog holds as bytes") << "" << QStringList{"--author", str("ǅ*")};
    // Each with a search the copy could answer on its own.
    QTest::newRow("help") << "" << some + QStringList{"--help"};
    QTest::newRow("a value missing") << "" << some + QStringList{"--title"};
    QTest::newRow("an option twice") << "" << QStringList{"--author", "x"} + some;
    QTest::newRow("a date of another form") << "" << some + QStringList{"--since", "1.6.2026"};
    QTest::newRow("a day that does not exist") << "" << some + QStringList{"--since", "2026-02-29"};
    QTest::newRow("an empty date") << "" << some + QStringList{"--since="};
    QTest::newRow("a word") << "" << some + QStringList{"x"};
    QTest::newRow("a flag with a value") << "" << some + QStringList{"--json=1"};
    QTest::newRow("a flag twice") << "" << some + QStringList{"--json", "--json"};
}

// The executable alone answers as it did with the copy whole (rows, messages, status), and a
// search leaves a copy that answers the next one.
void TestCliQuick::answersWithoutTheCopy_andRemakesIt()
{
    QFETCH(QString, change);
    QFETCH(QStringList, args);
    TestEnv env;
    const QString catalog = env.dir() + QStringLiteral("/tolvar.mdb");
    const QString saved = catalog + QStringLiteral(".search");
    makeLibrary(catalog, env.booksDir());
    // Bytes, not text: shown as the engine's text.
    QVERIFY(changeAsAnotherProgram(catalog,
                                   str("insert into b (n, a, t, p, d, z)"
                                       " values (8, cast('ǅemal' as blob), 'Zz', 0, 1, 1)")));
    const QStringList where{"search", "--catalog", catalog, "--books", env.booksDir()};
    QCOMPARE(runCli(QStringLiteral(DZ_CLI), where + QStringList{"--title", "zz"}).exitCode, 0);
    QVERIFY(QFile::exists(saved));
    const QStringList all = where + args;
    const ProgramRun reference = runCli(QStringLiteral(DZ_CLI), all);
    QVERIFY(!reference.out.isEmpty() || !reference.err.isEmpty());

    QFile file(saved);
    if (change == QLatin1String("remove")) {
        QVERIFY(file.remove());
    } else if (change == QLatin1String("truncate")) {
        QVERIFY(file.resize(file.size() - 8));
    } else if (change == QLatin1String("magic")) {
        QVERIFY(file.open(QIODevice::ReadWrite));
        file.write("XX");
        file.close();
    } else if (change.startsWith(QLatin1String("flip:"))) {
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray bytes = file.readAll();
        const int count = change.section(QLatin1Char(':'), 2).toInt();
        const int at = qMin(int(bytes.size() * change.section(QLatin1Char(':'), 1, 1).toDouble()),
                            int(bytes.size()) - count);
        for (int i = at; i < at + count; ++i)
            bytes[i] = char(~bytes[i]);
        QVERIFY(file.seek(0) && file.write(bytes) == bytes.size());
        file.close();
    } else if (change == QLatin1String("other")) {
        const QString other = env.dir() + QStringLiteral("/other.mdb");
        QVERIFY(makeCatalog(other, books()));
        QVERIFY(runCli(QStringLiteral(DZ_CLI), {"search", "--catalog", other}).exitCode == 0);
        QVERIFY(file.remove());
        QVERIFY(QFile::copy(other + QStringLiteral(".search"), saved));
    }
    const auto savedBytes = [&saved] {
        QFile f(saved);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = savedBytes();

    const QString lone = loneCopy(env.dir() + QStringLiteral("/lone"));
    for (int run = 1; run <= 2; ++run) {
        const ProgramRun r = runCli(lone, all);
        QCOMPARE(r.exitCode, reference.exitCode);
        QCOMPARE(r.out, reference.out);
        QCOMPARE(r.err, reference.err);
    }
    // A search remade the copy; help and a wrong command line leave it as it is.
    if (reference.exitCode == 0 && !args.contains(QStringLiteral("--help"))) {
        QVERIFY(!savedBytes().isEmpty());
        if (!change.isEmpty())
            QVERIFY(savedBytes() != before);
    } else {
        QCOMPARE(savedBytes(), before);
    }
}

// A change noted after the copy was saved: the first search shows it, reading only the changed
// book, and saves the copy at the new generation.
void TestCliQuick::staleCopyIsBroughtUpToDateFirst()
{
    TestEnv env;
    const QString catalog = env.dir() + QStringLiteral("/tolvar.mdb");
    makeLibrary(catalog, env.booksDir());
    const QStringList args{"search",       "--catalog", catalog,     "--books",
                           env.booksDir(), "--title",   str("Идиот")};
    QCOMPARE(runCli(QStringLiteral(DZ_CLI), args).out, QByteArray());
    const modTools::CatalogStamp stale = savedStamp(catalog);
    changeTitle(catalog, 2, str("Идиот"));
    const QString lone = loneCopy(env.dir() + QStringLiteral("/lone"));

    const QByteArray row = str("2\tДОСТОЕВСКИЙ Ф.\tИдиот\tСобрание сочинений\t07\t1\t510\n").toUtf8();
    const ProgramRun first = runCli(lone, args);
    QCOMPARE(first.exitCode, 0);
    QCOMPARE(first.out, row);
    // Saved anew at the catalog's generation, so the next search answers from it.
    modTools::CatalogRef conn = modTools::OpenCatalogAt(catalog);
    const modTools::CatalogStamp now = modTools::ReadCatalogStamp(conn->handle());
    conn.reset();
    QVERIFY(now != stale);
    QVERIFY(savedStamp(catalog) == now);
    const ProgramRun again = runCli(lone, args);
    QCOMPARE(again.exitCode, 0);
    QCOMPARE(again.out, row);
}

// More books than a search shows: the same rows, and the same note on stderr.
void TestCliQuick::cutResult_notedAsTheFullCommandLine()
{
    TestEnv env;
    const QString catalog = env.dir() + QStringLiteral("/tolvar.mdb");
    QVector<FixtureBook> many;
    for (int i = 1; i <= 4100; ++i)
        many.append({i, i % 2 ? str("Фёдоров") : str("Федоров"), str("Книга"), QVariant(), 0, i, i});
    QVERIFY(makeCatalog(catalog, many));
    const QString lone = loneCopy(env.dir() + QStringLiteral("/lone"));
    for (const QStringList &args :
         {QStringList{}, QStringList{"--json", "--author", str("ФЕДОРОВ"), "--yo-as-ye"}}) {
        const QStringList all = QStringList{"search", "--catalog", catalog, "--books", env.booksDir()} + args;
        const ProgramRun full = runCli(QStringLiteral(DZ_CLI), all);
        QCOMPARE(full.exitCode, 0);
        QCOMPARE(int(full.out.count('\n')), 4096);
        QCOMPARE(full.err, str("Найдено больше 4096 книг, показаны первые 4096\n").toUtf8());
        const ProgramRun quick = runCli(lone, all);
        QCOMPARE(quick.exitCode, 0);
        QCOMPARE(quick.out, full.out);
        QCOMPARE(quick.err, full.err);
    }
}

// A search checks the blocks of the copy it reads, and only those: damage to one title far in
// leaves a search of the first books its answer from the copy as it is, while a search that
// reads that title finds the damage before it prints anything and answers from a store made
// afresh, which it saves.
void TestCliQuick::damagedBlock_refusedWhereRead_unreadElsewhere()
{
    TestEnv env;
    const QString catalog = env.dir() + QStringLiteral("/tolvar.mdb");
    const QString saved = catalog + QStringLiteral(".search");
    QVector<FixtureBook> many;
    for (int i = 1; i <= 30000; ++i)
        many.append({i, str("Автор %1").arg(i), str("Книга %1").arg(i), QVariant(), 0, i, i});
    QVERIFY(makeCatalog(catalog, many));
    const QStringList where{"search", "--catalog", catalog, "--books", env.booksDir()};
    const QStringList first = where + QStringList{"--author", "*"};
    const QStringList far = where + QStringList{"--title", str("книга 28000")};
    const ProgramRun firstBefore = runCli(QStringLiteral(DZ_CLI), first);
    const ProgramRun farBefore = runCli(QStringLiteral(DZ_CLI), far);
    QCOMPARE(int(firstBefore.out.count('\n')), 4096);
    QCOMPARE(farBefore.out, QByteArray("28000\tАвтор 28000\tКнига 28000\t\t\t0\t28000\n"));

    const auto savedBytes = [&saved] {
        QFile f(saved);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // The title searched for as the copy holds it (five letters of one byte each), made another.
    QByteArray bytes = savedBytes();
    const QByteArray title = QByteArray("\xff") + "KNIDA 28000" + "\xff";
    const qsizetype at = bytes.indexOf(title);
    QVERIFY(at > bytes.size() / 2);
    QCOMPARE(bytes.indexOf(title, at + 1), qsizetype(-1));
    bytes[at + 11] = '1';
    {
        QFile f(saved);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size());
    }

    const QString lone = loneCopy(env.dir() + QStringLiteral("/lone"));
    const ProgramRun firstAfter = runCli(lone, first);
    QCOMPARE(firstAfter.exitCode, 0);
    QCOMPARE(firstAfter.out, firstBefore.out);
    QCOMPARE(firstAfter.err, firstBefore.err);
    QCOMPARE(savedBytes(), bytes); // answered from the copy: not made anew

    const ProgramRun farAfter = runCli(lone, far);
    QCOMPARE(farAfter.exitCode, 0);
    QCOMPARE(farAfter.out, farBefore.out); // not nothing
    QVERIFY(savedBytes() != bytes);
    QCOMPARE(runCli(lone, far).out, farBefore.out);
}

void TestCliQuick::outsideChange_isSeenBeforeTheAnswer_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("throughACopy");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("found"); // "ID title" of each row, after the change

    QTest::newRow("insert") << "insert into b (n, a, t, d) values (20, 'Чехов', 'Идиот', 1)" << false
                            << "Идиот" << QStringList{"20 Идиот"};
    QTest::newRow("update") << "update b set t = 'Идиот' where n = 2" << false << "Идиот"
                            << QStringList{"2 Идиот"};
    QTest::newRow("update, the old title")
            << "update b set t = 'Идиот' where n = 2" << false << "Бесы" << QStringList{};
    QTest::newRow("delete") << "delete from b where n = 2" << false << "Бесы" << QStringList{};
    QTest::newRow("insert or replace") << "insert or replace into b (n, a, t, d) values (2, 'Д.', 'Идиот', 5)"
                                       << false << "Идиот" << QStringList{"2 Идиот"};
    QTest::newRow("a changed copy put in place, same size and time")
            << "update b set t = 'Идиот' where n = 2" << true << "Идиот" << QStringList{"2 Идиот"};
    QTest::newRow("vacuum") << "vacuum" << false << "Бесы" << QStringList{"2 Бесы"};
    QTest::newRow("delete, then vacuum")
            << "delete from b where n = 2; vacuum" << false << "Бесы" << QStringList{};
    QTest::newRow("its triggers dropped, then an update")
            << "drop trigger b_noted_update; update b set t = 'Идиот' where n = 2" << false << "Идиот"
            << QStringList{"2 Идиот"};
}

// Another program changes the catalog after the copy was saved: no search answers from the
// copy as it was, neither the first after the change nor the next.
void TestCliQuick::outsideChange_isSeenBeforeTheAnswer()
{
    QFETCH(QString, sql);
    QFETCH(bool, throughACopy);
    QFETCH(QString, title);
    QFETCH(QStringList, found);
    TestEnv env;
    const QString catalog = env.dir() + QStringLiteral("/tolvar.mdb");
    makeLibrary(catalog, env.booksDir());
    const QStringList args{"search", "--catalog", catalog, "--books", env.booksDir(), "--title", title};
    QCOMPARE(runCli(QStringLiteral(DZ_CLI), args).exitCode, 0);
    QVERIFY(QFile::exists(catalog + QStringLiteral(".search")));
    QString error;
    QVERIFY2(changeAsAnotherProgram(catalog, sql, throughACopy, &error), qPrintable(error));

    const auto rowsOf = [](const QByteArray &out) {
        QStringList rows;
        for (const QByteArray &line : out.split('\n'))
            if (!line.isEmpty())
                rows << QString::fromUtf8(line.split('\t').at(0) + ' ' + line.split('\t').at(2));
        return rows;
    };
    const QString lone = loneCopy(env.dir() + QStringLiteral("/lone"));
    const ProgramRun quickFirst = runCli(lone, args);
    const ProgramRun full = runCli(QStringLiteral(DZ_CLI), args);
    const ProgramRun quick = runCli(lone, args);
    QCOMPARE(full.exitCode, 0);
    QCOMPARE(rowsOf(full.out), found);
    QCOMPARE(quickFirst.exitCode, 0);
    QCOMPARE(quickFirst.out, full.out);
    QCOMPARE(quick.exitCode, 0);
    QCOMPARE(quick.out, full.out);
}

// A copy killed while saving leaves its part (as large as the store); the next save removes it,
// never the part that a running process still writes (it holds the part's lock), nor a file of
// another name.
void TestCliQuick::partsOfKilledSaves_removed_partsBeingWritten_kept()
{
    TestEnv env;
    const QString catalog = env.dir() + QStringLiteral("/tolvar.mdb");
    makeLibrary(catalog, env.booksDir());
    const QString part = catalog + QStringLiteral(".search.");
    const QStringList planted{part + QStringLiteral("17.part"), part + QStringLiteral("held.part"),
                              catalog + QStringLiteral(".search.part"), catalog + QStringLiteral(".1.part")};
    for (const QString &name : planted) {
        QFile f(name);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("half a store") > 0);
    }
    // The writer's lock, taken by another process: it answers once it holds it.
    QProcess writer;
    writer.start(QStringLiteral("flock"),
                 {planted[1], QStringLiteral("-c"), QStringLiteral("echo held; cat")});
    QVERIFY(writer.waitForStarted());
    QVERIFY(writer.waitForReadyRead(60000));
    QCOMPARE(writer.readAllStandardOutput(), QByteArray("held\n"));

    const ProgramRun r = runCli(QStringLiteral(DZ_CLI), {"search", "--catalog", catalog});
    QCOMPARE(r.err, QByteArray());
    QCOMPARE(r.exitCode, 0);
    QVERIFY(QFile::exists(catalog + QStringLiteral(".search")));
    QVERIFY(!QFile::exists(planted[0]));
    for (int i = 1; i < planted.size(); ++i)
        QVERIFY2(QFile::exists(planted[i]), qPrintable(planted[i]));
    writer.closeWriteChannel();
    QVERIFY(writer.waitForFinished(60000));
    const QStringList parts = QDir(env.dir()).entryList({QStringLiteral("tolvar.mdb.search.*.part")});
    QCOMPARE(parts, QStringList{QStringLiteral("tolvar.mdb.search.held.part")});
}

QTEST_GUILESS_MAIN(TestCliQuick)
#include "tst_cliquick.moc"
