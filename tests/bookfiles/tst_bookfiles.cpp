/*
 * Checks how book files are named, how they are found again by ID, and when their folder is
 * created. The naming tests compare SafeFileName and BookFileName with tables of expected names.
 * The search tests put files, folders or links into the books folder of a TestEnv and look up IDs
 * with FindBookFile, mostly also with a scanned BookFileIndex, which must give the same answer. A
 * function ending in _data fills the table whose rows the test of the same name runs through one
 * by one.
 */
#include "bookfiles/bookfiles.h"
#include "testenv.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

using namespace modTools;

namespace {

bool touch(const QString &path)
{
    // Opening for writing creates the file empty; the destructor closes it. Only names matter to
    // these tests, not contents.
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

} // namespace

// QTest runs the private slots as tests; a slot ending in _data is called only to supply rows for
// its partner.
class TestBookFiles : public QObject {
    Q_OBJECT

private slots:
    void safeFileName_data();
    void safeFileName();
    void bookFileName_data();
    void bookFileName();
    void bookFileName_tooLong_cutKeepingTheEnding_data();
    void bookFileName_tooLong_cutKeepingTheEnding();

    void findBookFile_data();
    void findBookFile();
    void findBookFile_links();
    void findBookFile_twoFilesOfOneBook_firstListedWins();
    void findBookFile_missingFolder_emptyAndNothingCreated();

    void getBooksDir_createsOnlyWhenAsked();
    void getBooksDir_fileOfThatNameCountsAsPresent();
};

void TestBookFiles::safeFileName_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("safe");
    // One double quote becomes two apostrophes, so a safe name can be longer than the name given.
    QTest::newRow("double quote") << "say \"hi\""
                                  << "say ''hi''";
    QTest::newRow("plus") << "A+B"
                          << "A&B";
    QTest::newRow("colon") << "a:b"
                           << "a-b";
    // Seven characters in, seven underscores out: each is replaced singly, and runs are not
    // merged.
    QTest::newRow("the rest become underscores") << "|?/\\*><"
                                                 << "_______";
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // and "c" is one. The characters 0, 0x7f and 0x85 are appended separately and give the three
    // underscores before "f".
    QTest::newRow("control characters become underscores") << QStringLiteral("a\tb\x01"
                                                                             "c\nd\x1b[0me")
                    + QChar(0) + QChar(0x7f) + QChar(0x85)
                    + QStringLiteral("f") << QStringLiteral("a_b_c_d_[0me___f");
    QTest::newRow("other characters pass") << QStringLiteral("[c]'%.txt") << QStringLiteral("[c]'%.txt");
    // As whole names "." and ".." mean the folder itself and its parent, so their dots are
    // replaced. Three dots have no such meaning and pass.
    QTest::newRow("dot dot is no folder") << ".."
                                          << "__";
    QTest::newRow("dot is no folder") << "."
                                      << "_";
    QTest::newRow("three dots are a name") << "..."
                                           << "...";
}

void TestBookFiles::safeFileName()
{
    QFETCH(QString, name);
    QFETCH(QString, safe);
    QCOMPARE(SafeFileName(name), safe);
}

void TestBookFiles::bookFileName_data()
{
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name");
    // The author is trimmed to "Doe: J." and its colon becomes "-"; the question mark of the title
    // becomes "_". Then " - " joins the two and ".[42].txt" is added.
    QTest::newRow("example") << 42 << " Doe: J. "
                             << "What? Now"
                             << "Doe- J. - What_ Now.[42].txt";
    QTest::newRow("plus and quotes") << 8 << "\"Q\""
                                     << "A+B"
                                     << "''Q'' - A&B.[8].txt";
    // The spaces around the dash stay even with nothing beside them: author and title are trimmed,
    // not the joined name.
    QTest::newRow("empty author and title") << 7 << ""
                                            << ""
                                            << " - .[7].txt";
    // The no-break space U+00A0 must survive, although QString::trimmed() would remove it along
    // with the plain spaces.
    QTest::newRow("only spaces are trimmed") << 9 << " Tab\u00a0 "
                                             << " Title "
                                             << "Tab\u00a0 - Title.[9].txt";
    QTest::newRow("line break and escape") << 5 << "A\nB"
                                           << "\x1b[31mC"
                                           << "A_B - _[31mC.[5].txt";
    // The largest qint32 gives the longest ending a positive ID can have, and letters beyond ASCII
    // pass unchanged.
    QTest::newRow("cyrillic") << 2147483647 << QString::fromUtf8("Гоголь Н.") << QString::fromUtf8("Вий")
                              << QString::fromUtf8("Гоголь Н. - Вий.[2147483647].txt");
}

void TestBookFiles::bookFileName()
{
    QFETCH(int, id);
    QFETCH(QString, author);
    QFETCH(QString, title);
    QFETCH(QString, name);
    QCOMPARE(BookFileName(id, author, title), name);
}

// A name longer than the file system holds is cut, whole characters at a time, to 255 bytes;
// the ending stays, so the file is stored and found by its ID.
void TestBookFiles::bookFileName_tooLong_cutKeepingTheEnding_data()
{
    QTest::addColumn<QString>("author");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("expected");
    const QString ya = QString::fromUtf8("я");            // two bytes
    const QString face = QString::fromUtf8("\U0001F600"); // four bytes, two UTF-16 units
    // The name is cut from its end: here the author alone fills it, " - T" goes.
    QTest::newRow("ASCII") << QString(300, QLatin1Char('a')) << 17
                           << QString(255 - 9, QLatin1Char('a')) + ".[17].txt";
    // 255 - ".[2147483647].txt" (17) = 238 bytes: 119 letters; never half a character.
    QTest::newRow("two-byte letters")
            << ya.repeated(200) << 2147483647 << ya.repeated(119) + ".[2147483647].txt";
    // The ending ".[1].txt" takes 8 bytes and leaves 247. 61 characters fill 244 of them; the 3
    // bytes left cannot hold another, so the name stops at 252 bytes.
    QTest::newRow("four-byte characters") << face.repeated(100) << 1 << face.repeated(61) + ".[1].txt";
}

void TestBookFiles::bookFileName_tooLong_cutKeepingTheEnding()
{
    QFETCH(QString, author);
    QFETCH(int, id);
    QFETCH(QString, expected);
    // The short title shows that the cut takes the end of the joined name: no expected value has
    // any of " - T" left.
    const QString name = BookFileName(id, author, QStringLiteral("T"));
    QCOMPARE(name, expected);
    // Measured on the encoded name, since the limit is in bytes and not in UTF-16 units.
    QVERIFY(QFile::encodeName(name).size() <= MaxFileNameBytes);

    TestEnv env;
    QVERIFY(QDir().mkpath(env.booksDir()));
    QVERIFY(touch(env.booksDir() + QLatin1Char('/') + name));
    // The cut name must work on a real file system and still lead back from the ID to the file.
    QCOMPARE(FindBookFile(id), name);
}

void TestBookFiles::findBookFile_data()
{
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("folders");
    QTest::addColumn<QString>("found");
    QTest::newRow("plain") << QStringList{"X - Y.[5].txt"} << QStringList{} << "X - Y.[5].txt";
    QTest::newRow("ending in upper case") << QStringList{"x.[5].TXT"} << QStringList{} << "x.[5].TXT";
    // The lookup is for ID 5 in every row. The bracket has to stand right before the digit, so 15
    // does not count.
    QTest::newRow("other id ending in the digit") << QStringList{"X.[15].txt"} << QStringList{} << "";
    // The ID must be written as BookFileName writes it, without leading zeros.
    QTest::newRow("leading zero") << QStringList{"X.[05].txt"} << QStringList{} << "";
    QTest::newRow("more after the ending") << QStringList{"X.[5].txt.bak"} << QStringList{} << "";
    // Read as a wildcard pattern, "*.[5].txt" would match "X.5.txt", because [5] there means the
    // single character 5.
    QTest::newRow("brackets are no character class")
            << QStringList{"X.5.txt", "X5.txt"} << QStringList{} << "";
    QTest::newRow("no dot before the bracket") << QStringList{"X[5].txt"} << QStringList{} << "";
    QTest::newRow("a folder is no book") << QStringList{} << QStringList{"Z.[5].txt"} << "";
    // The folder comes first by name, so a search that stopped at the first matching entry without
    // checking its kind could miss the book.
    QTest::newRow("folder beside the file")
            << QStringList{"b.[5].txt"} << QStringList{"a.[5].txt"} << "b.[5].txt";
    // A leading dot hides a file on Unix, and a listing without hidden entries would leave it out.
    QTest::newRow("hidden file") << QStringList{".[5].txt"} << QStringList{} << ".[5].txt";
    // This is the form BookFileName gives a book with neither author nor title.
    QTest::newRow("nothing before the ending but a space")
            << QStringList{" - .[5].txt"} << QStringList{} << " - .[5].txt";
    // Only the brackets at the very end hold the ID; a title may contain some that look the same.
    QTest::newRow("earlier brackets in the name")
            << QStringList{"A.[6].[5].txt"} << QStringList{} << "A.[6].[5].txt";
    QTest::newRow("temporary file") << QStringList{"doradozuduzo0123456789ABCDEF0123456789ABCDEF.tmp"}
                                    << QStringList{} << "";
}

void TestBookFiles::findBookFile()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, folders);
    QFETCH(QString, found);
    TestEnv env;
    QVERIFY(QDir().mkpath(env.booksDir()));
    for (const QString &f : files)
        QVERIFY(touch(env.booksDir() + QLatin1Char('/') + f));
    for (const QString &d : folders)
        QVERIFY(QDir().mkpath(env.booksDir() + QLatin1Char('/') + d));
    // Done after touch(), which needs to open the file for writing.
    if (!found.isEmpty()) // read-only files count as well
        QVERIFY(QFile::setPermissions(env.booksDir() + QLatin1Char('/') + found, QFileDevice::ReadOwner));

    QCOMPARE(FindBookFile(5), found);
    // The index has to agree with the single lookup, also where nothing is found.
    QCOMPARE(BookFileIndex::scan().find(5), found);
}

void TestBookFiles::findBookFile_links()
{
    TestEnv env;
    QVERIFY(QDir().mkpath(env.booksDir()));
    QVERIFY(QDir().mkpath(env.dir() + QStringLiteral("/elsewhere")));
    QVERIFY(touch(env.dir() + QStringLiteral("/real.txt")));
    // A link counts as what it points to; one that points nowhere is no folder either.
    QVERIFY(QFile::link(env.dir() + QStringLiteral("/elsewhere"),
                        env.booksDir() + QStringLiteral("/F.[1].txt")));
    QVERIFY(QFile::link(env.dir() + QStringLiteral("/real.txt"),
                        env.booksDir() + QStringLiteral("/R.[2].txt")));
    // gone.txt is never created, so this link is dangling; its name is still expected as the
    // result for ID 3.
    QVERIFY(QFile::link(env.dir() + QStringLiteral("/gone.txt"),
                        env.booksDir() + QStringLiteral("/G.[3].txt")));
    const BookFileIndex index = BookFileIndex::scan();
    // ID 1 links to a folder and so gives nothing, like a real folder of that name.
    for (const auto &[id, name] : {std::pair{1, ""}, std::pair{2, "R.[2].txt"}, std::pair{3, "G.[3].txt"}}) {
        QCOMPARE(FindBookFile(id), QString::fromLatin1(name));
        QCOMPARE(index.find(id), QString::fromLatin1(name));
    }
}

void TestBookFiles::findBookFile_twoFilesOfOneBook_firstListedWins()
{
    TestEnv env;
    QVERIFY(QDir().mkpath(env.booksDir()));
    // With 40 copies, a lookup that picked by name or by any other order would hardly hit the
    // expected file by chance.
    for (int i = 0; i < 40; ++i)
        QVERIFY(touch(env.booksDir() + QStringLiteral("/copy %1.[77].txt").arg(i)));
    QVERIFY(touch(env.booksDir() + QStringLiteral("/other.[78].txt")));
    // Unsorted keeps the order in which the directory hands out its entries, and that order
    // decides which copy wins. The expected name is therefore read from the folder and not written
    // into the test.
    const QStringList listing =
            QDir(env.booksDir()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    QString first;
    for (const QString &name : listing)
        if (name.endsWith(QLatin1String(".[77].txt"))) {
            first = name;
            break;
        }
    QCOMPARE(FindBookFile(77), first);
    const BookFileIndex index = BookFileIndex::scan();
    QCOMPARE(index.find(77), first);
    QCOMPARE(index.find(78), QStringLiteral("other.[78].txt"));
    // An ID without a file gives an empty string.
    QCOMPARE(index.find(79), QString());
}

void TestBookFiles::findBookFile_missingFolder_emptyAndNothingCreated()
{
    TestEnv env;
    QCOMPARE(FindBookFile(5), QString());
    QCOMPARE(BookFileIndex::scan().find(5), QString());
    // Looking for a book must leave the disk as it was, even when the folder does not exist yet.
    QVERIFY(!QFileInfo::exists(env.booksDir()));
}

void TestBookFiles::getBooksDir_createsOnlyWhenAsked()
{
    TestEnv env;
    // With false only the path comes back, and the next check shows that no folder was made.
    // BooksDirPath gives the same path but creates the folder.
    QCOMPARE(GetBooksDir(false), env.booksDir());
    QVERIFY(!QFileInfo::exists(env.booksDir()));
    QCOMPARE(BooksDirPath(), env.booksDir());
    QVERIFY(QFileInfo(env.booksDir()).isDir());
    QVERIFY(touch(env.booksDir() + QStringLiteral("/keep.[1].txt")));
    // Asking again for a folder that exists must keep the files in it.
    QCOMPARE(GetBooksDir(true), env.booksDir());
    QVERIFY(QFileInfo::exists(env.booksDir() + QStringLiteral("/keep.[1].txt")));
}

void TestBookFiles::getBooksDir_fileOfThatNameCountsAsPresent()
{
    TestEnv env;
    // Puts a plain file where the folder would be. GetBooksDir(true) must return the path and
    // neither replace the file nor fail, and a search there finds no book.
    QVERIFY(touch(env.booksDir()));
    QCOMPARE(GetBooksDir(true), env.booksDir());
    QVERIFY(QFileInfo(env.booksDir()).isFile());
    QCOMPARE(FindBookFile(1), QString());
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc include below is
// required because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBookFiles)
#include "tst_bookfiles.moc"
