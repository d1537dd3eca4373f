// Reading and applying one update portion to a real catalog file: stored values, skipped records,
// the search store after a replacement, renames of stored book files, the root's NEXT, nesting and
// refused documents, and the rollback of a portion.
#include "catalog/catalog.h"
#include "catalogfixture.h"
#include "msgboxresponder.h"
#include "platform/apperror.h"
#include "platform/msgbox.h"
#include "searchstore/searchbooks.h"
#include "searchstore/searchstorekeeper.h"
#include "serverlink/portionapply.h"
#include "serverlink/portionparse.h"
#include "testenv.h"
#include "testfiles.h"
#include <QDir>
#include <QFile>
#include <QtTest>
#include <sqlite3.h>

using namespace modTools;

namespace {

// One catalog row in the column order of the select in catalogRows. The texts stay QVariant
// because a QString compares equal whether it is null or empty, and the tests tell the two apart.
struct Row {
    qint32 n;
    QVariant a, t, s;
    qint64 p, d, z;
};

// Opens and closes its own catalog reference, so it can be called before and after a portion.
// Sorting by n fixes the positions the tests index by; a query without a result gives an empty
// vector.
QVector<Row> catalogRows()
{
    CatalogRef conn = OpenCatalog();
    const auto rows = QueryRows(*conn, QStringLiteral("select n,a,t,s,p,d,z from b order by n"));
    QVector<Row> out;
    if (rows) {
        // Cells are addressed as (column, row), so the first index follows the select list and the
        // second is the running row.
        for (int r = 0; r < rows->rowCount(); ++r)
            out.append({qint32((*rows)(0, r).toLongLong()), (*rows)(1, r), (*rows)(2, r), (*rows)(3, r),
                        (*rows)(4, r).toLongLong(), (*rows)(5, r).toLongLong(), (*rows)(6, r).toLongLong()});
    }
    CloseCatalog(conn);
    return out;
}

// Null and empty text are different values here.
bool sameText(const QVariant &actual, const QVariant &expected)
{
    // A null QVariant also turns into an empty string, so comparing toString() alone would let a
    // null pass for "". The null flags have to agree first.
    return actual.isNull() == expected.isNull() && actual.toString() == expected.toString();
}

// Lists plain files only. The explicit sort makes the result independent of the directory's order,
// so a test can compare whole lists.
QStringList booksOnDisk(const QString &dir)
{
    QStringList names = QDir(dir).entryList(QDir::Files);
    names.sort();
    return names;
}

} // namespace

class TestPortionApply : public QObject {
    Q_OBJECT

private:
    // Reads a portion whose root holds body as the synchronization does and writes it.
    PortionOutcome apply(const QString &body, int *callbacks = nullptr)
    {
        // Parsing decides which records are skipped and writing decides which are applied, so the
        // outcome is put together from both steps. An AppError from the writer passes through to
        // the test, and then callbacks is left unset.
        ParsedPortion parsed;
        QString reason;
        // The body is wrapped in a root element, so it may hold several sibling records. A body
        // that does not parse is a mistake in the test itself, hence qFatal, which ends the whole
        // run.
        if (!ParsePortion(QStringLiteral("<P>%1</P>").arg(body).toUtf8(), 4096, &parsed, &reason))
            qFatal("fixture portion does not parse: %s", qPrintable(reason));
        int count = 0;
        PortionWriter writer;
        // The callback must come once per applied record with a running total of 1, 2, 3 and so
        // on. A failed QCOMPARE in the lambda leaves only the lambda, but the test is still marked
        // as failed.
        PortionOutcome outcome = writer.write(std::move(parsed.records), [&count](int applied) {
            ++count;
            QCOMPARE(applied, count);
        });
        // The skip count comes from the parser; only parsed.records was moved away, so this field
        // is still valid here.
        outcome.skipped = parsed.skipped;
        if (callbacks)
            *callbacks = count;
        return outcome;
    }

    // Optional, so that the responder can be built in init and destroyed in cleanup and lives for
    // exactly one test row. QtTest calls cleanup after a failed row too.
    std::optional<MsgBoxResponder> m_boxes;

private slots:
    // RenameFile's question would mean a failed rename: no test here expects a box.
    void init() { m_boxes.emplace(); }
    void cleanup() { m_boxes.reset(); }

    // Each row gives one record and the column values expected from it. Rows with stored set to
    // false carry fillers, because the test returns before it fetches them.
    void applyRecord_storesColumns_data()
    {
        QTest::addColumn<QString>("record");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<qint32>("n");
        QTest::addColumn<QVariant>("a");
        QTest::addColumn<QVariant>("t");
        QTest::addColumn<QVariant>("s");
        QTest::addColumn<qint64>("p");
        QTest::addColumn<qint64>("d");
        QTest::addColumn<qint64>("z");
        const QVariant null;
        // Built from a literal so that the string is empty but not null; a default QString would
        // be null.
        const QVariant empty = QString(QLatin1String(""));

        QTest::newRow("every attribute")
                << QStringLiteral("<B N=\"7\" A=\"Толстой Лев\" T=\"Война и мир\" S=\"Эпопея\" P=\"3\" "
                                  "D=\"1700000000\" Z=\"12345\"/>")
                << true << 7 << QVariant(QStringLiteral("Толстой Лев"))
                << QVariant(QStringLiteral("Война и мир")) << QVariant(QStringLiteral("Эпопея")) << qint64(3)
                << qint64(1700000000) << qint64(12345);
        QTest::newRow("absent texts are null, absent numbers 0")
                << QStringLiteral("<B N=\"7\"/>") << true << 7 << null << null << null << qint64(0)
                << qint64(0) << qint64(0);
        QTest::newRow("empty texts stay empty, empty numbers 0")
                << QStringLiteral("<B N=\"7\" A=\"\" T=\"\" S=\"\" P=\"\" D=\"\" Z=\"\"/>") << true << 7
                << empty << empty << empty << qint64(0) << qint64(0) << qint64(0);
        // Pasted into a statement, the apostrophe in A would end the text and the rest would run
        // as SQL. The two apostrophes in T must not shrink to one, and &quot; is decoded to a
        // quote by the XML reader.
        QTest::newRow("apostrophes and SQL in the texts stored exactly")
                << QStringLiteral(
                           "<B N=\"7\" A=\"O'Brien'); delete from b; --\" T=\"''\" S=\"&quot;x&quot;\"/>")
                << true << 7 << QVariant(QStringLiteral("O'Brien'); delete from b; --"))
                << QVariant(QStringLiteral("''")) << QVariant(QStringLiteral("\"x\"")) << qint64(0)
                << qint64(0) << qint64(0);
        // The largest and smallest signed 32-bit values are still accepted. A plus sign and
        // leading zeros are allowed as well: "+5" gives 5 and "007" gives 7.
        QTest::newRow("32-bit limits, sign, leading zeros")
                << QStringLiteral("<B N=\"2147483647\" P=\"+5\" D=\"-2147483648\" Z=\"007\"/>") << true
                << 2147483647 << null << null << null << qint64(5) << qint64(-2147483648LL) << qint64(7);

        // Adds a row whose record must be left out; the name says what is wrong with it.
        const auto skipped = [&](const char *name, const char *record) {
            QTest::newRow(name) << QString::fromUtf8(record) << false << 0 << null << null << null
                                << qint64(0) << qint64(0) << qint64(0);
        };
        skipped("no N", "<B A=\"x\" T=\"y\"/>");
        // An empty N drops the record, while an empty P, D or Z in the rows above reads as 0.
        skipped("empty N", "<B N=\"\" T=\"y\"/>");
        skipped("N not decimal", "<B N=\"7a\"/>");
        skipped("N in hexadecimal", "<B N=\"0x10\"/>");
        // One above the signed maximum 2147483647.
        skipped("N beyond 32 bits", "<B N=\"2147483648\"/>");
        skipped("P with a blank", "<B N=\"7\" P=\" 3\"/>");
        // Too long even for 64 bits, so the conversion itself has to fail, not just a later 32-bit
        // range check.
        skipped("N of 25 digits", "<B N=\"9999999999999999999999999\"/>");
        // This is 2 to the power of 32, whose low 32 bits are all zero. Cutting it down to 32 bits
        // would quietly store 0 instead of skipping the record.
        skipped("D beyond 32 bits", "<B N=\"7\" D=\"4294967296\"/>");
        skipped("D below 32 bits", "<B N=\"7\" D=\"-2147483649\"/>");
        skipped("Z a fraction", "<B N=\"7\" Z=\"1.5\"/>");
        skipped("Z only a sign", "<B N=\"7\" Z=\"-\"/>");
    }

    void applyRecord_storesColumns()
    {
        QFETCH(QString, record);
        QFETCH(bool, stored);
        TestEnv env;
        QVERIFY(makeCatalog(env.catalogPath(), {}));

        // A good record after it shows that a skipped one does not end the portion.
        int callbacks = 0;
        const PortionOutcome outcome =
                apply(record + QStringLiteral("<B N=\"100\" T=\"после\"/>"), &callbacks);
        QCOMPARE(outcome.applied, stored ? 2 : 1);
        QCOMPARE(outcome.skipped, stored ? 0 : 1);
        // A skipped record causes no callback.
        QCOMPARE(callbacks, outcome.applied);

        const QVector<Row> rows = catalogRows();
        QCOMPARE(rows.size(), outcome.applied);
        // Rows come sorted by n, so the extra record 100 is last after book 7 but first before
        // book 2147483647. When the tested record was skipped, the single row is both first and
        // last.
        const Row &after = rows.constLast().n == 100 ? rows.constLast() : rows.constFirst();
        QCOMPARE(after.n, 100);
        QCOMPARE(after.t.toString(), QStringLiteral("после"));
        if (!stored)
            return;
        QFETCH(qint32, n);
        QFETCH(QVariant, a);
        QFETCH(QVariant, t);
        QFETCH(QVariant, s);
        QFETCH(qint64, p);
        QFETCH(qint64, d);
        QFETCH(qint64, z);
        // The same choice for the tested record: 7 sorts before 100, 2147483647 after it.
        const Row &row = rows.constFirst().n == n ? rows.constFirst() : rows.constLast();
        QCOMPARE(row.n, n);
        QVERIFY2(sameText(row.a, a), qPrintable(row.a.toString()));
        QVERIFY2(sameText(row.t, t), qPrintable(row.t.toString()));
        QVERIFY2(sameText(row.s, s), qPrintable(row.s.toString()));
        QCOMPARE(row.p, p);
        QCOMPARE(row.d, d);
        QCOMPARE(row.z, z);
    }

    void replaceRow_keepsOneRowAndSearchIndexCurrent()
    {
        TestEnv env;
        QVERIFY(makeCatalog(
                env.catalogPath(),
                {{5, QStringLiteral("Гоголь"), QStringLiteral("Старое название"), QVariant(), 0, 100, 1},
                 {6, QStringLiteral("Чехов"), QStringLiteral("Степь"), QVariant(), 0, 90, 1}}));
        // The program's search store, made before the portion, has to follow it.
        StartSearchStore();
        // The store has to be complete before the portion is written; built afterwards, it would
        // simply contain the new rows and prove nothing about updates.
        WaitForSearchStore();
        // Stops the store on every way out, including the early return of a failed check. Being
        // declared after env, it is destroyed first, so the store ends before the test environment
        // does.
        struct Stop {
            ~Stop() { StopSearchStore(); }
        } stop;

        // Two records for the same book: both count as applied, yet the table keeps two rows and
        // book 5 ends with the values of the second record.
        const PortionOutcome outcome =
                apply(QStringLiteral("<B N=\"5\" A=\"Гоголь\" T=\"Промежуточное\" D=\"200\"/><B N=\"5\" "
                                     "A=\"Гоголь Н.\" T=\"Мёртвые души\" D=\"300\"/>"));
        QCOMPARE(outcome.applied, 2);

        const QVector<Row> rows = catalogRows();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].t.toString(), QStringLiteral("Мёртвые души"));
        QCOMPARE(rows[0].a.toString(), QStringLiteral("Гоголь Н."));
        QCOMPARE(rows[0].d, qint64(300));
        QCOMPARE(rows[1].t.toString(), QStringLiteral("Степь"));

        // The search structures follow the replaced rows: old texts are gone, new ones found.
        QVERIFY(!SearchBooks(QString(), QStringLiteral("*Старое*"), QString(), 0));
        // The title from the first of the two records must leave no trace in the search either.
        QVERIFY(!SearchBooks(QString(), QStringLiteral("*Промежуточное*"), QString(), 0));
        // The pattern is in lower case and the stored title begins with a capital, so this also
        // checks that Cyrillic letters match regardless of case.
        const auto found = SearchBooks(QString(), QStringLiteral("*мёртвые*"), QString(), 0);
        QVERIFY(found);
        QCOMPARE(found->rowCount(), 1);
        QCOMPARE((*found)(0, 0).toLongLong(), 5LL);
        // Runs the same search by a plain scan and by the default plan; all seven columns must
        // agree. The stored D values 300 and 90 lie on either side of 150, so one row is expected.
        const auto plain = SearchBooks(QString(), QStringLiteral("*"), QString(), 150, SearchPlan::PlainScan);
        const auto stored = SearchBooks(QString(), QStringLiteral("*"), QString(), 150);
        QVERIFY(plain && stored && stored->rowCount() == 1);
        for (int c = 0; c < 7; ++c)
            QCOMPARE((*stored)(c, 0), (*plain)(c, 0));
    }

    // Each row lists the files before the portion, the records, and the files expected afterwards.
    // The number in square brackets ties a file to the record's N.
    void renameStoredFile_data()
    {
        QTest::addColumn<QStringList>("before");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QStringList>("after");

        QTest::newRow("title changed") << QStringList{QStringLiteral("Гоголь - Старое.[5].txt")}
                                       << QStringLiteral("<B N=\"5\" A=\"Гоголь\" T=\"Новое\"/>")
                                       << QStringList{QStringLiteral("Гоголь - Новое.[5].txt")};
        // A name that differs only in case counts as already right, so the file keeps its old
        // spelling, extension included.
        QTest::newRow("only letter case differs")
                << QStringList{QStringLiteral("гоголь - мёртвые ДУШИ.[5].TXT")}
                << QStringLiteral("<B N=\"5\" A=\"Гоголь\" T=\"Мёртвые души\"/>")
                << QStringList{QStringLiteral("гоголь - мёртвые ДУШИ.[5].TXT")};
        // Blanks around the author are dropped, the question mark becomes an underscore and the
        // colon a hyphen.
        QTest::newRow("name made safe and trimmed")
                << QStringList{QStringLiteral("Гоголь - Старое.[5].txt")}
                << QStringLiteral("<B N=\"5\" A=\" Гоголь \" T=\"Что? Где: когда\"/>")
                << QStringList{QStringLiteral("Гоголь - Что_ Где- когда.[5].txt")};
        QTest::newRow("title absent: name kept") << QStringList{QStringLiteral("Гоголь - Старое.[5].txt")}
                                                 << QStringLiteral("<B N=\"5\" A=\"Другой\"/>")
                                                 << QStringList{QStringLiteral("Гоголь - Старое.[5].txt")};
        QTest::newRow("author absent: name kept") << QStringList{QStringLiteral("Гоголь - Старое.[5].txt")}
                                                  << QStringLiteral("<B N=\"5\" T=\"Новое\"/>")
                                                  << QStringList{QStringLiteral("Гоголь - Старое.[5].txt")};
        // "[15]" also ends in "5]", so the whole bracketed number has to be compared to keep this
        // file out.
        QTest::newRow("another book's file untouched")
                << QStringList{QStringLiteral("Гоголь - Старое.[15].txt")}
                << QStringLiteral("<B N=\"5\" A=\"Гоголь\" T=\"Новое\"/>")
                << QStringList{QStringLiteral("Гоголь - Старое.[15].txt")};
        // The second record must find the file under the name the first one gave it: Старое
        // becomes Второе, then Третье.
        QTest::newRow("renamed twice in one portion")
                << QStringList{QStringLiteral("Гоголь - Старое.[5].txt")}
                << QStringLiteral(
                           "<B N=\"5\" A=\"Гоголь\" T=\"Второе\"/><B N=\"5\" A=\"Гоголь\" T=\"Третье\"/>")
                << QStringList{QStringLiteral("Гоголь - Третье.[5].txt")};
    }

    void renameStoredFile()
    {
        QFETCH(QStringList, before);
        QFETCH(QString, body);
        QFETCH(QStringList, after);
        TestEnv env;
        QVERIFY(makeCatalog(env.catalogPath(), {}));
        QVERIFY(QDir().mkpath(env.booksDir()));
        for (const QString &name : before)
            QVERIFY(writeFile(env.booksDir() + QLatin1Char('/') + name, name.toUtf8()));

        apply(body);

        QCOMPARE(booksOnDisk(env.booksDir()), after);
        // A renamed file is the same file: its content travels with it.
        QFile f(env.booksDir() + QLatin1Char('/') + after.constFirst());
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before.constFirst().toUtf8());
        QCOMPARE(catalogRows().size(), 1);
    }

    void parse_nextDtdAndNesting_data()
    {
        QTest::addColumn<QByteArray>("document");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("next");
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("reason"); // how the reason of a refused document begins, in Russian
        // The root's NEXT as read from the start of the body alone, before the whole is parsed.
        QTest::addColumn<QString>("ahead");

        QTest::newRow("NEXT and two records") << QByteArray(
                "<?xml version=\"1.0\"?><any NEXT=\"http://h/u?c=1&amp;r=2\"><B N=\"1\"/><B N=\"2\"/></any>")
                                              << true << QStringLiteral("http://h/u?c=1&r=2") << 2
                                              << QString() << QStringLiteral("http://h/u?c=1&r=2");
        QTest::newRow("comment and instruction before the root")
                << QByteArray("<!-- c --><?pi x?><P NEXT=\"http://h/2\"><B N=\"1\"/></P>") << true
                << QStringLiteral("http://h/2") << 1 << QString() << QStringLiteral("http://h/2");
        QTest::newRow("no NEXT: the last portion")
                << QByteArray("<P><B N=\"1\"/></P>") << true << QString() << 1 << QString() << QString();
        // Only the root's own children are records, as the document's child elements are.
        QTest::newRow("nested B and other elements ignored")
                << QByteArray("<P NEXT=\"\"><X><B N=\"9\"/></X><B N=\"1\"><B N=\"8\"/></B><C N=\"7\"/></P>")
                << true << QString() << 1 << QString() << QString();
        QTest::newRow("DTD refused") << QByteArray(
                "<!DOCTYPE P [<!ENTITY e \"x\">]><P><B N=\"1\" A=\"&e;\"/></P>")
                                     << false << QString() << 0
                                     << QStringLiteral("Документ содержит объявление DTD (строка 1): такие "
                                                       "документы не принимаются")
                                     << QString();
        QTest::newRow("DTD before a root with NEXT")
                << QByteArray("<!DOCTYPE P><P NEXT=\"http://h/2\"><B N=\"1\"/></P>") << false << QString()
                << 0 << QStringLiteral("Документ содержит объявление DTD") << QString();
        QTest::newRow("not well-formed")
                << QByteArray("<P><B N=\"1\"></P>") << false << QString() << 0
                << QStringLiteral("Открывающий и закрывающий теги не совпадают. (строка 1, позиция ")
                << QString();
        // Read ahead from a sound start; the whole document is still refused.
        QTest::newRow("broken after a root with NEXT")
                << QByteArray("<P NEXT=\"http://h/2\"><B N=\"1\"></P>") << false << QString() << 0
                << QStringLiteral("Открывающий и закрывающий теги не совпадают. (строка 1, позиция ")
                << QStringLiteral("http://h/2");
        QTest::newRow("broken root") << QByteArray("<P NEXT=\"http://h/2><B N=\"1\"/></P>") << false
                                     << QString() << 0 << QString() << QString();
        QTest::newRow("attribute twice")
                << QByteArray("<P><B N=\"1\" N=\"2\"/></P>") << false << QString() << 0
                << QStringLiteral("Атрибут «N» задан дважды. (строка 1, позиция ") << QString();
        QTest::newRow("not in the declared encoding")
                << QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><P><B N=\"1\" A=\"\xff\"/></P>")
                << false << QString() << 0
                << QStringLiteral("Текст документа не в объявленной кодировке. (строка 1, позиция ")
                << QString();
        QTest::newRow("empty body") << QByteArray() << false << QString() << 0
                                    << QStringLiteral("Документ оборван: он кончился раньше, чем закрыты "
                                                      "его элементы. (строка 1, позиция 0)")
                                    << QString();
    }

    void parse_nextDtdAndNesting()
    {
        QFETCH(QByteArray, document);
        QFETCH(bool, ok);
        QFETCH(QString, next);
        QFETCH(int, records);
        QFETCH(QString, reason);
        ParsedPortion parsed;
        QString why;
        QCOMPARE(ParsePortion(document, 4096, &parsed, &why), ok);
        QCOMPARE(why.isEmpty(), ok);
        QVERIFY2(why.startsWith(reason), qPrintable(why));
        QCOMPARE(parsed.next, next);
        QCOMPARE(int(parsed.records.size()), records);
        QFETCH(QString, ahead);
        QCOMPARE(PortionNextAhead(document), ahead);
    }

    void databaseError_rollsBackWholePortion()
    {
        TestEnv env;
        QVERIFY(makeCatalog(env.catalogPath(),
                            {{1, QStringLiteral("Пушкин"), QStringLiteral("Один"), QVariant(), 0, 10, 1}}));
        {
            // A constraint of the engine that the fourth record breaks.
            sqlite3 *db = nullptr;
            // The trigger is made through a separate SQLite connection, closed before the portion
            // is applied. It is stored in the database file, so the connection that writes the
            // portion meets it too.
            QCOMPARE(sqlite3_open(QFile::encodeName(env.catalogPath()).constData(), &db), SQLITE_OK);
            QCOMPARE(sqlite3_exec(db,
                                  "create trigger refuse before insert on b when new.n=3 "
                                  "begin select raise(abort, 'запись отклонена'); end",
                                  nullptr, nullptr, nullptr),
                     SQLITE_OK);
            sqlite3_close(db);
        }
        const QVector<Row> before = catalogRows();

        try {
            // Records 1 and 2 go in before record 3 is refused, so the rollback has both a
            // replaced row and a new row to undo.
            apply(QStringLiteral(
                    "<B N=\"1\" A=\"Пушкин\" T=\"Изменено\" D=\"20\"/><B N=\"2\" T=\"Два\" D=\"20\"/>"
                    "<B N=\"3\" T=\"Три\" D=\"20\"/><B N=\"4\" T=\"Четыре\" D=\"20\"/>"));
            QFAIL("the portion went in despite the engine's error");
        } catch (const AppError &e) {
            // The engine's own message has to reach the caller inside the AppError.
            QVERIFY2(e.description().contains(QStringLiteral("запись отклонена")),
                     qPrintable(e.description()));
        }

        const QVector<Row> rows = catalogRows();
        QCOMPARE(rows.size(), before.size());
        QCOMPARE(rows[0].t.toString(), QStringLiteral("Один"));
        QCOMPARE(rows[0].d, qint64(10));
        // The search must match the rolled-back table: the changed title is not found and the old
        // one still is.
        QVERIFY(!SearchBooks(QString(), QStringLiteral("*Изменено*"), QString(), 0));
        QVERIFY(SearchBooks(QString(), QStringLiteral("Один"), QString(), 0));
        // The connection was released: the catalog takes a write at once.
        CatalogRef conn = OpenCatalog();
        // "begin immediate" asks for the write lock at once and fails while another connection
        // holds a write transaction. The rollback gives the lock back without changing anything.
        ExecuteSql(*conn, QStringLiteral("begin immediate; rollback"));
        CloseCatalog(conn);
    }
};

// Supplies a main with a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is declared in a source file.
QTEST_GUILESS_MAIN(TestPortionApply)
#include "tst_portionapply.moc"
