/*
 * Runs prepared statements on a throwaway SQLite database and checks what the engine received, the
 * state left by a reset and the errors that come back. The bind test is table-driven: each row
 * holds a callable that binds parameter 1, and the test body runs it on a fresh statement and
 * reads back the storage class and the bytes. The other tests step one statement through several
 * runs, since leftovers of an earlier run are what they look for.
 */
#include "catalog/catalog.h"
#include "catalog/statement.h"
#include "platform/apperror.h"
#include <QTest>
#include <functional>
#include <sqlite3.h>

using namespace modTools;

namespace {

using Bind = std::function<void(Statement &)>;

// A connection of the real engine in memory: what is checked here is how values reach it.
struct MemoryDb {
    sqlite3 *db = nullptr;
    MemoryDb() { sqlite3_open(":memory:", &db); }
    // sqlite3_close refuses a connection that still has prepared statements, so the tests declare
    // the MemoryDb before its Statement: locals are destroyed in reverse order.
    ~MemoryDb() { sqlite3_close(db); }
};

} // namespace

// Needed for addColumn and QFETCH, which carry the callable as a metatype; the macro has to stand
// outside any namespace.
Q_DECLARE_METATYPE(Bind)

class TestStatement : public QObject {
    Q_OBJECT

private slots:
    void bind_keepsNullApartFromEmpty_data()
    {
        QTest::addColumn<Bind>("bind");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("stored");

        // Static, so the lambdas below can use both strings without a capture, and the views into
        // them are still valid when the test body runs.
        static const QString text = QStringLiteral("Пушкин");
        static const QString empty = QStringLiteral("");
        QTest::newRow("view: none") << Bind([](Statement &s) { s.bindText(1, std::optional<QStringView>()); })
                                    << "null" << QByteArray();
        // The optional decides about null, not the view's data pointer: an engaged optional with a
        // null view is an empty text.
        QTest::newRow("view: empty, no data")
                << Bind([](Statement &s) { s.bindText(1, std::optional<QStringView>(QStringView())); })
                << "text" << QByteArray("");
        QTest::newRow("view: text") << Bind([](Statement &s) {
            s.bindText(1, std::optional<QStringView>(text));
        }) << "text" << text.toUtf8();
        QTest::newRow("QString: null")
                << Bind([](Statement &s) { s.bindText(1, QString()); }) << "null" << QByteArray();
        QTest::newRow("QString: empty")
                << Bind([](Statement &s) { s.bindText(1, empty); }) << "text" << QByteArray("");
        // SQLite binds NULL when given a null data pointer, so this row and the blob row hold only
        // if the wrapper treats that case apart.
        QTest::newRow("UTF-8: no data")
                << Bind([](Statement &s) { s.bindUtf8(1, nullptr, 0); }) << "text" << QByteArray("");
        QTest::newRow("blob: empty") << Bind([](Statement &s) { s.bindBlob(1, QByteArray()); }) << "blob"
                                     << QByteArray("");
        QTest::newRow("value: null") << Bind([](Statement &s) { s.bindValue(1, QVariant()); }) << "null"
                                     << QByteArray();
        // As the catalog's statements always took it: a text value is a text, even a null one.
        QTest::newRow("value: null QString")
                << Bind([](Statement &s) { s.bindValue(1, QVariant(QString())); }) << "text"
                << QByteArray("");
        // 2^40 does not fit in 32 bits, so a narrowed value would show. The cast to blob turns an
        // integer into its decimal digits first.
        QTest::newRow("value: integer")
                << Bind([](Statement &s) { s.bindValue(1, QVariant(qint64(1) << 40)); }) << "integer"
                << QByteArray("1099511627776");
    }

    void bind_keepsNullApartFromEmpty()
    {
        QFETCH(Bind, bind);
        QFETCH(QString, type);
        QFETCH(QByteArray, stored);
        MemoryDb m;
        Statement st(m.db, "select typeof(?1), cast(?1 as blob)", "test");
        bind(st);
        QVERIFY(st.step());
        QCOMPARE(QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(st.handle(), 0))),
                 type);
        // For a zero-length blob SQLite returns a null pointer, just as for NULL, and QCOMPARE
        // finds a null and an empty QByteArray equal. The type column is therefore what tells the
        // two apart.
        const auto *bytes = static_cast<const char *>(sqlite3_column_blob(st.handle(), 1));
        QCOMPARE(bytes ? QByteArray(bytes, sqlite3_column_bytes(st.handle(), 1)) : QByteArray(), stored);
        QVERIFY(!st.step());
    }

    // A statement used again after reset() starts without the values of the last run.
    void reset_forgetsValues()
    {
        MemoryDb m;
        Statement st(m.db, "select ?1 is null", "test");
        st.bindInt(1, 7);
        QVERIFY(st.step());
        QCOMPARE(sqlite3_column_int(st.handle(), 0), 0);
        // sqlite3_reset alone keeps bindings: the 7 would survive and the second run would give 0
        // again instead of 1.
        st.reset();
        QVERIFY(st.step());
        QCOMPARE(sqlite3_column_int(st.handle(), 0), 1);
    }

    void errors_carryEngineCodeAndMessage()
    {
        MemoryDb m;
        ExecuteScript(m.db, "create table t(x unique)", "test");
        try {
            Statement st(m.db, "selec 1", "prepare here");
            QFAIL("a bad statement was prepared");
        } catch (const AppError &e) {
            QCOMPARE(e.number(), SQLITE_ERROR);
            QCOMPARE(e.source(), QStringLiteral("prepare here"));
            QVERIFY2(e.description().contains(QStringLiteral("syntax error")), qPrintable(e.description()));
        }
        // With the catalog's text: the Russian sentence, then the engine's own in brackets.
        Statement insert(m.db, "insert into t values (1)", "write here", &CatalogErrorText);
        insert.run();
        try {
            insert.run();
            QFAIL("a second equal value went in");
        } catch (const AppError &e) {
            // The primary result code, not the extended one for a unique constraint.
            QCOMPARE(e.number(), SQLITE_CONSTRAINT);
            QVERIFY2(e.description().startsWith(QStringLiteral("Ошибка в каталоге \"")),
                     qPrintable(e.description()));
            QVERIFY2(e.description().endsWith(QStringLiteral("(UNIQUE constraint failed: t.x)")),
                     qPrintable(e.description()));
        }
        // The statement is usable again after the error.
        ExecuteScript(m.db, "delete from t", "test");
        // With the table emptied, the same value 1 fits again; an exception here would fail the
        // test.
        insert.run();
    }
};

QTEST_GUILESS_MAIN(TestStatement)
#include "tst_statement.moc"
