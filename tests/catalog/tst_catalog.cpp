#include "catalog/catalog.h"
#include "catalog/catalogchanges.h"
#include "catalogfixture.h"
#include "platform/apperror.h"
#include "searchstore/searchbooks.h"
#include "testenv.h"
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <limits>
#include <sqlite3.h>

using namespace modTools;

class TestCatalog : public QObject {
    Q_OBJECT

private slots:
    void openCatalog_missingFile_failsAndCreatesNothing();
    void openCatalog_damagedFile_failsAndKeepsFile_data();
    void openCatalog_damagedFile_failsAndKeepsFile();
    void openCatalog_emptyFile_isANewCatalog();
    void closeCatalog_twice_secondIsNoOp();
    void openCatalog_lockedByAnotherProcess_waitsForIt();

    void queryRows_tableIsColumnThenRow();
    void queryRows_noRows_givesNothing();
    void queryRows_bindsValues_data();
    void queryRows_bindsValues();
    void queryRows_badStatement_raisesEngineError();
    void executeSql_wrongNumberOfValues_runsNothing_data();
    void executeSql_wrongNumberOfValues_runsNothing();
    void queryRows_textComesBackAsStored_data();
    void queryRows_textComesBackAsStored();

    void sqlLiteral_data();
    void sqlLiteral();
    void getLastUpdate_emptyAndFilled();

    void dateToUnix_data();
    void dateToUnix();
    void dateToUnix_ignoresTimeOfDayAndZone();
    void unixToDateTime_noTimeZone();

    void like_data();
    void like();
    void like_malformedBytes_data();
    void like_malformedBytes();
    void like_nullNeverMatches();
    void like_escape();
};

void TestCatalog::openCatalog_missingFile_failsAndCreatesNothing()
{
    TestEnv env;
    // QFAIL returns from the test, so it is reached just when no exception came; otherwise control
    // goes on in the handler.
    try {
        CatalogRef ref = OpenCatalog();
        QFAIL("a missing catalog opened");
    } catch (const AppError &e) {
        QCOMPARE(e.number(), SQLITE_CANTOPEN);
        QVERIFY(!e.description().isEmpty());
    }
    // SQLite can create a missing file while opening it. An empty catalog left behind would change
    // the error that the next opening gives.
    QVERIFY(!QFile::exists(env.catalogPath()));
}

void TestCatalog::openCatalog_damagedFile_failsAndKeepsFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("description"); // %1: the catalog's path; "(*)": any engine text
    const QString notCatalog = QString::fromUtf8("Файл \"%1\" не является каталогом или поврежден"
                                                 " (file is not a database)");
    QTest::newRow("text file") << QByteArray("this is not a catalog\n").repeated(300) << SQLITE_NOTADB
                               << notCatalog;
    QTest::newRow("truncated header") << QByteArray("SQLite format 3\0", 16) << SQLITE_NOTADB << notCatalog;
    // A real catalog whose first page points its cells past the page's end.
    QTemporaryDir dir;
    const QString made = dir.filePath(QStringLiteral("made.mdb"));
    QVERIFY(makeCatalog(made, {{1, QStringLiteral("Гоголь"), QStringLiteral("Вий"), {}, 0, 1, 1}}));
    QFile file(made);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray damaged = file.readAll();
    damaged.replace(108, 18, QByteArray(18, '\xff'));
    QTest::newRow("damaged first page")
            << damaged << SQLITE_CORRUPT << QString::fromUtf8("Файл каталога \"%1\" поврежден (*)");
}

void TestCatalog::openCatalog_damagedFile_failsAndKeepsFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, number);
    QFETCH(QString, description);
    TestEnv env;
    {
        // The inner block closes the file, so its bytes are on disk before the catalog is opened.
        QFile f(env.catalogPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    try {
        CatalogRef ref = OpenCatalog();
        QFAIL("a damaged catalog opened");
    } catch (const AppError &e) {
        QCOMPARE(e.number(), number);
        QCOMPARE(e.source(), QStringLiteral("OpenCatalog"));
        const QString expected = description.arg(env.catalogPath());
        // Which of its checks finds a damaged page first is the engine's affair, and so is its text.
        if (expected.endsWith(QLatin1String("(*)"))) {
            // chopped(2) takes off the "*)", so the text has to match up to the opening bracket
            // and end with a closing one; what stands between is left open.
            QVERIFY2(e.description().startsWith(expected.chopped(2))
                             && e.description().endsWith(QLatin1Char(')')),
                     qPrintable(e.description()));
        } else {
            QCOMPARE(e.description(), expected);
        }
    }
    QFile f(env.catalogPath());
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Opening must not repair, convert or empty a file it rejects.
    QCOMPARE(f.readAll(), content);
}

// A file of 0 bytes is a new catalog: set up on open as the first start sets one up, searched
// and written like any other.
void TestCatalog::openCatalog_emptyFile_isANewCatalog()
{
    TestEnv env;
    {
        QFile f(env.catalogPath());
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    CatalogRef ref = OpenCatalog();
    QCOMPARE((*QueryRows(*ref, QStringLiteral("select count(*) from b")))(0, 0).toLongLong(), 0);
    QCOMPARE((*QueryRows(*ref, QStringLiteral("pragma journal_mode")))(0, 0).toString(),
             QStringLiteral("wal"));
    const CatalogStamp stamp = ReadCatalogStamp(ref->handle());
    QVERIFY(stamp.tracked());
    QCOMPARE(stamp.generation, 0);
    CloseCatalog(ref);
    QVERIFY(insertBooks(env.catalogPath(),
                        {{1, QStringLiteral("Гоголь"), QStringLiteral("Вий"), {}, 0, 1, 1}}));
    const std::optional<CatalogRows> found = SearchBooks(QStringLiteral("гоголь"), QString(), QString(), 0);
    QVERIFY(found && found->rowCount() == 1);
    QCOMPARE((*found)(0, 0).toInt(), 1);
}

void TestCatalog::closeCatalog_twice_secondIsNoOp()
{
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), {}));
    CatalogRef ref = OpenCatalog();
    QVERIFY(ref);
    CloseCatalog(ref);
    // CloseCatalog empties the caller's reference, which is why a second call finds nothing left
    // to close.
    QVERIFY(!ref);
    CloseCatalog(ref);
    QVERIFY(!ref);
}

// Another process holds a rollback-journal catalog for 2 s: the opening and the search wait for
// it instead of failing with "database is locked".
void TestCatalog::openCatalog_lockedByAnotherProcess_waitsForIt()
{
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(),
                        {{5, QStringLiteral("Гоголь"), QStringLiteral("Нос"), {}, 0, 10, 1}}));
    QProcess holder;
    // The helper holds the lock for 2000 ms, counted from the moment it prints its line.
    holder.start(QStringLiteral(DZ_LOCKHOLDER), {env.catalogPath(), QStringLiteral("2000")});
    QVERIFY(holder.waitForReadyRead(10000));
    // Waiting for this line makes sure that the lock is held before OpenCatalog() runs; otherwise
    // the test could pass without having met a lock.
    QCOMPARE(holder.readLine(), QByteArray("locked\n"));
    {
        // Both calls have to outwait the lock. An attempt that gave up at once would throw here,
        // and the test would fail on the exception.
        CatalogRef ref = OpenCatalog();
        const auto rows = QueryRows(*ref, QStringLiteral("select n from b"));
        QVERIFY(rows);
        QCOMPARE((*rows)(0, 0), QVariant(qlonglong(5)));
    }
    QVERIFY(holder.waitForFinished(10000));
    // Exit code 0 means that the helper got its lock and ended its transaction without an error.
    QCOMPARE(holder.exitCode(), 0);
}

void TestCatalog::queryRows_tableIsColumnThenRow()
{
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(),
                        {{1, QStringLiteral("Гоголь"), {}, QStringLiteral("С"), 3, 10, 99},
                         {2, {}, QStringLiteral("Вий"), {}, 0, 20, 5}}));
    CatalogRef ref = OpenCatalog();
    const auto rows = QueryRows(*ref, QStringLiteral("select n, a, t, z from b order by n"));
    QVERIFY(rows);
    QCOMPARE(rows->columnCount(), 4);
    QCOMPARE(rows->rowCount(), 2);
    // The first index is the column and the second the row, both from 0: (0, 1) is n of the second
    // book, and (1, 0) is a of the first.
    QCOMPARE((*rows)(0, 1), QVariant(qlonglong(2)));
    QCOMPARE((*rows)(1, 0), QVariant(QStringLiteral("Гоголь")));
    // A database null comes back as a null QVariant, not as an empty string.
    QVERIFY((*rows)(1, 1).isNull());
    QVERIFY((*rows)(2, 0).isNull());
    QCOMPARE((*rows)(2, 1), QVariant(QStringLiteral("Вий")));
    QCOMPARE((*rows)(3, 0), QVariant(qlonglong(99)));
}

void TestCatalog::queryRows_noRows_givesNothing()
{
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), {{1, QStringLiteral("A"), {}, {}, 0, 10, 0}}));
    CatalogRef ref = OpenCatalog();
    // A query without rows gives an empty result, not a table of height 0, so callers have to test
    // it before they dereference it. The same statement with the value 1 shows that it is the
    // value that makes the difference.
    QVERIFY(!QueryRows(*ref, QStringLiteral("select n from b where n = ?"), {2}));
    QVERIFY(QueryRows(*ref, QStringLiteral("select n from b where n = ?"), {1}));
}

void TestCatalog::queryRows_bindsValues_data()
{
    QTest::addColumn<QVariant>("value");
    // A condition with one placeholder that the engine itself evaluates. It yields 1 when the
    // value arrives with the right type and content.
    QTest::addColumn<QString>("check");
    QTest::newRow("null") << QVariant() << QStringLiteral("? is null");
    // 1 shifted by 40 is 1099511627776, which does not fit in 32 bits, so a value cut to an int
    // would fail.
    QTest::newRow("integer") << QVariant(qlonglong(1) << 40) << QStringLiteral("? = 1099511627776");
    QTest::newRow("int") << QVariant(-7) << QStringLiteral("? = -7");
    // The value is bound and not pasted into the statement, so its apostrophe and semicolon stay
    // plain text. In the condition the apostrophe has to be doubled, because there it is part of
    // the SQL.
    QTest::newRow("text with apostrophe") << QVariant(QStringLiteral("O'Brien; drop table b"))
                                          << QStringLiteral("? = 'O''Brien; drop table b'");
    QTest::newRow("cyrillic text") << QVariant(QStringLiteral("Ёж")) << QStringLiteral("? = 'Ёж'");
    // SQLite has no separate boolean type, so true must arrive as the integer 1. Bound as text it
    // would not equal the number.
    QTest::newRow("true") << QVariant(true) << QStringLiteral("? = 1");
    QTest::newRow("false") << QVariant(false) << QStringLiteral("? = 0");
}

void TestCatalog::queryRows_bindsValues()
{
    QFETCH(QVariant, value);
    QFETCH(QString, check);
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), {}));
    CatalogRef ref = OpenCatalog();
    const auto rows = QueryRows(*ref, QStringLiteral("select ") + check, {value});
    QVERIFY(rows);
    QCOMPARE((*rows)(0, 0), QVariant(qlonglong(1)));
    // count(*) gives a row even for an empty table, so a result here means that table b still
    // exists.
    QVERIFY(QueryRows(*ref, QStringLiteral("select count(*) from b"))); // table b still there
}

void TestCatalog::queryRows_badStatement_raisesEngineError()
{
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), {}));
    CatalogRef ref = OpenCatalog();
    try {
        QueryRows(*ref, QStringLiteral("select x from nowhere"));
        QFAIL("a bad statement ran");
    } catch (const AppError &e) {
        // The raised error carries the engine's number, and its text joins the catalog's path with
        // the engine's own message.
        QCOMPARE(e.number(), SQLITE_ERROR);
        QCOMPARE(e.description(),
                 QString::fromUtf8("Ошибка в каталоге \"%1\" (no such table: nowhere)")
                         .arg(env.catalogPath()));
    }
}

void TestCatalog::executeSql_wrongNumberOfValues_runsNothing_data()
{
    QTest::addColumn<QVariantList>("values");
    // The statement below has two placeholders, so one value is too few and three are too many.
    QTest::newRow("too few") << QVariantList{1};
    QTest::newRow("too many") << QVariantList{1, QStringLiteral("x"), 3};
}

void TestCatalog::executeSql_wrongNumberOfValues_runsNothing()
{
    QFETCH(QVariantList, values);
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), {}));
    CatalogRef ref = OpenCatalog();
    try {
        // SQLite treats a placeholder without a value as null, so with one value the insert would
        // otherwise succeed and store a row without a. The count has to be checked before the
        // statement runs.
        ExecuteSql(*ref, QStringLiteral("insert into b (n, a) values (?, ?)"), values);
        QFAIL("ran with the wrong number of values");
    } catch (const AppError &e) {
        QCOMPARE(e.number(), SQLITE_RANGE);
        QCOMPARE(e.source(), QStringLiteral("ExecuteSql"));
    }
    // An empty result means that no row was inserted before the error was raised.
    QVERIFY(!QueryRows(*ref, QStringLiteral("select n from b")));
}

void TestCatalog::queryRows_textComesBackAsStored_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("ascii") << QByteArray("Smith, John");
    QTest::newRow("cyrillic") << QByteArray("Ёлка и ёж");
    QTest::newRow("three-byte characters") << QByteArray("Том №2 — «Сказки» €");
    // The four bytes are a single character that takes two units in a QString.
    QTest::newRow("beyond BMP") << QByteArray("Смайл \xF0\x9F\x98\x80!");
    QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBFТекст");
    // Three kinds of damage: a lead byte followed by a bracket, a three-byte sequence cut after
    // two bytes, and an encoded half of a surrogate pair.
    QTest::newRow("malformed bytes") << QByteArray("a\xC3(b\xE2\x82z\xED\xA0\x80");
    // Two overlong spellings of the slash, 0x2F, in two and in three bytes. UTF-8 allows the
    // one-byte form alone.
    QTest::newRow("overlong") << QByteArray("\xC0\xAF\xE0\x80\xAF");
    QTest::newRow("empty") << QByteArray("");
}

void TestCatalog::queryRows_textComesBackAsStored()
{
    QFETCH(QByteArray, utf8);
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), {}));
    CatalogRef ref = OpenCatalog();
    // The bytes go in as they are (a blob cast to text), so malformed ones reach the reader.
    const auto rows = QueryRows(*ref, QStringLiteral("select cast(? as text)"), {utf8});
    QVERIFY(rows);
    // Text has to come back as a QString even when it is empty or malformed, not as raw bytes.
    QCOMPARE((*rows)(0, 0).typeId(), QMetaType::QString);
    // Qt's own decoding is the measure, so malformed bytes must turn into the same replacement
    // characters that fromUtf8 gives.
    QCOMPARE((*rows)(0, 0).toString(), QString::fromUtf8(utf8));
}

void TestCatalog::sqlLiteral_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("literal");
    // Null becomes the bare word, without quotes, so that it stays apart from a text.
    QTest::newRow("null") << QVariant() << QStringLiteral("NULL");
    QTest::newRow("empty") << QVariant(QString(QLatin1String(""))) << QStringLiteral("''");
    QTest::newRow("apostrophe") << QVariant(QStringLiteral("O'Brien")) << QStringLiteral("'O''Brien'");
    // Each of the two apostrophes is doubled, which makes four, and the enclosing pair brings the
    // literal to six.
    QTest::newRow("only apostrophes") << QVariant(QStringLiteral("''")) << QStringLiteral("''''''");
    // Numbers are quoted as well, so the literal is a text to the engine.
    QTest::newRow("number") << QVariant(42) << QStringLiteral("'42'");
}

void TestCatalog::sqlLiteral()
{
    QFETCH(QVariant, value);
    QFETCH(QString, literal);
    QCOMPARE(SqlLiteral(value), literal);
}

void TestCatalog::getLastUpdate_emptyAndFilled()
{
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), {}));
    CatalogRef ref = OpenCatalog();
    // A catalog without books gives 0, not an error.
    QCOMPARE(GetLastUpdate(*ref), 0);
    // The connection is let go before insertBooks() writes to the same file by its path; the
    // catalog is then opened anew to read the added rows.
    CloseCatalog(ref);
    QVERIFY(insertBooks(env.catalogPath(),
                        {{1, {}, {}, {}, 0, 1700000000, 0}, {2, {}, {}, {}, 0, 1043107200, 0}}));
    ref = OpenCatalog();
    // The larger date belongs to the first row, so taking the date of the last row or of the
    // highest id would give 1043107200 and fail.
    QCOMPARE(GetLastUpdate(*ref), 1700000000);
}

void TestCatalog::dateToUnix_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<qint32>("seconds");
    QTest::newRow("epoch") << QDate(1970, 1, 1) << 0;
    QTest::newRow("second day") << QDate(1970, 1, 2) << 86400;
    // Days before 1970 count backwards: one day earlier is -86400.
    QTest::newRow("before 1970") << QDate(1969, 12, 31) << -86400;
    QTest::newRow("2003-01-21") << QDate(2003, 1, 21) << 1043107200;
    // 24855 days of 86400 seconds are 2147472000. One day more would be 2147558400, past the
    // largest qint32, 2147483647.
    QTest::newRow("last day that fits") << QDate(2038, 1, 19) << 2147472000;
    // Values out of range stop at the limit. Wrapping around would turn a far future date into a
    // negative number and upset comparisons by date.
    QTest::newRow("past 2038 saturates") << QDate(2038, 1, 20) << std::numeric_limits<qint32>::max();
    QTest::newRow("far future saturates") << QDate(9999, 12, 31) << std::numeric_limits<qint32>::max();
    // The mirror case: -24855 days still fit, while a day earlier gives -2147558400, below the
    // smallest qint32.
    QTest::newRow("first day that fits") << QDate(1901, 12, 14) << -2147472000;
    QTest::newRow("too early saturates") << QDate(1901, 12, 13) << std::numeric_limits<qint32>::min();
}

void TestCatalog::dateToUnix()
{
    QFETCH(QDate, day);
    QFETCH(qint32, seconds);
    QCOMPARE(DateToUnix(day), seconds);
}

void TestCatalog::dateToUnix_ignoresTimeOfDayAndZone()
{
    QCOMPARE(DateToUnix(QDateTime(QDate(1970, 1, 1), QTime(23, 59, 59), Qt::UTC)), 0);
    // Noon at +14 hours is still 1 January in UTC. The result is 86400 all the same, because the
    // date as written counts and no conversion to UTC takes place.
    QCOMPARE(DateToUnix(QDateTime(QDate(1970, 1, 2), QTime(12, 0), Qt::OffsetFromUTC, 14 * 3600)), 86400);
    QCOMPARE(DateToUnix(QDateTime(QDate(1970, 1, 2), QTime(0, 30), Qt::OffsetFromUTC, -11 * 3600)), 86400);
}

void TestCatalog::unixToDateTime_noTimeZone()
{
    // 23 hours and 59 seconds after the start of 2003-01-21, so 23:00:59 is expected whatever time
    // zone the machine has. A shift to local time would change the hour and possibly the day.
    const QDateTime t = UnixToDateTime(1043107200 + 3600 * 23 + 59);
    QCOMPARE(t.date(), QDate(2003, 1, 21));
    QCOMPARE(t.time(), QTime(23, 0, 59));
    // One second before 1970 has to fall on the day before, so negative values must not be taken
    // for errors or rounded towards zero.
    QCOMPARE(UnixToDateTime(-1).date(), QDate(1969, 12, 31));
}

// SQLite's built-in like ignores case for ASCII letters alone, so the Cyrillic, Greek and accented
// rows need a like with wider case folding on the catalog's connection.
void TestCatalog::like_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matches");
    QTest::newRow("cyrillic prefix, lower pattern") << "Достоевский Фёдор"
                                                    << "достоев%" << true;
    QTest::newRow("cyrillic, upper pattern") << "ёлка"
                                             << "ЁЛКА" << true;
    QTest::newRow("cyrillic, lower pattern") << "ЁЛКА"
                                             << "ёлка" << true;
    // Case is ignored, but different letters stay different: ё and е are not treated as one.
    QTest::newRow("ё is not е") << "ёлка"
                                << "елка" << false;
    QTest::newRow("ukrainian Ї") << "Їжак"
                                 << "їжак" << true;
    QTest::newRow("latin accents") << "ÉCOLE"
                                   << "école" << true;
    QTest::newRow("greek") << "ΣΟΦΙΑ"
                           << "σοφια" << true;
    QTest::newRow("whole value only") << "Сон"
                                      << "сон" << true;
    QTest::newRow("longer value") << "Сонник"
                                  << "сон" << false;
    QTest::newRow("contains") << "Гарри Поттер и кубок"
                              << "%ПОТТЕР%" << true;
    QTest::newRow("suffix") << "Крепкий сон"
                            << "%сон" << true;
    QTest::newRow("suffix anchored") << "Бессонница"
                                     << "%сон" << false;
    // After ов is found at the end of the surname, the search for пёт goes on behind it. In the
    // next row ов comes last and nothing is left to search.
    QTest::newRow("pieces in order") << "Иванов Пётр"
                                     << "%ов%пёт%" << true;
    QTest::newRow("pieces out of order") << "Пётр Иванов"
                                         << "%ов%пёт%" << false;
    // аб uses up the first two characters and leaves а, in which ба cannot be found. The middle
    // letter must not serve both pieces.
    QTest::newRow("pieces may not overlap") << "аба"
                                            << "%аб%ба%" << false;
    QTest::newRow("percent matches empty") << ""
                                           << "%" << true;
    QTest::newRow("empty pattern, empty value") << ""
                                                << "" << true;
    QTest::newRow("empty pattern, text") << "а"
                                         << "" << false;
    // The letter takes two bytes in UTF-8, so an underscore has to stand for a character and not
    // for a byte.
    QTest::newRow("underscore one cyrillic char") << "я"
                                                  << "_" << true;
    QTest::newRow("underscore not two") << "яя"
                                        << "_" << false;
    QTest::newRow("underscore not none") << ""
                                         << "_" << false;
    QTest::newRow("underscore inside") << "Шторм"
                                       << "ш_орм" << true;
    // The character is four bytes in UTF-8 and two units in a QString, yet one underscore covers
    // it. The literal is split because b is a hex digit and would be read as part of the last
    // escape.
    QTest::newRow("underscore beyond BMP") << QString::fromUtf8("a\xF0\x9F\x98\x80"
                                                                "b")
                                           << "a_b" << true;
    QTest::newRow("underscore and percent") << "Штурм"
                                            << "%т_р%" << true;
    QTest::newRow("prefix longer than value") << "аб"
                                              << "абв%" << false;
    // Prefix and suffix each fit on their own, but together they need four characters and the
    // value has three. The row below has five, and the percent takes the ю.
    QTest::newRow("prefix and suffix share no chars") << "абв"
                                                      << "аб%бв" << false;
    QTest::newRow("prefix and suffix") << "абюбв"
                                       << "аб%бв" << true;
}

void TestCatalog::like()
{
    QFETCH(QString, value);
    QFETCH(QString, pattern);
    QFETCH(bool, matches);
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), {}));
    CatalogRef ref = OpenCatalog();
    // The values are bound in the order of the placeholders: the text first, then the pattern.
    const auto rows = QueryRows(*ref, QStringLiteral("select ? like ?"), {value, pattern});
    QVERIFY(rows);
    QCOMPARE((*rows)(0, 0), QVariant(qlonglong(matches ? 1 : 0)));
}

void TestCatalog::like_malformedBytes_data()
{
    QTest::addColumn<QByteArray>("value");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<bool>("matches");
    // Decoded without a check for overlong forms, C1 81 would give 0x41, the letter A, and would
    // match the pattern.
    QTest::newRow("overlong A is no letter") << QByteArray("\xC1\x81") << "a" << false;
    // The same trap in three bytes: E0 80 AF would come out as 0x2F, the slash.
    QTest::newRow("overlong slash is no slash") << QByteArray("\xE0\x80\xAF") << "%/%" << false;
    // C3 announces a second byte, but y is not a continuation byte. The underscore takes the C3
    // alone, and y must still be there to match.
    QTest::newRow("a stray byte is one character") << QByteArray("x\xC3y") << "x_y" << true;
    // After the stray FF the bytes spell Ёлка. The percent takes the stray byte, and the letters
    // behind it are compared without regard to case as usual.
    QTest::newRow("text after a stray byte")
            << QByteArray("\xFF\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0") << "%ёлка" << true;
}

void TestCatalog::like_malformedBytes()
{
    QFETCH(QByteArray, value);
    QFETCH(QString, pattern);
    QFETCH(bool, matches);
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), {}));
    CatalogRef ref = OpenCatalog();
    // The bytes are bound as a blob and cast to text, so they reach like unchanged, which a value
    // passed as a QString could not ensure.
    const auto rows = QueryRows(*ref, QStringLiteral("select cast(? as text) like ?"), {value, pattern});
    QCOMPARE((*rows)(0, 0), QVariant(qlonglong(matches ? 1 : 0)));
}

void TestCatalog::like_nullNeverMatches()
{
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(),
                        {{1, {}, QStringLiteral("Т"), {}, 0, 0, 0},
                         {2, QStringLiteral("А"), QStringLiteral("Т"), {}, 0, 0, 0}}));
    CatalogRef ref = OpenCatalog();
    // Even a lone percent does not match null: the comparison itself yields null, which where
    // treats as false. Book 1 without an author is therefore left out, and a search by pattern
    // does not list it.
    const auto rows = QueryRows(*ref, QStringLiteral("select n from b where a like '%'"));
    QVERIFY(rows);
    QCOMPARE(rows->rowCount(), 1);
    QCOMPARE((*rows)(0, 0), QVariant(qlonglong(2)));
}

void TestCatalog::like_escape()
{
    TestEnv env;
    QVERIFY(makeCatalog(env.catalogPath(), {}));
    CatalogRef ref = OpenCatalog();
    // The exclamation mark makes the percent behind it an ordinary character, so 100% matches and
    // 1000, which a wildcard would accept, does not.
    const QString sql = QStringLiteral("select ? like '100!%' escape '!'");
    QCOMPARE((*QueryRows(*ref, sql, {QStringLiteral("100%")}))(0, 0), QVariant(qlonglong(1)));
    QCOMPARE((*QueryRows(*ref, sql, {QStringLiteral("1000")}))(0, 0), QVariant(qlonglong(0)));
    // The escape has to be a single character. Two raise an AppError, although the pattern does
    // not use an escape at all.
    QVERIFY_THROWS_EXCEPTION(AppError, QueryRows(*ref, QStringLiteral("select 'a' like 'a' escape 'xy'")));
}

QTEST_GUILESS_MAIN(TestCatalog)
#include "tst_catalog.moc"
