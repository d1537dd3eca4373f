// The export list window offscreen against a real catalog file.
#include "activewindow.h"
#include "catalogfixture.h"
#include "export/frmBooks.h"
#include "msgboxresponder.h"
#include "session/selectionlist.h"
#include "testenv.h"
#include <QHeaderView>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <memory>
#include <sqlite3.h>

namespace {

// Drives the export list window through real clicks and direct slot calls, against a catalog
// written anew for each test. A test puts IDs into g_sSelectedBooks before it opens the window,
// because the first activation reads them and fills the list. The helpers then read the rows back
// as IDs, texts and button states. Removing a row must also change the shared selection, while
// moving and sorting must leave it as it was. The layout test stands apart and needs no window.
FixtureBook book(qint32 n, QVariant a, QVariant t, QVariant s, qint64 p, qint64 z)
{
    FixtureBook b;
    b.n = n;
    b.a = std::move(a);
    b.t = std::move(t);
    b.s = std::move(s);
    b.p = p;
    b.d = 1600000000 + n;
    b.z = z;
    return b;
}

QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// Books 5, 7, 12, 120 for the fill and the commands; 21..32 for sorting.
QVector<FixtureBook> fixtureBooks()
{
    // Books 21 to 27 carry numbers and sizes whose text order differs from their numeric order,
    // such as 100 before 20. Books 28 to 32 test letter case, Ё and Latin names. Book 7 has null
    // texts where book 120 has an empty one.
    return {
            book(5, str("Толстой Лев"), str("Война и мир"), str("Эпопея"), 1, 2500),
            book(7, QVariant(), str("Без автора"), QVariant(), 0, 100),
            book(12, str("Пушкин"), QVariant(), str("Сказки"), 12, 20),
            book(120, str("Чехов"), str("Рассказы"), str(""), 7, 3),
            book(21, str("Белый"), str("Мать"), str("С"), 0, 100),
            book(22, str("Гоголь"), str("Вий"), str("С"), 1, 20),
            book(23, str("Алданов"), str("Ася"), str("С"), 9, 3),
            book(24, str("Достоевский"), str("Бесы"), str("С"), 10, 1000),
            book(25, str("Вересаев"), str("Юность"), str("С"), 11, 2),
            book(26, str("Есенин"), str("Рябина"), str("С"), 99, 25),
            book(27, str("Жуковский"), str("Нос"), str("С"), 100, 0),
            book(28, str("апухтин"), str("Стихи"), str("С"), 0, 5),
            book(29, str("Ёжиков"), str("Стихи"), str("С"), 0, 5),
            book(30, str("жуков"), str("Стихи"), str("С"), 0, 5),
            book(31, str("Егоров"), str("Стихи"), str("С"), 0, 5),
            book(32, str("Smith"), str("Poems"), str("С"), 0, 5),
    };
}

QStringList rowTexts(const QTreeWidgetItem *row)
{
    QStringList texts;
    for (int c = 0; c < 5; ++c)
        texts << row->text(c);
    return texts;
}

// IDs in display order from top to bottom, so comparing two results shows any change of order.
QVector<qint32> tags(const frmBooks &w)
{
    QVector<qint32> ids;
    for (int i = 0; i < w.lstBooks->topLevelItemCount(); ++i)
        ids << frmBooks::rowTag(w.lstBooks->topLevelItem(i));
    return ids;
}

QStringList column(const frmBooks &w, int c)
{
    QStringList texts;
    for (int i = 0; i < w.lstBooks->topLevelItemCount(); ++i)
        texts << w.lstBooks->topLevelItem(i)->text(c);
    return texts;
}

// Gives -1 for a book that is not listed. The callers pass the result on as a row index, so they
// may ask only for listed books.
int positionOf(const frmBooks &w, qint32 id)
{
    return tags(w).indexOf(id);
}

// Holds the four states as one value, so a single QCOMPARE checks them together and a failure
// prints them all through toString.
struct Buttons {
    bool up, down, remove, create;
    bool operator==(const Buttons &o) const
    {
        return up == o.up && down == o.down && remove == o.remove && create == o.create;
    }
};

Buttons buttons(const frmBooks &w)
{
    return {w.cmdUp->isEnabled(), w.cmdDown->isEnabled(), w.cmdRemove->isEnabled(), w.cmdCreate->isEnabled()};
}

// QCOMPARE picks this overload up for its failure text. The caller owns the returned buffer, and
// Qt Test frees it.
char *toString(const Buttons &b)
{
    return QTest::toString(QStringLiteral("up=%1 down=%2 remove=%3 create=%4")
                                   .arg(b.up)
                                   .arg(b.down)
                                   .arg(b.remove)
                                   .arg(b.create));
}

// A real click makes the row both current and selected, as a user would. The row must be in view,
// since the rectangle is relative to the viewport.
void clickRow(frmBooks &w, int position)
{
    QTreeWidgetItem *row = w.lstBooks->topLevelItem(position);
    const QRect r = w.lstBooks->visualItemRect(row);
    QTest::mouseClick(w.lstBooks->viewport(), Qt::LeftButton, {}, r.center());
}

void clickHeader(frmBooks &w, int logical)
{
    QHeaderView *h = w.lstBooks->header();
    // The middle of the section, because a press near its edge would grab the resize handle
    // instead of sorting.
    const int x = h->sectionViewportPosition(logical) + h->sectionSize(logical) / 2;
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {}, QPoint(x, h->height() / 2));
}

} // namespace

class TestFrmBooks : public QObject {
    Q_OBJECT

private:
    // Replaced for every test. The windows are locals of the test methods, so they are gone before
    // cleanup destroys this.
    std::unique_ptr<TestEnv> m_env;

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        QString error;
        QVERIFY2(makeCatalog(m_env->catalogPath(), fixtureBooks(), &error), qPrintable(error));
        g_sSelectedBooks.clear();
    }

    void cleanup()
    {
        m_env.reset();
        g_sSelectedBooks.clear();
    }

    void construction_captionControlsAndButtonsAtLoad()
    {
        // Not shown yet, so nothing has filled the list and the states checked below are those set
        // by construction.
        frmBooks w;
        QCOMPARE(w.windowTitle(), str("Создание LHA.АDT архива для CASIO PV"));
        QCOMPARE(w.windowTitle().at(13), QChar(0x0410)); // Cyrillic, not Latin
        QCOMPARE(w.cmdCreate->text(), QStringLiteral("Создать LHA.ADT"));
        // "Создать", a space and "LHA." take up indexes 0 to 11, so 12 is the letter after the
        // dot. It is Latin here, unlike the one in the window title.
        QVERIFY(w.cmdCreate->text().at(12) == QLatin1Char('A'));
        QCOMPARE(w.cmdUp->text(), str("Поднять"));
        QCOMPARE(w.cmdDown->text(), str("Опустить"));
        QCOMPARE(w.cmdRemove->text(), str("Удалить"));
        QCOMPARE(w.cmdClose->text(), str("Закрыть"));
        QStringList headings;
        for (int c = 0; c < w.lstBooks->columnCount(); ++c)
            headings << w.lstBooks->headerItem()->text(c);
        QCOMPARE(headings,
                 (QStringList{str("Автор(ы)"), str("Название"), str("Номер"), str("Серия"), str("Размер")}));
        QVERIFY(w.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
        QVERIFY(w.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
        QCOMPARE(buttons(w), (Buttons{false, false, false, false}));
        QVERIFY(w.cmdClose->isEnabled());
    }

    void fill_showsCatalogTextsAndTags()
    {
        g_sSelectedBooks = QStringLiteral("5 7 12 120");
        frmBooks w;
        QVERIFY(showActive(w));
        QCOMPARE(w.lstBooks->topLevelItemCount(), 4);
        auto texts = [&](qint32 id) { return rowTexts(w.lstBooks->topLevelItem(positionOf(w, id))); };
        QCOMPARE(
                texts(5),
                (QStringList{str("Толстой Лев"), str("Война и мир"), str("01"), str("Эпопея"), str("2500")}));
        QCOMPARE(texts(7), (QStringList{QString(), str("Без автора"), QString(), QString(), str("100")}));
        QCOMPARE(texts(12), (QStringList{str("Пушкин"), QString(), str("12"), str("Сказки"), str("20")}));
        QCOMPARE(texts(120), (QStringList{str("Чехов"), str("Рассказы"), str("07"), QString(), str("3")}));
        // The first row is current and selected after the fill.
        QCOMPARE(w.lstBooks->currentItem(), w.lstBooks->topLevelItem(0));
        QVERIFY(w.lstBooks->topLevelItem(0)->isSelected());
        QCOMPARE(buttons(w), (Buttons{false, true, true, true}));
    }

    void oneChosenBook_buttons()
    {
        g_sSelectedBooks = QStringLiteral("12");
        frmBooks w;
        QVERIFY(showActive(w));
        QCOMPARE(tags(w), QVector<qint32>{12});
        QCOMPARE(buttons(w), (Buttons{false, false, true, true}));
        QVERIFY(w.cmdClose->isEnabled());
    }

    void threeRows_middleMovedUp()
    {
        g_sSelectedBooks = QStringLiteral("5 12 120");
        frmBooks w;
        QVERIFY(showActive(w));
        const QVector<qint32> before = tags(w);
        QCOMPARE(before.size(), 3);
        const QStringList middleTexts = rowTexts(w.lstBooks->topLevelItem(1));

        clickRow(w, 1);
        QCOMPARE(buttons(w), (Buttons{true, true, true, true}));
        w.cmdUp->click();

        QCOMPARE(tags(w), (QVector<qint32>{before[1], before[0], before[2]}));
        QCOMPARE(rowTexts(w.lstBooks->topLevelItem(0)), middleTexts);
        QCOMPARE(w.lstBooks->currentItem(), w.lstBooks->topLevelItem(0));
        QVERIFY(w.lstBooks->topLevelItem(0)->isSelected());
        QVERIFY(!w.lstBooks->topLevelItem(1)->isSelected());
        QCOMPARE(buttons(w), (Buttons{false, true, true, true}));

        // Down twice takes it to the bottom, where only up is left.
        w.cmdDown->click();
        w.cmdDown->click();
        QCOMPARE(tags(w), (QVector<qint32>{before[0], before[2], before[1]}));
        QCOMPARE(w.lstBooks->currentItem(), w.lstBooks->topLevelItem(2));
        QCOMPARE(buttons(w), (Buttons{true, false, true, true}));
    }

    void commandsWithoutRowOrNeighbour_doNothing()
    {
        g_sSelectedBooks = QStringLiteral("21 22 23");
        frmBooks w;
        QVERIFY(showActive(w));
        // The last row by author is made first by the sort; the buttons keep their states.
        clickRow(w, positionOf(w, 22)); // "Гоголь"
        const Buttons stale = buttons(w);
        clickHeader(w, 0);
        clickHeader(w, 0); // descending: "Гоголь" first
        QCOMPARE(tags(w).first(), 22);
        QCOMPARE(buttons(w), stale);

        const QVector<qint32> order = tags(w);
        w.cmdUp_Click(); // no row above the first
        QCOMPARE(tags(w), order);
        QCOMPARE(w.lstBooks->currentItem(), w.lstBooks->topLevelItem(0));

        w.lstBooks->clearSelection(); // as a click on empty space does
        QCOMPARE(buttons(w), (Buttons{false, false, false, false}));
        w.cmdDown_Click();
        w.cmdRemove_Click();
        QCOMPARE(tags(w), order);
        QCOMPARE(g_sSelectedBooks, QStringLiteral("21 22 23"));
    }

    void removeOnlyRow_emptiesListAndSelection()
    {
        g_sSelectedBooks = QStringLiteral("5");
        frmBooks w;
        QVERIFY(showActive(w));
        w.cmdRemove->click();
        QCOMPARE(w.lstBooks->topLevelItemCount(), 0);
        QCOMPARE(g_sSelectedBooks, QString());
        QCOMPARE(buttons(w), (Buttons{false, false, false, false}));
        QVERIFY(w.isVisible());
        QVERIFY(w.cmdClose->isEnabled());
        w.cmdClose->click();
        QVERIFY(!w.isVisible());
        QCOMPARE(w.result(), int(QDialog::Rejected));
    }

    void remove_dropsExactId_data()
    {
        QTest::addColumn<qint32>("id");
        QTest::addColumn<QString>("selectionAfter");
        // 12 is also the start of 120, so cutting the digits out of the selection text would
        // damage the other ID.
        QTest::newRow("middle, not inside 120") << 12 << QStringLiteral("5 120");
        QTest::newRow("last") << 120 << QStringLiteral("5 12");
        QTest::newRow("first") << 5 << QStringLiteral("12 120");
    }

    void remove_dropsExactId()
    {
        QFETCH(qint32, id);
        QFETCH(QString, selectionAfter);
        g_sSelectedBooks = QStringLiteral("5 12 120");
        frmBooks w;
        QVERIFY(showActive(w));
        QVector<qint32> expected = tags(w);
        const int position = expected.indexOf(id);
        expected.remove(position);

        clickRow(w, position);
        w.cmdRemove->click();

        QCOMPARE(g_sSelectedBooks, selectionAfter);
        QCOMPARE(tags(w), expected);
        // The row that took its place (or the one before it at the end) is current and selected.
        const int next = qMin(position, 1);
        QCOMPARE(w.lstBooks->currentItem(), w.lstBooks->topLevelItem(next));
        QVERIFY(w.lstBooks->topLevelItem(next)->isSelected());
        QCOMPARE(buttons(w), (Buttons{next > 0, next < 1, true, true}));
    }

    void chosenIdMissingFromCatalog_notListedButKept()
    {
        g_sSelectedBooks = QStringLiteral("5 999 12");
        frmBooks w;
        QVERIFY(showActive(w));
        QVector<qint32> ids = tags(w);
        std::sort(ids.begin(), ids.end());
        QCOMPARE(ids, (QVector<qint32>{5, 12}));
        w.cmdRemove->click();
        QVERIFY(selection::contains(g_sSelectedBooks, 999));
        QCOMPARE(selection::count(g_sSelectedBooks), 2);
    }

    void noneInCatalog_closesWithoutMessage()
    {
        MsgBoxResponder boxes; // no box expected
        g_sSelectedBooks = QStringLiteral("998 999");
        frmBooks w;
        QVERIFY(!showActive(w));
        QCOMPARE(w.result(), int(QDialog::Rejected));
        QCOMPARE(g_sSelectedBooks, QStringLiteral("998 999"));
        QVERIFY(boxes.verifyAllShown());
    }

    void catalogError_showsMessageAndCloses()
    {
        QVERIFY(QFile::remove(m_env->catalogPath()));
        MsgBoxResponder boxes;
        boxes.expect(frmBooks::caption(), MsgOk);
        g_sSelectedBooks = QStringLiteral("5");
        frmBooks w;
        QVERIFY(!showActive(w));
        QVERIFY(boxes.verifyAllShown());
        QCOMPARE(boxes.shown().first().style, int(MsgWarningOk));
        QVERIFY(!boxes.shown().first().text.isEmpty());
        QCOMPARE(g_sSelectedBooks, QStringLiteral("5"));
    }

    void laterActivation_keepsOrder()
    {
        g_sSelectedBooks = QStringLiteral("5 12 120");
        frmBooks w;
        QVERIFY(showActive(w));
        clickRow(w, 2);
        w.cmdUp->click();
        const QVector<qint32> arranged = tags(w);

        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        w.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        QCOMPARE(tags(w), arranged);
        QCOMPARE(w.lstBooks->currentItem(), w.lstBooks->topLevelItem(1));
    }

    void sortColumnsAsText_data()
    {
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<int>("logical");
        QTest::addColumn<QStringList>("ascending");
        const QString sevenBooks = QStringLiteral("21 22 23 24 25 26 27");
        // The numbers are compared as text: 100 comes after 10 and before 11, and the blank cell
        // of book 21 comes first. By value, 100 would be last.
        QTest::newRow("number") << sevenBooks << 2 << QStringList{QString(),  str("01"), str("09"), str("10"),
                                                                  str("100"), str("11"), str("99")};
        // Again text order: 1000 comes before 2, and 3 is last although it is one of the smallest
        // sizes.
        QTest::newRow("size") << sevenBooks << 4 << QStringList{str("0"),  str("100"), str("1000"), str("2"),
                                                                str("20"), str("25"),  str("3")};
        // By plain character codes the lower-case "апухтин" would follow both capitalised names.
        QTest::newRow("author, letter case ignored")
                << QStringLiteral("21 23 28") << 0
                << QStringList{str("Алданов"), str("апухтин"), str("Белый")};
        // The main window's list sorts by the same rule (tst_frmmain).
        QTest::newRow("author, Russian order, Ё with Е")
                << QStringLiteral("24 26 27 29 30 31 32") << 0
                << QStringList{str("Smith"),  str("Достоевский"), str("Егоров"),   str("Ёжиков"),
                               str("Есенин"), str("жуков"),       str("Жуковский")};
    }

    void sortColumnsAsText()
    {
        QFETCH(QString, chosen);
        QFETCH(int, logical);
        QFETCH(QStringList, ascending);
        g_sSelectedBooks = chosen;
        frmBooks w;
        QVERIFY(showActive(w));
        clickHeader(w, logical);
        QCOMPARE(column(w, logical), ascending);
    }

    void sortTwiceThenAnotherHeader()
    {
        g_sSelectedBooks = QStringLiteral("21 22 23 24 25 26 27");
        frmBooks w;
        QVERIFY(showActive(w));
        const QStringList authors{str("Алданов"),     str("Белый"),  str("Вересаев"), str("Гоголь"),
                                  str("Достоевский"), str("Есенин"), str("Жуковский")};
        clickHeader(w, 0);
        QCOMPARE(column(w, 0), authors);
        QCOMPARE(tags(w), (QVector<qint32>{23, 21, 25, 22, 24, 26, 27})); // the rows move whole

        clickHeader(w, 0);
        QStringList descending = authors;
        std::reverse(descending.begin(), descending.end());
        QCOMPARE(column(w, 0), descending);

        clickHeader(w, 1);
        QCOMPARE(column(w, 1),
                 (QStringList{str("Ася"), str("Бесы"), str("Вий"), str("Мать"), str("Нос"), str("Рябина"),
                              str("Юность")}));
        clickHeader(w, 0); // back to the first header: ascending again
        QCOMPARE(column(w, 0), authors);
    }

    void movesAndSorts_leaveSelectionUnchanged()
    {
        const QString chosen = QStringLiteral("27 999 21 24 22");
        g_sSelectedBooks = chosen;
        frmBooks w;
        QVERIFY(showActive(w));
        clickHeader(w, 3);
        clickRow(w, 1);
        w.cmdDown->click();
        w.cmdUp->click();
        w.cmdUp->click();
        clickHeader(w, 4);
        clickHeader(w, 4);
        QCOMPARE(g_sSelectedBooks, chosen);
        QCOMPARE(w.lstBooks->topLevelItemCount(), 4);
    }

    void moreThan4096Chosen_lists4096()
    {
        QVector<FixtureBook> many;
        QStringList chosen;
        for (qint32 n = 1001; n <= 5200; ++n) {
            many << book(n, str("Автор"), QStringLiteral("T%1").arg(n), QVariant(), 0, n);
            chosen << QString::number(n);
        }
        QString error;
        QVERIFY2(insertBooks(m_env->catalogPath(), many, &error), qPrintable(error));
        g_sSelectedBooks = chosen.join(QLatin1Char(' '));
        frmBooks w;
        QVERIFY(showActive(w));
        QCOMPARE(w.lstBooks->topLevelItemCount(), 4096);
    }

    void choiceBeyondParameterLimit_findsBooksInEveryPart()
    {
        // One more ID than the engine binds in one statement (32766 by default; builds differ).
        sqlite3 *db = nullptr;
        QCOMPARE(sqlite3_open(":memory:", &db), SQLITE_OK);
        const qint32 perStatement = sqlite3_limit(db, SQLITE_LIMIT_VARIABLE_NUMBER, -1);
        sqlite3_close(db);
        const qint32 farId = perStatement + 1;
        QVector<FixtureBook> far{book(farId, str("Далёкий"), str("Книга"), QVariant(), 0, 1)};
        QString error;
        QVERIFY2(insertBooks(m_env->catalogPath(), far, &error), qPrintable(error));
        QStringList chosen;
        for (qint32 n = 1; n <= farId; ++n)
            chosen << QString::number(n);
        g_sSelectedBooks = chosen.join(QLatin1Char(' '));
        frmBooks w;
        QVERIFY(showActive(w));
        QVector<qint32> ids = tags(w);
        std::sort(ids.begin(), ids.end());
        QCOMPARE(ids,
                 (QVector<qint32>{5, 7, 12, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 120, farId}));
    }

    void layout_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<QRectF>("list");
        QTest::addColumn<double>("buttonTop");
        // The list is 40 narrower and 500 lower than the window, and the buttons start 415 above
        // the bottom: 7590 - 40 = 7550, 5130 - 500 = 4630 and 5130 - 415 = 4715.
        QTest::newRow("designed") << 7590.0 << 5130.0 << QRectF(20, 20, 7550, 4630) << 4715.0;
        QTest::newRow("larger") << 12000.0 << 9000.0 << QRectF(20, 20, 11960, 8500) << 8585.0;
        QTest::newRow("margins only") << 40.0 << 500.0 << QRectF(20, 20, 0, 0) << 85.0;
        // The list would get a width of -25 and a height of -200, and both stop at 0. The button
        // top has no such floor: 300 - 415 = -115.
        QTest::newRow("smaller than margins") << 15.0 << 300.0 << QRectF(20, 20, 0, 0) << -115.0;
    }

    void layout()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QRectF, list);
        QFETCH(double, buttonTop);
        const FrmBooksLayout l = frmBooksLayout(width, height);
        QCOMPARE(l.list, list);
        QCOMPARE(l.buttonTop, buttonTop);
    }
};

QTEST_MAIN(TestFrmBooks)
#include "tst_frmbooks.moc"
