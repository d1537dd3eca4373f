// Search as you type (Misc/SearchAsYouType): a search 150 ms after the last change to a filter
// box or the date picker, with the result, texts and marks of the button, the focus left where
// the user types, and no rows from a search that a later change superseded.
#include "catalogfixture.h"
#include "mainwindow/booklistmodel.h"
#include "mainwindow/frmMain.h"
#include "platform/datepicker.h"
#include "platform/settings.h"
#include "session/homeaddress.h"
#include "session/selectionlist.h"
#include "settings/options.h"
#include "testenv.h"
#include "windowprobe.h"
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QtTest>
#include <memory>

namespace {

QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

QVector<FixtureBook> fourBooks()
{
    return {
            {2, str("Пушкин Александр"), str("Капитанская дочка"), QVariant(), 0, 1000000000, 300},
            {5, str("Достоевский Фёдор"), str("Бесы"), str("Романы"), 3, 1100000000, 9},
            {7, str("Толстой Лев"), str("Война и мир"), str("Романы"), 12, 1200000000, 10},
            {12, QVariant(), str("Слово о полку Игореве"), QVariant(), 0, 1300000000, 100},
    };
}

// What the window shows: the status, and per row the book, its check mark and its texts.
QStringList shown(frmMain *w)
{
    QStringList out{w->panelText(QStringLiteral("kStatus")), w->panelText(QStringLiteral("kBooks"))};
    QAbstractItemModel *m = control<QTreeView>(w, "lstBooks")->model();
    for (int r = 0; r < m->rowCount(); ++r) {
        QStringList row{m->index(r, 0).data(BookListModel::TagRole).toString(),
                        m->index(r, 0).data(Qt::CheckStateRole).toString()};
        for (int c = 0; c < m->columnCount(); ++c)
            row << m->index(r, c).data().toString();
        out << row.join(QLatin1Char('|'));
    }
    return out;
}

// Key by key, as the user types it (Cyrillic too).
void type(QWidget *edit, const QString &text)
{
    for (const QChar c : text) {
        if (c == QLatin1Char('\b'))
            QTest::keyClick(edit, Qt::Key_Backspace);
        else
            QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

} // namespace

class TestSearchAsYouType : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        g_sSelectedBooks = QStringLiteral("5");
        modTools::SetHomeAddress(QStringLiteral("http://127.0.0.1:9/"));
        QVERIFY(makeCatalog(m_env->catalogPath(), fourBooks()));
    }
    void cleanup()
    {
        m_env.reset();
        g_sSelectedBooks.clear();
    }

    void typing_searchesAsTheButton_data()
    {
        QTest::addColumn<QString>("box");
        QTest::addColumn<QString>("typed");
        QTest::newRow("author") << "txtA" << str("*о*");
        QTest::newRow("title") << "txtT" << str("Бесы");
        QTest::newRow("series") << "txtS" << str("Ром*");
        QTest::newRow("nothing found") << "txtA" << str("Гоголь");
        QTest::newRow("typed and erased: no filter") << "txtT" << str("x\b");
    }

    // Typing starts no search by itself; once the user pauses the window shows what the button
    // shows for the same filter, and the focus is still in the box.
    void typing_searchesAsTheButton()
    {
        QFETCH(QString, box);
        QFETCH(QString, typed);
        SaveSetting(QStringLiteral("Misc"), QStringLiteral("SearchAsYouType"), QStringLiteral("1"));
        auto w = openMainWindow();
        auto *edit = control<QLineEdit>(w.get(), box.toLatin1().constData());
        edit->setFocus();
        QSignalSpy searches(w.get(), &frmMain::searchFinished);
        type(edit, typed);
        QCOMPARE(searches.count(), 0); // no search inside the keystroke
        QVERIFY(searches.wait(5000));
        QTest::qWait(300);
        QCOMPARE(searches.count(), 1); // one search for the whole word
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(edit));
        const QStringList typedResult = shown(w.get());

        control<QToolButton>(w.get(), "cmdRefresh")->click();
        QCOMPARE(shown(w.get()), typedResult);
    }

    // Off (the default), typing searches nothing; Enter searches at once either way.
    void off_typingSearchesNothing()
    {
        auto w = openMainWindow();
        auto *edit = control<QLineEdit>(w.get(), "txtA");
        QSignalSpy searches(w.get(), &frmMain::searchFinished);
        type(edit, str("Пушкин*"));
        QTest::qWait(400);
        QCOMPARE(searches.count(), 0);
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(searches.count(), 1);
        QCOMPARE(w->panelText(QStringLiteral("kStatus")), str("Отображено: 1   Максимум: 4096"));

        settings::SetSearchAsYouType(true);
        type(edit, QStringLiteral("x"));
        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(searches.count(), 2);
        QTest::qWait(400);
        QCOMPARE(searches.count(), 2); // Enter made the pending search
    }

    // With the option on, the date picker waits for the pause too.
    void datePicker_searchesAfterThePause()
    {
        SaveSetting(QStringLiteral("Misc"), QStringLiteral("SearchAsYouType"), QStringLiteral("1"));
        auto w = openMainWindow();
        auto *picker = control<platform::DatePicker>(w.get(), "objDTPicker");
        QSignalSpy searches(w.get(), &frmMain::searchFinished);
        QTest::mouseClick(picker->checkBox(), Qt::LeftButton);
        picker->dateEdit()->setDate(QDate(2005, 1, 1));
        QCOMPARE(searches.count(), 0);
        QVERIFY(searches.wait(5000));
        QTest::qWait(300);
        QCOMPARE(searches.count(), 1);
        QCOMPARE(w->panelText(QStringLiteral("kStatus")), str("Отображено: 2   Максимум: 4096"));
    }

    // A key pressed while a search yields supersedes it: it paints nothing, and the next search
    // fills the list once, with the new filter's rows.
    void supersededSearch_neverPaints()
    {
        SaveSetting(QStringLiteral("Misc"), QStringLiteral("SearchAsYouType"), QStringLiteral("1"));
        auto w = openMainWindow();
        auto *edit = control<QLineEdit>(w.get(), "txtT");
        edit->setFocus();
        QAbstractItemModel *list = control<QTreeView>(w.get(), "lstBooks")->model();
        QList<int> fills;
        QStringList statuses;
        bool typedDuringTheYield = false;
        connect(list, &QAbstractItemModel::modelReset, this, [&] {
            fills << list->rowCount();
            // The search empties the list, then yields: a key comes in.
            if (list->rowCount() == 0 && !typedDuringTheYield) {
                typedDuringTheYield = true;
                QCoreApplication::postEvent(
                        edit, new QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, str("р")));
            }
        });
        QSignalSpy searches(w.get(), &frmMain::searchFinished);
        type(edit, QStringLiteral("*"));
        QTRY_COMPARE_WITH_TIMEOUT(w->panelText(QStringLiteral("kStatus")),
                                  str("Отображено: 1   Максимум: 4096"), 5000);
        QVERIFY(typedDuringTheYield);
        QCOMPARE(edit->text(), str("*р"));
        QTest::qWait(400);
        // Emptied by both searches, filled once: by the one that followed the last key.
        QCOMPARE(fills, QList<int>({0, 0, 1}));
        QCOMPARE(searches.count(), 1);
    }

private:
    std::unique_ptr<TestEnv> m_env;
};

QTEST_MAIN(TestSearchAsYouType)
#include "tst_searchasyoutype.moc"
