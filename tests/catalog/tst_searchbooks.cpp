#include "bookfiles/bookfiles.h"
#include "catalog/catalog.h"
#include "catalog/catalogchanges.h"
#include "catalogfixture.h"
#include "platform/apperror.h"
#include "searchstore/savedstore.h"
#include "searchstore/searchbooks.h"
#include "searchstore/searchstore.h"
#include "searchstore/searchstorekeeper.h"
#include "searchstore/storeview.h"
#include "searchstore/testhooks.h"
#include "testenv.h"
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QTest>
#include <cstring>
#include <numeric>
#include <sqlite3.h>

using namespace modTools;
using IdSet = QSet<qint32>;
using IdList = std::vector<qint32>;
// Lets IdSet travel in a QVariant, which the "expected" column and its QFETCH need. The macro has
// to stand outside any namespace.
Q_DECLARE_METATYPE(IdSet)

namespace {

// The fixed head of a search statement, which buildStatement compares character by character,
// trailing space included. Column 4 makes p a text of at least two digits, so 0 gives '', 7 gives
// '07' and 12 gives '12'. Column 5 is FALSE in the SQL and tells in the finished rows whether the
// book's file is on disk.
const QString Select =
        QStringLiteral("select n,a,t,s,iif(0=p,'', iif(p>9,''||p, '0'||p )), FALSE, z from b ");

// Russian and Georgian literals must come through here or be QStringLiteral: QLatin1String would
// take each of their UTF-8 bytes for a letter.
QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Gathers column 0, the ID. A search that found nothing gives no rows object at all, and that
// becomes an empty set here. Order and repeats are lost, so use idList where they matter.
IdSet ids(const std::optional<CatalogRows> &rows)
{
    IdSet out;
    if (rows)
        for (int r = 0; r < rows->rowCount(); ++r)
            out.insert(qint32((*rows)(0, r).toLongLong()));
    return out;
}

// Like ids, but keeps the order of the rows, so that comparing two lists also checks the sorting
// by ID and would show a repeated book.
IdList idList(const std::optional<CatalogRows> &rows)
{
    IdList out;
    if (rows)
        for (int r = 0; r < rows->rowCount(); ++r)
            out.push_back(qint32((*rows)(0, r).toLongLong()));
    return out;
}

// A store read from the catalog at path, as the program's worker thread reads it.
std::shared_ptr<const SearchStore> loadStore(const QString &path)
{
    // The load runs inside one transaction, so everything it reads, rows and stamp alike, belongs
    // to one state of the catalog even if another connection writes meanwhile.
    CatalogRef ref = OpenCatalogAt(path);
    ExecuteSql(*ref, QStringLiteral("begin"));
    auto store = SearchStore::load(ref->handle());
    ExecuteSql(*ref, QStringLiteral("commit"));
    return store;
}

// The IDs of the first `limit` books the store finds, in ID order.
IdList foundIds(const SearchStore &store, const SearchQuery &query, size_t limit)
{
    IdList ids;
    for (const size_t i : store.find(query, limit))
        ids.push_back(store.view().ids[i]);
    return ids;
}

IdList storeIds(const SearchStore &store, const QString &a, const QString &t, const QString &s, qint32 since,
                bool yoAsYe = false)
{
    return foundIds(store, {a, t, s, since, yoAsYe}, 4096);
}

// Every cell of every row, as text.
QStringList cells(const std::optional<CatalogRows> &rows)
{
    QStringList out;
    if (rows)
        for (int r = 0; r < rows->rowCount(); ++r)
            for (int c = 0; c < rows->columnCount(); ++c)
                out << (*rows)(c, r).toString();
    return out;
}

// The program's own store of the catalog, made and waited for.
struct KeptStore {
    // Waiting in the constructor makes the moment certain: searches before this object is declared
    // are answered without the kept store, those after it with the store ready. Declare it after
    // the TestEnv and the filled catalog; being destroyed in reverse order, the store is then
    // stopped before the environment goes away.
    KeptStore()
    {
        StartSearchStore();
        WaitForSearchStore();
    }
    ~KeptStore() { StopSearchStore(); }
};

// Lets a store's list be compared with the sets used for SearchBooks results.
IdSet ids(const IdList &list)
{
    return IdSet(list.begin(), list.end());
}

// Makes an empty file, or empties one that exists. The folder must be there already, otherwise the
// result is false.
bool touch(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly);
}

// Books that tell the cases apart: letter case in both directions, ё, short and long patterns,
// apostrophes, a "%" in a title, nulls, and records around the date bound.
QVector<FixtureBook> mixedBooks()
{
    // The fields are n, a, t, s, p, d and z. The date d is always n * 1000, so a bound of 13000
    // falls exactly on book 13; z is 490 + 10 * n. Expected sets in several tests count on these
    // values and on there being 19 books, so a new book means going through those sets again.
    return {
            {1, str("Достоевский Фёдор Михайлович"), str("Братья Карамазовы"), {}, 0, 1000, 500},
            {2, str("ДОСТОЕВСКИЙ Ф. М."), str("Бедные люди"), str("Собрание"), 7, 2000, 510},
            {3, str("Роулинг Джоан"), str("Гарри Поттер и философский камень"), str("Гарри Поттер"), 1, 3000,
             520},
            {4, str("роулинг джоан"), str("ГАРРИ ПОТТЕР И ТАЙНАЯ КОМНАТА"), str("Гарри Поттер"), 2, 4000,
             530},
            {5, str("O'Brien Flann"), str("The Third Policeman"), {}, 12, 5000, 540},
            {6, {}, str("100"), {}, 0, 6000, 550},
            {7, str("Автор"), str("100%"), {}, 0, 7000, 560},
            {8, str("Пушкин Александр Сергеевич"), str("Ёлка"), str("Сказки"), 3, 8000, 570},
            {9, str("пушкин"), str("Штурм"), {}, 0, 9000, 580},
            {10, str("Иванов Иван"), str("Сон"), {}, 0, 10000, 590},
            {11, str("Петров"), str("Бессонница"), {}, 0, 11000, 600},
            {12, str("Smith John"), str("Draft"), str("Misc"), 10, 12000, 610},
            {13, str("Автор"), str("1000"), {}, 0, 13000, 620},
            {14, str("Ли"), str("Я"), {}, 0, 14000, 630},
            {15, str("Сидоров"), str("Крепкий сон"), {}, 0, 15000, 640},
            {16, str("  Кафка  "), str("Замок"), {}, 9, 16000, 650},
            {17, str("Quote"), str("Say \"'x\" AND t : y"), {}, 0, 17000, 660},
            {18, str("Церетели"), str("აბგდ ეზ"), {}, 0, 18000, 670},
            {19, str("İsmail Kadare"), str("Dosya"), {}, 0, 19000, 680},
    };
}

} // namespace

class TestSearchBooks : public QObject {
    Q_OBJECT

private slots:
    void preparePattern_data();
    void preparePattern();
    void buildStatement_data();
    void buildStatement();
    void search_findsRows_data();
    void search_findsRows();
    void search_columns();
    void search_rowsMadeWhenRead();
    void search_marksBooksOnDisk();
    void search_moreThanLimit_givesExactly4096();
    void search_nothingFound_givesNothing();
    void search_missingCatalog_raisesEngineError();
    void search_catalogWithoutIndex_stillSearches();
    void search_storeEqualsPlainScan();
    void search_foldsCaseAsUnicode_data();
    void search_foldsCaseAsUnicode();
    void search_yoAsYe_storeEqualsPlainScan();
    void search_tellsWhetherMoreMatch();
    void search_everyPlan_equalsPlainScan();
    void store_followsNotedChanges();
    void store_undoneChangeLeavesItAsItWas();
    void savedCopy_searchesAsTheStore();
    void savedCopy_damaged_isRefused_data();
    void savedCopy_damaged_isRefused();
    void savedCopy_anyByteChanged_isRefused();
    void savedCopy_checkedByBlock_anyByteChanged_isRefusedOrUnread();
    void savedCopy_behindTheCatalog_isBroughtUpToDate();
};

// The rows pin down the order of the steps: typed percents go first, then spaces at the ends, and
// stars become the wildcard without being caught by the removal.
void TestSearchBooks::preparePattern_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("pattern");
    QTest::newRow("star is the wildcard") << str(" Достоев* ") << str("Достоев%");
    QTest::newRow("percent is removed") << "100%"
                                        << "100";
    // With stars turned first, "a%*b" would become "a%%b" and the removal would leave "ab", losing
    // the wildcard the user typed.
    QTest::newRow("percent removed before stars turn") << "a%*b"
                                                       << "a%b";
    // Removing the percent leaves " Сон  ", which trims to "Сон". Trimmed first, the text would
    // keep the space that stood before the percent.
    QTest::newRow("percent removed before trimming") << str(" Сон % ") << str("Сон");
    QTest::newRow("only percents") << "%%"
                                   << "";
    QTest::newRow("only spaces") << "   "
                                 << "";
    QTest::newRow("inner spaces stay") << " a  b "
                                       << "a  b";
    // Only the space character is cut from the ends, so QString::trimmed, which also takes tabs,
    // would not do here.
    QTest::newRow("tabs are not trimmed") << "\tx "
                                          << "\tx";
    QTest::newRow("apostrophe stays single, it is bound") << "O'Brien"
                                                          << "O'Brien";
    // The underscore keeps its meaning in LIKE, one character of any kind; the row "underscore is
    // one character" below relies on it.
    QTest::newRow("underscore passes") << "a_b"
                                       << "a_b";
}

void TestSearchBooks::preparePattern()
{
    QFETCH(QString, typed);
    QFETCH(QString, pattern);
    QCOMPARE(PreparePattern(typed), pattern);
}

// The conditions stand in the order title, series, author, date, whatever the order of the
// arguments, and the parameters must follow the same order because each "?" is filled by position.
void TestSearchBooks::buildStatement_data()
{
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("series");
    QTest::addColumn<int>("since");
    QTest::addColumn<QString>("where");
    QTest::addColumn<QVariantList>("params");
    // The author is the first argument but the second parameter. Its pattern has lost the spaces
    // at the ends, and in both patterns the stars have become percents.
    QTest::newRow("author and title")
            << str(" Достоев* ") << str("*Поттер*") << "" << 0 << " where  (t like ?)  and  (a like ?) "
            << QVariantList{str("%Поттер%"), str("Достоев%")};
    // The date is written into the statement as a number and not bound, so the parameter list
    // stays empty.
    QTest::newRow("date only") << ""
                               << ""
                               << "" << 1043107200 << " where  (d > 1043107200) " << QVariantList{};
    QTest::newRow("nothing") << ""
                             << ""
                             << "" << 0 << "" << QVariantList{};
    // A pattern that is empty after preparation adds no condition, and neither does a date below
    // zero. With nothing left, the word "where" goes too.
    QTest::newRow("blanks and percents, negative date") << "  "
                                                        << "%"
                                                        << " % " << -5 << "" << QVariantList{};
    QTest::newRow("all four in order")
            << "a*"
            << "t"
            << "s*" << 7 << " where  (t like ?)  and  (s like ?)  and  (a like ?)  and  (d > 7) "
            << QVariantList{"t", "s%", "a%"};
    QTest::newRow("apostrophe is a bound value")
            << "O'Brien"
            << ""
            << "" << 0 << " where  (a like ?) " << QVariantList{"O'Brien"};
}

void TestSearchBooks::buildStatement()
{
    QFETCH(QString, author);
    QFETCH(QString, title);
    QFETCH(QString, series);
    QFETCH(int, since);
    QFETCH(QString, where);
    QFETCH(QVariantList, params);
    const SearchStatement st = BuildSearchStatement(author, title, series, since);
    // The texts must agree in every space: the "where" part ends with one and the ordering begins
    // with another. Ordering by n is what makes the limit cut at the same book on every path.
    QCOMPARE(st.sql, Select + where + QStringLiteral(" order by n limit 0004096"));
    QCOMPARE(st.params, params);
}

void TestSearchBooks::search_findsRows_data()
{
    QTest::addColumn<QString>("author");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("series");
    QTest::addColumn<int>("since");
    QTest::addColumn<IdSet>("expected");
    // Book 1 has the name in mixed case and book 2 in capitals. This row and the next find both
    // from either side.
    QTest::newRow("prefix, lower case typed") << str("достоев*") << ""
                                              << "" << 0 << IdSet{1, 2};
    QTest::newRow("prefix, upper case typed") << str("ДОСТОЕВ*") << ""
                                              << "" << 0 << IdSet{1, 2};
    QTest::newRow("author and title") << str(" Роулинг* ") << str("*поттер*") << "" << 0 << IdSet{3, 4};
    QTest::newRow("title contains, both cases") << "" << str("*Поттер*") << "" << 0 << IdSet{3, 4};
    QTest::newRow("exact author typed in lower case") << str("пушкин александр сергеевич") << ""
                                                      << "" << 0 << IdSet{8};
    // Book 8 begins with the same word but goes on, so without a star only book 9, whose whole
    // author is "пушкин", is found.
    QTest::newRow("exact means the whole value") << str("пушкин") << ""
                                                 << "" << 0 << IdSet{9};
    QTest::newRow("ё in other case") << "" << str("ЁЛКА") << "" << 0 << IdSet{8};
    QTest::newRow("short contains") << "" << str("*шт*") << "" << 0 << IdSet{9};
    // Book 11, "Бессонница", has "сон" inside but not at its end, so it stays out.
    QTest::newRow("suffix") << "" << str("*сон") << "" << 0 << IdSet{10, 15};
    QTest::newRow("leading and trailing spaces dropped") << "" << str("  Сон  ") << "" << 0 << IdSet{10};
    // The typed text has two spaces between the words and the stored series has one. Inner spaces
    // are not squeezed together, so nothing matches.
    QTest::newRow("inner spaces stay") << ""
                                       << "" << str("Гарри  Поттер") << 0 << IdSet{};
    // "100%" is searched as "100", which equals the title of book 6. Book 7, titled "100%", and
    // book 13, titled "1000", would both come in if the percent still worked as a wildcard.
    QTest::newRow("typed percent is no wildcard") << ""
                                                  << "100%"
                                                  << "" << 0 << IdSet{6};
    QTest::newRow("apostrophe") << "O'Brien*"
                                << ""
                                << "" << 0 << IdSet{5};
    // The star becomes "%", which matches any text, even an empty one, but LIKE on a null is not
    // true. Book 6 has no author and is the only one missing. An empty pattern is different: it
    // sets no condition and would let book 6 in.
    QTest::newRow("star excludes null")
            << "*"
            << ""
            << "" << 0 << IdSet{1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19};
    // "Я" takes two bytes in UTF-8, so finding book 14 shows that the underscore counts characters
    // and not bytes.
    QTest::newRow("underscore is one character") << ""
                                                 << "_"
                                                 << "" << 0 << IdSet{14};
    QTest::newRow("quote and apostrophe in an indexed pattern") << ""
                                                                << "*\"'x*"
                                                                << "" << 0 << IdSet{17};
    QTest::newRow("series and author") << str("*джоан") << "" << str("гарри*") << 0 << IdSet{3, 4};
    // Book 13 has the date 13000 itself and is left out, since the condition is "greater than".
    QTest::newRow("date bound is exclusive") << ""
                                             << ""
                                             << "" << 13000 << IdSet{14, 15, 16, 17, 18, 19};
    // Books 10, 11 and 15 have "ов" in the author, but the date of book 10 is exactly 10000, so
    // the bound removes it.
    QTest::newRow("date with pattern") << str("*ов*") << ""
                                       << "" << 10000 << IdSet{11, 15};
    // The stored author has two spaces on each side. What is typed is trimmed but the stored value
    // is not, so the exact word does not equal it, and stars are needed to reach it.
    QTest::newRow("spaces stored in the value") << str("Кафка") << ""
                                                << "" << 0 << IdSet{};
    QTest::newRow("stored spaces found by stars") << str("*Кафка*") << ""
                                                  << "" << 0 << IdSet{16};
    // Letters whose capitals and small letters lie far apart in the code table.
    QTest::newRow("georgian capitals") << "" << str("*ᲐᲑᲒ*") << "" << 0 << IdSet{18};
    QTest::newRow("georgian small letters") << "" << str("*აბგ*") << "" << 0 << IdSet{18};
    QTest::newRow("dotted capital I matches itself") << str("İSMAIL*") << ""
                                                     << "" << 0 << IdSet{19};
    // A bound that came out negative would drop the date condition, as in buildStatement_data, and
    // give all 19 books. The empty set therefore also checks that a date this far ahead does not
    // wrap round.
    QTest::newRow("date past 2038") << ""
                                    << ""
                                    << "" << DateToUnix(QDate(2040, 1, 1)) << IdSet{};
}

// Every row of the table goes through four searches: SearchBooks with no store ready, the plain
// scan, a store loaded by the test, and SearchBooks over the kept store. Only sets are compared
// here; order is checked in the tests that use idList.
void TestSearchBooks::search_findsRows()
{
    QFETCH(QString, author);
    QFETCH(QString, title);
    QFETCH(QString, series);
    QFETCH(int, since);
    QFETCH(IdSet, expected);
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), mixedBooks()));
    // Before the store is ready the engine answers; then the store does, with the same rows.
    QCOMPARE(ids(SearchBooks(author, title, series, since)), expected);
    // Asks for the engine by name, so this answer does not depend on whether a store is ready.
    QCOMPARE(ids(SearchBooks(author, title, series, since, SearchPlan::PlainScan)), expected);
    QCOMPARE(ids(storeIds(*loadStore(env.catalogPath()), author, title, series, since)), expected);
    const KeptStore kept;
    QCOMPARE(ids(SearchBooks(author, title, series, since)), expected);
}

void TestSearchBooks::search_rowsMadeWhenRead()
{
    // Five copies of the mixed books: rows in several blocks, some read from the engine.
    QVector<FixtureBook> books;
    // Adding 100 for each copy keeps the IDs unique: book 7 comes as 7, 107, 207, 307 and 407.
    // That makes 95 books.
    for (int copy = 0; copy < 5; ++copy)
        for (FixtureBook b : mixedBooks()) {
            // The loop variable is a copy made for this step, so changing its ID leaves the other
            // copies alone.
            b.n += copy * 100;
            books << b;
        }
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), books));
    const auto plain = SearchBooks(QString(), QString(), QString(), 0, SearchPlan::PlainScan);
    // Declared outside the block so that the rows outlive the kept store, which is stopped at the
    // closing brace.
    std::optional<CatalogRows> rows;
    {
        const KeptStore kept;
        rows = SearchBooks(QString(), QString(), QString(), 0);
    }
    // The store is let go of: the rows still make their texts, whatever row is read first,
    // and a copy made before any of them was read makes the same.
    QVERIFY(rows && plain);
    // Taken before any cell is read, so whatever the copy needs to make its texts must have come
    // along with it.
    const CatalogRows copy = *rows;
    QCOMPARE(rows->rowCount(), books.size());
    // Starts at the last row, 94, and jumps about, so that no row can lean on its neighbours
    // having been read before. The loop after it goes from 94 down to 0 and reads these rows a
    // second time, which must give the same values.
    const int order[] = {rows->rowCount() - 1, 40, 0, 33, 31, 32};
    for (const int r : order)
        for (int c = 0; c < 7; ++c)
            QCOMPARE((*rows)(c, r), (*plain)(c, r));
    for (int r = rows->rowCount(); r-- > 0;)
        for (int c = 0; c < 7; ++c) {
            QCOMPARE((*rows)(c, r), (*plain)(c, r));
            QCOMPARE(copy(c, r), (*plain)(c, r));
        }
}

// Compares every cell with the plain scan first, then checks chosen cells against known values,
// because two paths could agree and both be wrong.
void TestSearchBooks::search_columns()
{
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), mixedBooks()));
    // The rows of the books the store found are read by ID: the same columns as the scan's.
    const auto plain = SearchBooks(QString(), QString(), QString(), 0, SearchPlan::PlainScan);
    // Started only after the plain result is taken, so the two results come by different paths.
    const KeptStore kept;
    const auto rows = SearchBooks(QString(), QString(), QString(), 0);
    QVERIFY(rows && plain);
    QCOMPARE(rows->rowCount(), plain->rowCount());
    for (int r = 0; r < rows->rowCount(); ++r)
        for (int c = 0; c < 7; ++c)
            QCOMPARE((*rows)(c, r), (*plain)(c, r));
    QVERIFY(rows);
    QCOMPARE(rows->columnCount(), 7);
    QCOMPARE(rows->rowCount(), mixedBooks().size());
    // Finds the row of a book by its ID, so the checks below do not depend on the order of rows.
    // An ID that is not there would give row 0, so ask only for books of the fixture.
    QHash<qint32, int> rowOf;
    for (int r = 0; r < rows->rowCount(); ++r)
        rowOf.insert(qint32((*rows)(0, r).toLongLong()), r);
    const auto at = [&](qint32 id, int col) { return (*rows)(col, rowOf.value(id)); };
    // p is 0 for book 1 and shows as an empty text, not as "00". The next lines cover both sides
    // of the border at 9 and 10, where the leading zero ends.
    QCOMPARE(at(1, 4), QVariant(QString(QLatin1String(""))));
    QCOMPARE(at(2, 4), QVariant(QStringLiteral("07")));
    QCOMPARE(at(3, 4), QVariant(QStringLiteral("01")));
    QCOMPARE(at(16, 4), QVariant(QStringLiteral("09")));
    QCOMPARE(at(12, 4), QVariant(QStringLiteral("10")));
    QCOMPARE(at(5, 4), QVariant(QStringLiteral("12")));
    QCOMPARE(at(3, 1), QVariant(str("Роулинг Джоан")));
    QCOMPARE(at(3, 2), QVariant(str("Гарри Поттер и философский камень")));
    QCOMPARE(at(3, 3), QVariant(str("Гарри Поттер")));
    // A missing author or series stays null and does not turn into an empty text.
    QVERIFY(at(6, 1).isNull());
    QVERIFY(at(1, 3).isNull());
    QCOMPARE(at(3, 5), QVariant(false));
    QCOMPARE(at(3, 6), QVariant(qlonglong(520)));
}

void TestSearchBooks::search_marksBooksOnDisk()
{
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), mixedBooks()));
    // This call also makes the books folder itself, without which the files below could not be
    // created.
    QVERIFY(QDir().mkpath(env.booksDir() + QStringLiteral("/Z.[4].txt"))); // a folder is no book
    // Four of these names count: letter case in the extension and a leading dot do not matter. The
    // others each miss by one detail: something after ".txt", a zero in front of the number, or no
    // dot before "txt".
    for (const char *name : {"Достоевский - Братья.[1].txt", "x.[3].TXT", ".hidden.[5].txt", "X.[15].txt.bak",
                             "Y.[011].txt", "Z.[9]txt", "W.[10].txt"})
        QVERIFY(touch(env.booksDir() + QLatin1Char('/') + str(name)));
    // A star on the title brings in all 19 books, since none of them lacks a title.
    const auto rows = SearchBooks(QString(), QStringLiteral("*"), QString(), 0);
    QVERIFY(rows);
    IdSet onDisk;
    for (int r = 0; r < rows->rowCount(); ++r) {
        const qint32 id = qint32((*rows)(0, r).toLongLong());
        QCOMPARE((*rows)(5, r).typeId(), QMetaType::Bool);
        // The mark must agree with FindBookFile for every book, so the list never shows a file
        // that could not then be found, or the reverse.
        QCOMPARE((*rows)(5, r).toBool(), !FindBookFile(id).isEmpty());
        if ((*rows)(5, r).toBool())
            onDisk.insert(id);
    }
    QCOMPARE(onDisk, (IdSet{1, 3, 5, 10}));
}

void TestSearchBooks::search_moreThanLimit_givesExactly4096()
{
    // Dates fall as IDs grow, so rows taken in date order would be other books.
    TestEnv env;
    QVector<FixtureBook> books;
    // Book i has the date 5001 - i, so book 1 has 5000 and book 5000 has 1. Taking rows by date,
    // oldest first, would begin at the wrong end.
    for (int i = 1; i <= 5000; ++i)
        books.append({i, QStringLiteral("Автор %1").arg(i), QStringLiteral("Книга"), {}, 0, 5001 - i, 0});
    QVERIFY(makeCatalog(env.catalogPath(), books));
    // The expected answer is the IDs 1 to 4096 in rising order.
    IdList first4096(4096);
    std::iota(first4096.begin(), first4096.end(), 1);
    const auto check = [&](SearchPlan plan) {
        QCOMPARE(idList(SearchBooks(str("автор*"), QString(), QString(), 0, plan)), first4096);
        QCOMPARE(idList(SearchBooks(QString(), str("к*"), QString(), 0, plan)), first4096);
        QCOMPARE(idList(SearchBooks(QString(), QString(), QString(), 0, plan)), first4096);
        // A bound of 100 leaves the books below 4901, which is 4900 of them and still over the
        // limit, so the cut has to be made after the date condition.
        QCOMPARE(idList(SearchBooks(QString(), QString(), QString(), 100, plan)), first4096);
        // A date above 4000 means an ID below 1001, so exactly 1000 books remain and the limit
        // does not come into play.
        QCOMPARE(SearchBooks(QString(), QString(), QString(), 4000, plan)->rowCount(), 1000);
        QCOMPARE(idList(SearchBooks(QString(), QString(), QString(), 4000, plan)).front(), 1);
    };
    // The plain scan is checked before the store is started, the store's own plan only once it is
    // ready.
    check(SearchPlan::PlainScan);
    const KeptStore kept;
    check(SearchPlan::Store);
}

// Finding nothing is told by an empty optional and not by a rows object with no rows, both for an
// empty catalog and for a pattern that fits no book. Callers must test the optional before they
// read it.
void TestSearchBooks::search_nothingFound_givesNothing()
{
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), {}));
    QVERIFY(!SearchBooks(QString(), QString(), QString(), 0));
    QVERIFY(insertBooks(env.catalogPath(), mixedBooks()));
    QVERIFY(!SearchBooks(str("Толстой*"), QString(), QString(), 0));
}

void TestSearchBooks::search_missingCatalog_raisesEngineError()
{
    TestEnv env;
    // A plain file stands where the books folder would be. The error expected is still the one
    // about the catalog.
    QVERIFY(touch(env.booksDir()));
    try {
        SearchBooks(QStringLiteral("a*"), QString(), QString(), 0);
        QFAIL("searched without a catalog");
    } catch (const AppError &e) {
        QCOMPARE(e.number(), SQLITE_CANTOPEN);
        // The source names the step that failed, so the error is known to come from opening the
        // catalog and not from running the search.
        QCOMPARE(e.source(), QStringLiteral("OpenCatalog"));
    }
    // SQLite creates a missing database when opened in its default way. The search must not do
    // that, or an empty catalog would be left behind after the failure.
    QVERIFY(!QFile::exists(env.catalogPath()));
}

// Makes the catalog by hand with table b alone, in place of makeCatalog, so the search has no
// other table to rely on.
void TestSearchBooks::search_catalogWithoutIndex_stillSearches()
{
    TestEnv env;
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(env.catalogPath()).constData(), &db), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db,
                          "create table b (n integer primary key, a text, t text, s text,"
                          " p integer not null default 0, d integer not null default 0,"
                          " z integer not null default 0);"
                          "insert into b values (1, 'ДОСТОЕВСКИЙ', 'Бесы', null, 0, 5, 1);"
                          "insert into b values (2, 'Толстой', 'Война и мир', null, 0, 5, 1);",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    sqlite3_close(db);
    // SQLite's own LIKE ignores letter case for ASCII letters only. Finding the capitals from
    // small Cyrillic letters shows that the program's own comparison is at work even on this bare
    // catalog.
    QCOMPARE(ids(SearchBooks(str("достоевский"), QString(), QString(), 0)), IdSet{1});
}

// The store against the plain scan and against a reference matcher on books made of words in
// random letter case, and on values that are not valid UTF-8.
void TestSearchBooks::search_storeEqualsPlainScan()
{
    const QStringList words = str("достоевский ёлка ЁЖИК штурм сон бессонница поттер гарри брат "
                                  "Иванов ов шт Smith Orwell ab o'brien я е ё СЕРГЕЕВИЧ აბგდ "
                                  "ԩԫԭ ςοφία ſun Kelvin µ-meson ǅemal")
                                      .split(QLatin1Char(' '));
    QRandomGenerator rng(20260101);
    const auto phrase = [&](int maxWords) -> QVariant {
        const int n = int(rng.bounded(maxWords + 1));
        if (n == 0)
            return rng.bounded(2) ? QVariant() : QVariant(QString(QLatin1String("")));
        QStringList parts;
        for (int i = 0; i < n; ++i) {
            QString w = words.at(int(rng.bounded(words.size())));
            switch (rng.bounded(3)) {
            case 0:
                w = w.toUpper();
                break;
            case 1:
                w = w.left(1).toUpper() + w.mid(1);
                break;
            default:
                break;
            }
            parts << w;
        }
        return parts.join(QLatin1Char(' '));
    };
    QVector<FixtureBook> books;
    for (int i = 1; i <= 3000; ++i)
        books.append({i, phrase(3), phrase(4), phrase(2), 0, i, 0});
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), books));
    // Malformed bytes: a lone continuation, a lead without its continuation, an overlong
    // form, a cut sequence at the end, a blob, and bytes that no UTF-8 holds (those the store
    // writes its own letters with, and its separator).
    {
        CatalogRef ref = OpenCatalog();
        ExecuteSql(*ref,
                   QStringLiteral("insert into b (n, a, t, s, d) values"
                                  " (5001, cast(x'd0b080d0b2' as text), cast(x'd1d188d182' as text), "
                                  "cast(x'c080d0be' as text), 1),"
                                  " (5002, cast(x'e0a0' as text), cast(x'c3a9' as text), x'd0bed0b2', 2),"
                                  " (5003, cast(x'a9d0b2' as text), cast(x'6fd0b2e2' as text), 7, 3),"
                                  " (5004, cast(x'c0d0b0ffd0b2' as text), cast(x'f5d0b6fef8' as text), "
                                  "cast(x'c1d18cfdd0b0' as text), 4)"));
    }

    const QStringList patterns =
            str("Достоев* *ПОТТЕР* *сон *ов* *шт* _ *ё* ЁЛКА *брат*гарри* "
                "*o'brien* я* *_ж_к* smith* *ab* *сергеевич *ᲑᲒᲓ* ԨԪԬ "
                "* *а*в* *_* __ *в _* i* *ов *σοφ* µ* s* *kel* ǆ* *ъ* *ь* *ы* *я *ґ*")
                    .split(QLatin1Char(' '));
    const auto reference = [&](const QString &typed, int column) {
        const QString like = PreparePattern(typed);
        QString rx;
        for (QChar c : like)
            rx += c == QLatin1Char('%')     ? QStringLiteral(".*")
                    : c == QLatin1Char('_') ? QStringLiteral(".")
                                            : QRegularExpression::escape(QString(c));
        const QRegularExpression re(QRegularExpression::anchoredPattern(rx),
                                    QRegularExpression::CaseInsensitiveOption
                                            | QRegularExpression::DotMatchesEverythingOption);
        IdSet out;
        for (const FixtureBook &b : books) {
            const QVariant &v = column == 0 ? b.a : column == 1 ? b.t : b.s;
            if (!v.isNull() && re.match(v.toString()).hasMatch())
                out.insert(b.n);
        }
        return out;
    };
    const std::shared_ptr<const SearchStore> store = loadStore(env.catalogPath());
    QCOMPARE(store->bookCount(), size_t(3004));
    for (const QString &p : patterns) {
        for (int column = 0; column < 3; ++column) {
            const QString a = column == 0 ? p : QString();
            const QString t = column == 1 ? p : QString();
            const QString s = column == 2 ? p : QString();
            const QString what = QStringLiteral("%1 in column %2").arg(p).arg(column);
            const IdList plain = idList(SearchBooks(a, t, s, 0, SearchPlan::PlainScan));
            QVERIFY2(storeIds(*store, a, t, s, 0) == plain, qPrintable(what));
            // The well-formed books as a matcher of our own sees them.
            IdSet valid = ids(plain);
            valid.subtract(IdSet{5001, 5002, 5003, 5004});
            QVERIFY2(valid == reference(p, column), qPrintable(what));
        }
    }
    // Columns together, with and without a date.
    const struct {
        const char *a, *t, *s;
        qint32 since;
    } combined[] = {{"*ов*", "*сон*", "", 0},
                    {"*ИВАНОВ*", "*гарри*", "", 1500},
                    {"", "*а*", "*_*", 2000},
                    {"*", "*", "*", 2990},
                    {"_*", "", "", 2}};
    for (const auto &q : combined) {
        const IdList plain =
                idList(SearchBooks(str(q.a), str(q.t), str(q.s), q.since, SearchPlan::PlainScan));
        QVERIFY(!plain.empty());
        QVERIFY2(storeIds(*store, str(q.a), str(q.t), str(q.s), q.since) == plain, q.a);
    }
}

void TestSearchBooks::search_foldsCaseAsUnicode_data()
{
    QTest::addColumn<QStringList>("spellings");
    QTest::addColumn<bool>("yoAsYe");
    QTest::addColumn<bool>("alike"); // every spelling finds all of them, else each only itself
    const auto row = [](const char *name, const char *spellings, bool yoAsYe, bool alike) {
        QTest::newRow(name) << str(spellings).split(QLatin1Char(' ')) << yoAsYe << alike;
    };
    row("final sigma", "ς σ Σ", false, true);
    row("micro sign", "µ μ Μ", false, true);
    row("long s", "ſ s S", false, true);
    row("kelvin sign", "K k K", false, true);
    row("capital sharp s", "ẞ ß", false, true);
    row("ohm sign", "Ω ω Ω", false, true);
    row("titlecase digraph", "ǅ ǆ Ǆ", false, true);
    row("yo", "ё Ё", false, true);
    row("sharp s is not ss: a full mapping", "ß ss", false, false);
    row("ligature is not ff: a full mapping", "ﬀ ff", false, false);
    row("yo is not ye by default", "ё е", false, false);
    row("capital yo is not capital ye by default", "Ё Е", false, false);
    row("yo as ye", "е ё Е Ё", true, true);
    row("yo as ye leaves other letters", "е э ж", true, false);
    row("yo as ye: sharp s is still not ss", "ß ss", true, false);
}

// The engine's like, the store, the saved copy and the program's search all take the spellings
// of one group for each other; the store's rows are the plain scan's, cell by cell.
void TestSearchBooks::search_foldsCaseAsUnicode()
{
    QFETCH(QStringList, spellings);
    QFETCH(bool, yoAsYe);
    QFETCH(bool, alike);
    TestEnv env;
    QVector<FixtureBook> books;
    for (int i = 0; i < spellings.size(); ++i)
        books.append({i + 1, QStringLiteral("x%1y").arg(spellings.at(i)), spellings.at(i), {}, 0, 1, 1});
    books.append({100, str("xqy"), str("q"), {}, 0, 1, 1});
    QVERIFY(makeCatalog(env.catalogPath(), books));
    const std::shared_ptr<const SearchStore> store = loadStore(env.catalogPath());
    const QString saved = SearchStore::savedPath(env.catalogPath());
    QVERIFY(store->save(saved));
    const std::shared_ptr<const SearchStore> mapped = SearchStore::mapSaved(saved);
    QVERIFY(mapped);
    const KeptStore kept;

    for (int i = 0; i < spellings.size(); ++i) {
        const QString &q = spellings.at(i);
        IdList expected;
        for (int k = 0; k < spellings.size(); ++k)
            if (alike || k == i)
                expected.push_back(k + 1);
        // Exact, a run looked for anywhere, one open end, and "_" (the like's own procedure).
        const struct {
            QString author, title;
        } queries[] = {{QStringLiteral("x%1y").arg(q), QString()},
                       {QStringLiteral("*%1*").arg(q), QString()},
                       {QStringLiteral("x%1*").arg(q), QString()},
                       {QStringLiteral("_%1y").arg(q), QString()},
                       {QString(), q}};
        for (const auto &query : queries) {
            const SearchQuery sq{query.author, query.title, QString(), 0, yoAsYe};
            const QString what = query.author + query.title;
            const std::optional<CatalogRows> plain = SearchBooks(sq, SearchPlan::PlainScan);
            QVERIFY2(idList(plain) == expected, qPrintable(what));
            QVERIFY2(foundIds(*store, sq, 4096) == expected, qPrintable(what));
            QVERIFY2(foundIds(*mapped, sq, 4096) == expected, qPrintable(what));
            QVERIFY2(cells(SearchBooks(sq, SearchPlan::Store)) == cells(plain), qPrintable(what));
        }
    }
}

// Random texts of е, ё and their capitals with other letters: with ё taken as е the store finds
// the plain scan's books in its order, whichever run of a pattern it looks for.
void TestSearchBooks::search_yoAsYe_storeEqualsPlainScan()
{
    const QStringList words = str("ёлка елка ЁЛКА Елка фёдор федор ФЕДОР ФЁДОР е ё Е Ё ее её ёе жук ЁЖ ёж "
                                  "ель Съёмка съемка")
                                      .split(QLatin1Char(' '));
    QRandomGenerator rng(20270102);
    QVector<FixtureBook> books;
    for (int i = 1; i <= 2000; ++i) {
        QStringList parts;
        for (int w = int(rng.bounded(4)); w > 0; --w)
            parts << words.at(int(rng.bounded(words.size())));
        books.append(
                {i, parts.join(QLatin1Char(' ')), words.at(int(rng.bounded(words.size()))), {}, 0, i, 0});
    }
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), books));
    const std::shared_ptr<const SearchStore> store = loadStore(env.catalogPath());
    const QStringList patterns = str("*ё* *е* Ё* *Е ёлка *ЕЛКА* *фёдор* федор* *е*ё* *ее* *ЁЁ* е _ё* *ё_к* "
                                     "*ж* *съ*мка *ъё*")
                                         .split(QLatin1Char(' '));
    for (const QString &p : patterns) {
        for (const bool yo : {false, true}) {
            for (int column = 0; column < 2; ++column) {
                const SearchQuery q{column == 0 ? p : QString(), column == 1 ? p : QString(), QString(), 0,
                                    yo};
                const IdList plain = idList(SearchBooks(q, SearchPlan::PlainScan));
                const QString what = QStringLiteral("%1 in column %2, yo %3").arg(p).arg(column).arg(yo);
                QVERIFY2(foundIds(*store, q, 4096) == plain, qPrintable(what));
                // The rule itself: with ё as е a pattern finds at least what it finds without.
                if (yo) {
                    const SearchQuery off{q.author, q.title, QString(), 0, false};
                    const IdSet without = ids(SearchBooks(off, SearchPlan::PlainScan));
                    QVERIFY2(ids(plain).contains(without), qPrintable(what));
                }
            }
        }
    }
    // ё and е swapped in a pattern find the same books.
    const SearchQuery yo{str("*фёдор*"), QString(), QString(), 0, true};
    const SearchQuery ye{str("*ФЕДОР*"), QString(), QString(), 0, true};
    QVERIFY(!foundIds(*store, yo, 4096).empty());
    QCOMPARE(foundIds(*store, yo, 4096), foundIds(*store, ye, 4096));
}

// However the store goes about a search (the key it picks by rarity, every book in turn, one
// thread or chunks of the ID range on several) the rows are the plain scan's, in ID order, also
// for searches that match far more than 4096 books; a chunk size that splits the books unevenly
// and the first 4096 rows ending inside a chunk are among the cases.
void TestSearchBooks::search_everyPlan_equalsPlainScan()
{
    const QStringList words = str("Достоевский Фёдор Федор Михайлович ёлка Ёж сон бессонница Поттер гарри "
                                  "брат братья Иванов Петров шторм Smith Orwell zz я е ё а о и у "
                                  "Шевченко Олександр Οδύσσεια XIV 1941 межзвёздный")
                                      .split(QLatin1Char(' '));
    QRandomGenerator rng(20270103);
    const auto phrase = [&](int maxWords) -> QVariant {
        const int n = int(rng.bounded(maxWords + 1));
        if (n == 0)
            return QVariant();
        QStringList parts;
        for (int i = 0; i < n; ++i)
            parts << words.at(int(rng.bounded(words.size())));
        return parts.join(QLatin1Char(' '));
    };
    QVector<FixtureBook> books;
    for (int i = 1; i <= 12000; ++i)
        books.append({i + i / 7, phrase(4), phrase(5), phrase(2), 0, i, 0});
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), books));
    const std::shared_ptr<const SearchStore> store = loadStore(env.catalogPath());

    const SearchQuery queries[] = {
            {str("*а*е*и*"), {}, {}, 0},
            {str("*о*"), {}, {}, 0},
            {{}, str("*а*а*а*"), {}, 0},
            {str("*ов*"), str("*zz*"), {}, 0},
            {str("*ов*"), {}, str("*zz*"), 0},
            {str("*и*"), str("*о*"), str("*е*"), 0},
            {str("Достоев*"), str("*брат*"), {}, 0},
            {{}, str("*сон"), {}, 6000},
            {str("*"), {}, {}, 11000},
            {{}, {}, {}, 3000},
            {str("*ё*"), {}, {}, 0, true},
            {str("*фёдор*"), str("*е*е*"), {}, 0, true},
            {{}, str("*_ё_*"), {}, 0},
            {str("_*"), str("*xiv*"), {}, 0},
            {{}, str("*ο*"), {}, 0},
            {str("я*"), {}, str("*я"), 0},
            {{}, str("*щъы*"), {}, 0},
    };
    struct Way {
        StoreSearchTuning::Plan plan;
        unsigned threads;
        size_t chunkBooks;
    };
    const Way ways[] = {{StoreSearchTuning::Auto, 1, 0},    {StoreSearchTuning::Auto, 4, 777},
                        {StoreSearchTuning::Auto, 3, 4096}, {StoreSearchTuning::Rows, 1, 0},
                        {StoreSearchTuning::Rows, 5, 1000}, {StoreSearchTuning::Auto, 0, 0}};
    struct Restore {
        ~Restore() { storeSearchTuning() = StoreSearchTuning(); }
    } restore;
    for (const SearchQuery &q : queries) {
        const IdList plain = idList(SearchBooks(q, SearchPlan::PlainScan));
        // Every match, by the simplest way, the rows the others are held to past 4096.
        storeSearchTuning() = {StoreSearchTuning::Rows, 1, 0};
        const IdList all = foundIds(*store, q, 100000);
        QVERIFY(std::is_sorted(all.begin(), all.end()));
        QCOMPARE(IdList(all.begin(), all.begin() + std::ptrdiff_t(std::min<size_t>(all.size(), 4096))),
                 plain);
        for (const Way &w : ways) {
            storeSearchTuning() = {w.plan, w.threads, w.chunkBooks};
            const QString what = QStringLiteral("%1/%2/%3/%4 yo %5, plan %6, %7 threads, chunks of %8")
                                         .arg(q.author, q.title, q.series)
                                         .arg(q.sinceUnix)
                                         .arg(q.yoAsYe)
                                         .arg(int(w.plan))
                                         .arg(w.threads)
                                         .arg(w.chunkBooks);
            QVERIFY2(foundIds(*store, q, 4096) == plain, qPrintable(what));
            QVERIFY2(foundIds(*store, q, 100000) == all, qPrintable(what));
            QVERIFY2(foundIds(*store, q, 5)
                             == IdList(plain.begin(),
                                       plain.begin() + std::ptrdiff_t(std::min<size_t>(plain.size(), 5))),
                     qPrintable(what));
        }
    }
    // Searches that match more than 4096 books are among them.
    storeSearchTuning() = StoreSearchTuning();
    QVERIFY(foundIds(*store, queries[1], 100000).size() > 4096);
    QVERIFY(foundIds(*store, queries[9], 100000).size() > 4096);
}

// Whether a search shows every matching book, for the command line's note.
void TestSearchBooks::search_tellsWhetherMoreMatch()
{
    TestEnv env;
    QVector<FixtureBook> books;
    for (int i = 1; i <= 4097; ++i)
        books.append({i, i == 4097 ? str("Ёлкин") : str("Елкин"), str("Книга"), {}, 0, i, 0});
    QVERIFY(makeCatalog(env.catalogPath(), books));
    const auto check = [](SearchPlan plan) {
        const struct {
            const char *author;
            bool yo;
            int rows;
            bool more;
        } cases[] = {{"*", false, 4096, true},    {"елкин", false, 4096, false}, {"ёлкин", false, 1, false},
                     {"елкин", true, 4096, true}, {"ёлкин", true, 4096, true},   {"нет", false, 0, false}};
        for (const auto &c : cases) {
            bool more = !c.more;
            const std::optional<CatalogRows> rows =
                    SearchBooks({str(c.author), {}, {}, 0, c.yo}, plan, &more);
            QCOMPARE(rows ? rows->rowCount() : 0, c.rows);
            QVERIFY2(more == c.more, c.author);
        }
    };
    check(SearchPlan::PlainScan);
    const KeptStore kept;
    check(SearchPlan::Store);
}

// What the program's writers do: change table b and note the books in the same transaction.
void TestSearchBooks::store_followsNotedChanges()
{
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), mixedBooks()));
    const std::shared_ptr<const SearchStore> before = loadStore(env.catalogPath());
    const KeptStore kept;
    {
        CatalogRef ref = OpenCatalog();
        ExecuteSql(*ref, QStringLiteral("begin immediate"));
        BeginOwnChanges(ref->handle()); // as the program's own writer does
        ExecuteSql(*ref,
                   QStringLiteral(" delete from b where n = 3; insert into b (n, a, t, d) values (3, 'Новый "
                                  "Автор', 'Сон', 99999);"
                                  " delete from b where n = 10;"
                                  " insert into b (n, a, t, d) values (0, 'Первый', 'Сон', 1), (25, "
                                  "'Последний', 'сон', 2),"
                                  " (12345, 'Дальний', 'Сон в ночи', 3)"));
        NoteCatalogChange(ref->handle(), {3, 10, 0, 25, 12345, 777}); // 777: noted, never there
        ExecuteSql(*ref, QStringLiteral("commit"));
    }
    CatalogRef ref = OpenCatalog();
    ExecuteSql(*ref, QStringLiteral("begin"));
    const std::shared_ptr<const SearchStore> after = before->refreshed(ref->handle());
    const CatalogStamp now = ReadCatalogStamp(ref->handle());
    ExecuteSql(*ref, QStringLiteral("commit"));
    CloseCatalog(ref);
    QCOMPARE(after->stamp(), now);
    QCOMPARE(now.generation, before->stamp().generation + 1);
    QCOMPARE(after->bookCount(), before->bookCount() + 2);
    const std::shared_ptr<const SearchStore> fresh = loadStore(env.catalogPath());
    const char *const titles[] = {"*", "сон*", "*ОН", "*сон*", "Сон", "_о_", ""};
    for (const char *t : titles) {
        for (const qint32 since : {0, 2, 9000}) {
            const IdList plain =
                    idList(SearchBooks(QString(), str(t), QString(), since, SearchPlan::PlainScan));
            QCOMPARE(storeIds(*after, QString(), str(t), QString(), since), plain);
            QCOMPARE(storeIds(*fresh, QString(), str(t), QString(), since), plain);
            QCOMPARE(idList(SearchBooks(QString(), str(t), QString(), since)),
                     plain); // the kept store, brought up to date
        }
    }
    QCOMPARE(idList(SearchBooks(str("новый*"), QString(), QString(), 0)), IdList{3});
    QCOMPARE(idList(SearchBooks(str("роулинг*"), QString(), QString(), 0)), IdList{4});
}

// A change that is rolled back must leave no trace: the note goes with the transaction, and stores
// read earlier remain current.
void TestSearchBooks::store_undoneChangeLeavesItAsItWas()
{
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), mixedBooks()));
    const std::shared_ptr<const SearchStore> before = loadStore(env.catalogPath());
    {
        CatalogRef ref = OpenCatalog();
        ExecuteSql(*ref, QStringLiteral("begin immediate; delete from b where n = 1"));
        NoteCatalogChange(ref->handle(), {1});
        ExecuteSql(*ref, QStringLiteral("rollback"));
    }
    CatalogRef ref = OpenCatalog();
    QCOMPARE(ReadCatalogStamp(ref->handle()), before->stamp());
    // Compares the pointers, so a store that is already up to date must be handed back itself and
    // not as an equal copy.
    QCOMPARE(before->refreshed(ref->handle()), before);
}

// Saves a store, maps the file and asks both the same questions. The mapped store must have the
// same stamp, or it could not be told whether it still fits the catalog.
void TestSearchBooks::savedCopy_searchesAsTheStore()
{
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), mixedBooks()));
    const std::shared_ptr<const SearchStore> store = loadStore(env.catalogPath());
    const QString saved = SearchStore::savedPath(env.catalogPath());
    QVERIFY(store->save(saved));
    const std::shared_ptr<const SearchStore> mapped = SearchStore::mapSaved(saved);
    QVERIFY(mapped);
    QCOMPARE(mapped->stamp(), store->stamp());
    QCOMPARE(mapped->bookCount(), store->bookCount());
    for (const char *p : {"*", "*сон", "достоев*", "_", "*ов*", "пушкин"}) {
        // Patterns go to the author with no date, then to the title with a bound of 5000, so texts
        // and dates from the file are both used.
        QCOMPARE(storeIds(*mapped, str(p), QString(), QString(), 0),
                 storeIds(*store, str(p), QString(), QString(), 0));
        QCOMPARE(storeIds(*mapped, QString(), str(p), QString(), 5000),
                 storeIds(*store, QString(), str(p), QString(), 5000));
    }
}

void TestSearchBooks::savedCopy_damaged_isRefused_data()
{
    QTest::addColumn<int>("at");   // byte changed, or -1 for none
    QTest::addColumn<int>("keep"); // bytes kept, or -1 for all
    QTest::newRow("cut short") << -1 << 300;
    QTest::newRow("only a header") << -1 << 40;
    QTest::newRow("other kind of file") << 0 << -1;
    QTest::newRow("count of books") << 8 << -1;
    // Header 152 bytes and the one block's checksum, then 19 IDs, dates, null marks and pairs of
    // p and z, each part padded to 8 bytes: the authors' offsets begin at 496, the last of them
    // (the buffer's end) at 496 + 19 * 4.
    QTest::newRow("the block's checksum") << 152 + 3 << -1;
    QTest::newRow("the end of the authors' buffer") << 496 + 19 * 4 << -1;
    QTest::newRow("an author's offset") << 496 + 4 * 4 + 1 << -1;
}

void TestSearchBooks::savedCopy_damaged_isRefused()
{
    QFETCH(int, at);
    QFETCH(int, keep);
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), mixedBooks()));
    const QString saved = SearchStore::savedPath(env.catalogPath());
    QVERIFY(loadStore(env.catalogPath())->save(saved));
    QFile f(saved);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // XOR with a value other than zero always changes the byte, whatever it held.
    if (at >= 0)
        bytes[at] = char(bytes[at] ^ 0x5A);
    if (keep >= 0)
        bytes.truncate(keep);
    // Emptying the file first keeps no old tail behind a shorter content, and the seek is needed
    // because reading left the position at the old end.
    QVERIFY(f.resize(0) && f.seek(0) && f.write(bytes) == bytes.size());
    f.close();
    QVERIFY(!SearchStore::mapSaved(saved));
    // Mapped as it lies, without the check of every offset (the command line's search):
    // refused where a search reads it, never read outside.
    std::vector<quint64> words(size_t(bytes.size() + 7) / 8);
    // The quint64 vector gives the bytes the alignment that parts padded to 8 bytes call for. Its
    // size is rounded up, so 300 bytes take 38 words, but the view is told the true length.
    std::memcpy(words.data(), bytes.constData(), size_t(bytes.size()));
    StoreView view;
    CatalogStamp stamp;
    // Damage may be noticed at once, and then there is nothing left to search. If the view is
    // accepted, the search below has to raise DamagedStore.
    if (ViewSavedStore(reinterpret_cast<const unsigned char *>(words.data()), quint64(bytes.size()), view,
                       stamp)) {
        QVERIFY_THROWS_EXCEPTION(DamagedStore, {
            std::string text;
            for (int field = 0; field < StoreView::FieldCount; ++field) {
                // A fresh array each time, so one field alone has a pattern. The "%" makes the
                // search go through that field's values, and appendShown then reads the text of
                // each book found.
                std::string patterns[StoreView::FieldCount];
                patterns[field] = "%";
                for (const size_t i : view.find(patterns, 0, 4096))
                    view.appendShown(field, i, text);
            }
        });
    }
    // The one-shot search makes a sound copy in its place.
    UseSavedSearchStore();
    // No author ends in "сон", and the titles of books 10 and 15 do, so a mix-up of the columns
    // would show.
    QCOMPARE(ids(SearchBooks(str("*сон"), QString(), QString(), 0)), IdSet{});
    QCOMPARE(ids(SearchBooks(QString(), str("*сон"), QString(), 0)), (IdSet{10, 15}));
    StopSearchStore();
    QVERIFY(SearchStore::mapSaved(saved));
}

// Every byte of the copy counts, wherever it lies (a text, an ID, a date, padding): a copy with
// any one of them changed is not searched.
void TestSearchBooks::savedCopy_anyByteChanged_isRefused()
{
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), mixedBooks()));
    const QString saved = SearchStore::savedPath(env.catalogPath());
    QVERIFY(loadStore(env.catalogPath())->save(saved));
    QFile f(saved);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray whole = f.readAll();
    f.close();
    std::vector<quint64> words(size_t(whole.size() + 7) / 8);
    const auto view = [&](const QByteArray &bytes) {
        std::memcpy(words.data(), bytes.constData(), size_t(bytes.size()));
        StoreView v;
        CatalogStamp stamp;
        return ViewSavedStore(reinterpret_cast<const unsigned char *>(words.data()), quint64(bytes.size()), v,
                              stamp);
    };
    QVERIFY(view(whole));
    for (int at = 0; at < whole.size(); ++at) {
        for (const char flip : {char(0x01), char(0x80)}) {
            QByteArray bytes = whole;
            bytes[at] = char(bytes[at] ^ flip);
            if (view(bytes))
                QFAIL(qPrintable(
                        QStringLiteral("byte %1 of %2 changed: taken as whole").arg(at).arg(whole.size())));
        }
    }
}

// A copy mapped for one search is checked block by block as the search reads it (the command
// line's search): with any one byte changed anywhere, each search either meets the damage
// (the copy refused where it is opened, DamagedStore, or a row it cannot show) or gives exactly
// the rows and texts of the whole copy; and a search that reads little is not held up by damage
// elsewhere.
void TestSearchBooks::savedCopy_checkedByBlock_anyByteChanged_isRefusedOrUnread()
{
    QVector<FixtureBook> books = mixedBooks();
    for (int i = 20; i < 260; ++i)
        books.append({i * 3, str("Автор %1 Ёлкин").arg(i), str("Книга %1 ов").arg(i % 17),
                      i % 3 ? QVariant() : QVariant(str("Серия %1").arg(i % 5)), i % 4, 1000 * i, i});
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), books));
    const std::shared_ptr<const SearchStore> store = loadStore(env.catalogPath());
    // Blocks of 256 bytes: a copy of a few hundred books has dozens of them.
    std::vector<unsigned char> header;
    std::vector<SavedPart> parts;
    QVERIFY(SavedStoreParts(store->view(), store->stamp(), header, parts, 8));
    QByteArray whole(reinterpret_cast<const char *>(header.data()), int(header.size()));
    for (const SavedPart &part : parts) {
        whole.append(static_cast<const char *>(part.data), int(part.size));
        whole.append(QByteArray(int((8 - part.size % 8) % 8), '\0'));
    }
    QVERIFY(whole.size() > 40 * 256);

    struct Query {
        const char *patterns[StoreView::FieldCount];
        int32_t since;
        size_t limit;
    };
    const Query queries[] = {{{"%", "", ""}, 0, 3},           {{"", "%ов", ""}, 0, 4096},
                             {{"%ёлк%", "", "%"}, 0, 4096},   {{"", "_н%", ""}, 200000, 5},
                             {{"", "", ""}, 250000, 2},       {{"", "%", ""}, 0, 4096},
                             {{"%ёлк%", "%16%", ""}, 0, 4096}};
    // What a search shows: every row's ID, marks, number, size and texts; empty when refused.
    std::vector<std::uint64_t> words(size_t(whole.size() + 7) / 8);
    const auto answer = [&](const QByteArray &bytes, const Query &q, bool &refused) {
        std::memcpy(words.data(), bytes.constData(), size_t(bytes.size()));
        StoreView view;
        CatalogStamp stamp;
        refused = true;
        std::string out;
        if (!ViewSavedStore(reinterpret_cast<const unsigned char *>(words.data()), quint64(bytes.size()),
                            view, stamp, false))
            return out;
        const std::string patterns[StoreView::FieldCount] = {q.patterns[0], q.patterns[1], q.patterns[2]};
        try {
            for (const size_t i : view.find(patterns, q.since, q.limit)) {
                if (!view.canShow(i))
                    return std::string();
                out += std::to_string(view.ids[i]) + ' ' + std::to_string(view.nulls[i]) + ' '
                        + std::to_string(view.pz[2 * i]) + ' ' + std::to_string(view.pz[2 * i + 1]);
                for (int f = 0; f < StoreView::FieldCount; ++f) {
                    out += '|';
                    if (!(view.nulls[i] & ((1u << f) | StoreView::FromEngine)))
                        view.appendShown(f, i, out);
                }
                out += '\n';
            }
        } catch (const DamagedStore &) {
            return std::string();
        }
        refused = false;
        return out;
    };
    std::vector<std::string> expected;
    for (const Query &q : queries) {
        bool refused = true;
        expected.push_back(answer(whole, q, refused));
        QVERIFY(!refused && !expected.back().empty());
    }
    // The first of them, from the store in memory.
    std::string first;
    for (const size_t i : store->view().find({"%", "", ""}, 0, 3))
        first += std::to_string(store->view().ids[i]) + ' ';
    QCOMPARE(first, std::string("1 2 3 "));

    const int dataStart = int(header.size());
    int answeredDespiteDamage = 0;
    for (int at = 0; at < whole.size(); ++at) {
        QByteArray bytes = whole;
        bytes[at] = char(bytes[at] ^ 0x21);
        for (size_t k = 0; k < std::size(queries); ++k) {
            bool refused = true;
            const std::string got = answer(bytes, queries[k], refused);
            if (refused) {
                continue;
            }
            if (at < dataStart)
                QFAIL(qPrintable(
                        QStringLiteral("byte %1 of the header or checksums changed: opened").arg(at)));
            if (got != expected[k])
                QFAIL(qPrintable(QStringLiteral("byte %1 of %2 changed: query %3 answered otherwise")
                                         .arg(at)
                                         .arg(whole.size())
                                         .arg(k)));
            ++answeredDespiteDamage;
        }
    }
    // The first three books and the last two lie in a few blocks: damage anywhere else leaves
    // those searches to answer.
    QVERIFY2(answeredDespiteDamage > whole.size(), qPrintable(QString::number(answeredDespiteDamage)));
}

void TestSearchBooks::savedCopy_behindTheCatalog_isBroughtUpToDate()
{
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), mixedBooks()));
    const QString saved = SearchStore::savedPath(env.catalogPath());
    UseSavedSearchStore();
    StopSearchStore();
    const CatalogStamp first = SearchStore::mapSaved(saved)->stamp();
    {
        CatalogRef ref = OpenCatalog();
        ExecuteSql(*ref, QStringLiteral("begin immediate"));
        BeginOwnChanges(ref->handle());
        ExecuteSql(*ref, QStringLiteral("update b set t = 'Сонет' where n = 1"));
        NoteCatalogChange(ref->handle(), {1});
        ExecuteSql(*ref, QStringLiteral("commit"));
    }
    UseSavedSearchStore();
    QCOMPARE(ids(SearchBooks(QString(), str("сонет"), QString(), 0)), IdSet{1});
    StopSearchStore();
    const CatalogStamp now = SearchStore::mapSaved(saved)->stamp();
    QCOMPARE(now.catalogId, first.catalogId);
    QCOMPARE(now.generation, first.generation + 1);
    // A catalog put in place of the old one is another file: its copy is made afresh.
    QVERIFY(QFile::remove(env.catalogPath()));
    QVERIFY(makeCatalog(env.catalogPath(), {{1, str("Иной"), str("Сонет"), {}, 0, 1, 1}}));
    UseSavedSearchStore();
    QCOMPARE(ids(SearchBooks(str("иной"), QString(), QString(), 0)), IdSet{1});
    StopSearchStore();
    QVERIFY(SearchStore::mapSaved(saved)->stamp().catalogId != first.catalogId);
}

// Runs the tests with a QCoreApplication, so no display is needed. The .moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestSearchBooks)
#include "tst_searchbooks.moc"
