#include "bookstore/frmDownload.h"
#include "catalog/catalog.h"
#include "catalogfixture.h"
#include "export/frmBooks.h"
#include "mainwindow/booklistmodel.h"
#include "mainwindow/frmMain.h"
#include "msgboxresponder.h"
#include "platform/datepicker.h"
#include "platform/msgboxwidget.h"
#include "platform/settings.h"
#include "platform/system.h"
#include "platform/twips.h"
#include "searchstore/searchstorekeeper.h"
#include "session/homeaddress.h"
#include "session/offline.h"
#include "session/selectionlist.h"
#include "testenv.h"
#include "windowprobe.h"
#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <memory>

namespace {

// Four books: 2, 5, 7 and 12 (12 without author and series); sizes chosen so that their order as
// text differs from their order as numbers.
QVector<FixtureBook> fourBooks()
{
    // The fields are id, author, title, series, number in the series, date in seconds and size.
    // Dates grow with the id, so a date filter cuts the list at a known place: from 2005 on, only
    // 7 and 12 remain.
    return {
            {2, QStringLiteral("Пушкин Александр"), QStringLiteral("Капитанская дочка"), QVariant(), 0,
             1000000000, 300},
            {5, QStringLiteral("Достоевский Фёдор"), QStringLiteral("Бесы"), QStringLiteral("Романы"), 3,
             1100000000, 9},
            {7, QStringLiteral("Толстой Лев"), QStringLiteral("Война и мир"), QStringLiteral("Романы"), 12,
             1200000000, 10},
            {12, QVariant(), QStringLiteral("Слово о полку Игореве"), QVariant(), 0, 1300000000, 100},
    };
}

// Exposes the delegate's own style option so the tests can find the check box of a row.
class OptionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::initStyleOption;
};

// Finds the middle of a row's check box by asking the view's style, as the place depends on the
// style in use. The result is in viewport coordinates, fit for a click on the viewport. The index
// must belong to the column that has the check box, the first.
QPoint checkBoxCentre(QTreeView *view, const QModelIndex &index)
{
    QStyleOptionViewItem opt;
    opt.initFrom(view->viewport());
    opt.rect = view->visualRect(index);
    opt.widget = view;
    opt.decorationSize = view->iconSize();
    // Takes over from the index that it has a check box. Without that the style has no indicator
    // to place.
    OptionDelegate().initStyleOption(&opt, index);
    return view->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, view).center();
}

// Expected places are written in twips, 1440 to the inch, and converted with the platform's own
// function, so the tests do not depend on one screen resolution.
int px(double twips, QWidget *w)
{
    return platform::twipsToPixelsX(twips, w);
}
int py(double twips, QWidget *w)
{
    return platform::twipsToPixelsY(twips, w);
}

} // namespace

class tst_frmMain : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void firstStart_noSettings();
    void controlTexts_data();
    void controlTexts();
    void restart_restoresFilterNotDate();
    void enterInFilterBox_searches_data();
    void enterInFilterBox_searches();
    void searchTriggers_data();
    void searchTriggers();
    void datePicker_tickAndDateChangeSearch();
    void datePicker_searchMovesFocusToTheList_data();
    void datePicker_searchMovesFocusToTheList();
    void clear_doesNotSearch_data();
    void clear_doesNotSearch();
    void search_notReenteredFromItsOwnYield();
    void search_items();
    void search_nothingFound_hidesListKeepsCount();
    void search_afterAnotherProgramsChange_data();
    void search_afterAnotherProgramsChange();
    void search_moreThanLimit_lists4096();
    void search_error_shownAndListEmptied();
    void columnClick_sortRule();
    void columnClick_russianOrder();
    void caption_catalogDate_data();
    void caption_catalogDate();
    void close_deletesTemporaryFilesKeepsBooks();
    void selection_ticksInOrder();
    void selection_idInsideAnotherIdIsNotChosen();
    void selection_survivesSearches();
    void applySelection_isNoUserTick();
    void popup_withAndWithoutItem();
    void popup_fromTheKeyboardAtTheCurrentRow_data();
    void popup_fromTheKeyboardAtTheCurrentRow();
    void space_ticksTheRowWhateverColumnIsCurrent_data();
    void space_ticksTheRowWhateverColumnIsCurrent();
    void layout_followsWindowSize();
    void layout_minimumSizeAndMinimized();
    void firstActivation_runsVersionCheckOnce();
    void modalWindowClosed_focusReturnsToItsOpener_data();
    void modalWindowClosed_focusReturnsToItsOpener();

private:
    std::unique_ptr<frmMain> openWindow();
    void search(frmMain *w);
    QList<qint32> shownIds(frmMain *w);
    void tick(frmMain *w, qint32 id);

    // Replaced by init and freed by cleanup. The windows are locals of the test functions and are
    // gone before that.
    std::unique_ptr<TestEnv> m_env;
};

// The environment comes first because it gives the path at which the catalog is made. A catalog
// that cannot be made fails the test here, before any window opens.
void tst_frmMain::init()
{
    m_env = std::make_unique<TestEnv>();
    g_sSelectedBooks.clear();
    // Nobody listens there: a version check fails at once.
    modTools::SetHomeAddress(QStringLiteral("http://127.0.0.1:9/"));
    QString error;
    QVERIFY2(makeCatalog(m_env->catalogPath(), fourBooks(), &error), qPrintable(error));
}

// Runs after a failed test as well, so a selection left by a check that returned early does not
// reach the next test.
void tst_frmMain::cleanup()
{
    m_env.reset();
    g_sSelectedBooks.clear();
    modTools::SetHomeAddress(QString());
}

std::unique_ptr<frmMain> tst_frmMain::openWindow()
{
    auto w = std::make_unique<frmMain>();
    // Has to come before show: with an empty tag the first activation runs the version check,
    // which brings up a message box, as firstActivation_runsVersionCheckOnce expects.
    w->setTag(QStringLiteral("*")); // the version check has its own test
    w->show();
    // Only a warning, because QVERIFY returns without a value and this function has to return a
    // window.
    if (!QTest::qWaitForWindowExposed(w.get()))
        qWarning("window not exposed");
    return w;
}

// The click runs the whole search before it returns, so callers can read the list on the next line
// without waiting.
void tst_frmMain::search(frmMain *w)
{
    control<QToolButton>(w, "cmdRefresh")->click();
}

// Gives the ids in the order of the rows shown, after sorting, because it reads the model that the
// view uses. An empty list means that no book is listed.
QList<qint32> tst_frmMain::shownIds(frmMain *w)
{
    QList<qint32> ids;
    QAbstractItemModel *m = control<QTreeView>(w, "lstBooks")->model();
    for (int r = 0; r < m->rowCount(); ++r)
        ids << m->index(r, 0).data(BookListModel::TagRole).toInt();
    return ids;
}

// The user clicks the row's check box.
void tst_frmMain::tick(frmMain *w, qint32 id)
{
    // The click toggles the box, so a second call for the same book unticks it.
    auto *view = control<QTreeView>(w, "lstBooks");
    const QModelIndex index = rowOf(w, id);
    // Leaves only this helper when it fails: the calling test is marked as failed but runs on.
    QVERIFY(index.isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, checkBoxCentre(view, index));
}

void tst_frmMain::firstStart_noSettings()
{
    auto w = openWindow();
    for (const char *box : {"txtA", "txtT", "txtS"})
        QCOMPARE(control<QLineEdit>(w.get(), box)->text(), QString());
    auto *picker = control<platform::DatePicker>(w.get(), "objDTPicker");
    // An unticked picker has no value, even though its date field shows today.
    QVERIFY(!picker->value());
    QCOMPARE(picker->dateEdit()->date(), QDate::currentDate());
    // The list stays hidden until a search finds something. Until then the help text takes its
    // place.
    QVERIFY(!control<QTreeView>(w.get(), "lstBooks")->isVisible());
    QVERIFY(!control<QToolButton>(w.get(), "cmdBooks")->isEnabled());
    QCOMPARE(w->panelText(QStringLiteral("kStatus")), QString());
    QCOMPARE(w->panelText(QStringLiteral("kBooks")), QString());
    QCOMPARE(w->tag(), QStringLiteral("*"));
    QCOMPARE(platform::applicationTitle(), QStringLiteral("Клиент библиотеки http://127.0.0.1:9/"));
    // The desktop would append the display name to every caption.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QGuiApplication::applicationName());

    auto *help = control<QLabel>(w.get(), "Label5");
    QVERIFY(help->isVisible());
    // The help text has Windows line ends, while the label holds plain newlines.
    QCOMPARE(help->text(), frmMain::HelpText().replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    QVERIFY(help->text().endsWith(modTools::FeedbackAddress()));
    QCOMPARE(help->size(), help->sizeHint());

    // The count panel keeps room for its text even while it is empty.
    QVERIFY(control<QLabel>(w.get(), "kBooks")->width() >= px(1440, w.get()));
    QCOMPARE(control<QToolButton>(w.get(), "cmdSync")->text(), QStringLiteral("Обновить"));
    QCOMPARE(control<QToolButton>(w.get(), "cmdSync")->toolTip(),
             QStringLiteral("Синхронизировать локальную БД с online-библиотекой..."));
}

// Each row names a control by its object name. The picker and the list have empty texts here
// because controlTexts compares a text only for labels, tool buttons and line edits.
void tst_frmMain::controlTexts_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text"); // caption; a text box has none
    QTest::addColumn<QString>("toolTip");
    const QString filterTip =
            QStringLiteral("Для поиска по шаблону используйте *, например Достоев* или *Достоев*");
    QTest::newRow("Label1") << "Label1" << QStringLiteral("Автор:") << QString();
    QTest::newRow("Label2") << "Label2" << QStringLiteral("Произведение:") << QString();
    QTest::newRow("Label3") << "Label3" << QStringLiteral("Серия:") << QString();
    QTest::newRow("Label4") << "Label4" << QStringLiteral("Дата:") << QString();
    QTest::newRow("txtA") << "txtA" << QString() << filterTip;
    QTest::newRow("txtT") << "txtT" << QString() << filterTip;
    QTest::newRow("txtS") << "txtS" << QString() << filterTip;
    QTest::newRow("objDTPicker") << "objDTPicker" << QString() << QString();
    QTest::newRow("cmdRefresh") << "cmdRefresh" << QStringLiteral("Поиск") << QStringLiteral("Поиск");
    QTest::newRow("cmdClear") << "cmdClear" << QStringLiteral("Очистить")
                              << QStringLiteral("Очистить фильтр");
    QTest::newRow("cmdBooks") << "cmdBooks" << QStringLiteral("В архив")
                              << QStringLiteral("Создать LHA.ADT коллекцию для чтения в CASIO PV");
    QTest::newRow("lstBooks") << "lstBooks" << QString() << QString();
}

void tst_frmMain::controlTexts()
{
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QString, toolTip);
    auto w = openWindow();
    auto *c = w->findChild<QWidget *>(name);
    QVERIFY2(c, qPrintable(name));
    QCOMPARE(c->toolTip(), toolTip);
    // A control of another type passes through all three casts, and only its tool tip is checked.
    if (auto *label = qobject_cast<QLabel *>(c))
        QCOMPARE(label->text(), text);
    else if (auto *button = qobject_cast<QToolButton *>(c))
        QCOMPARE(button->text(), text);
    else if (auto *edit = qobject_cast<QLineEdit *>(c))
        QCOMPARE(edit->text(), text);
}

// The inner block closes and destroys the first window, so the second can have its texts only from
// the settings. Both run in the same environment, which init made once for this test.
void tst_frmMain::restart_restoresFilterNotDate()
{
    {
        auto w = openWindow();
        control<QLineEdit>(w.get(), "txtA")->setText(QStringLiteral("Достоев*"));
        control<QLineEdit>(w.get(), "txtT")->setText(QStringLiteral("Бесы"));
        control<QLineEdit>(w.get(), "txtS")->setText(QStringLiteral("Ром*"));
        QTest::mouseClick(control<platform::DatePicker>(w.get(), "objDTPicker")->checkBox(), Qt::LeftButton);
        // Shows that a date really was chosen. Otherwise the last check, that the date is not
        // restored, would prove nothing.
        QVERIFY(control<platform::DatePicker>(w.get(), "objDTPicker")->value());
        QVERIFY(w->close());
    }
    // Read while no window exists, so this sees what the first one stored.
    QCOMPARE(GetSetting(QStringLiteral("Filter"), QStringLiteral("A")), QStringLiteral("Достоев*"));

    auto w = openWindow();
    QCOMPARE(control<QLineEdit>(w.get(), "txtA")->text(), QStringLiteral("Достоев*"));
    QCOMPARE(control<QLineEdit>(w.get(), "txtT")->text(), QStringLiteral("Бесы"));
    QCOMPARE(control<QLineEdit>(w.get(), "txtS")->text(), QStringLiteral("Ром*"));
    QVERIFY(!control<platform::DatePicker>(w.get(), "objDTPicker")->value());
}

// Five keys for each of the three boxes. Both Enter keys must search once, while the letter, Tab
// and Escape must not search at all.
void tst_frmMain::enterInFilterBox_searches_data()
{
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("searches");
    for (const char *box : {"txtA", "txtT", "txtS"}) {
        const QString b = QString::fromLatin1(box);
        QTest::newRow(qPrintable(b + QStringLiteral(" Return"))) << b << int(Qt::Key_Return) << 1;
        QTest::newRow(qPrintable(b + QStringLiteral(" keypad Enter"))) << b << int(Qt::Key_Enter) << 1;
        QTest::newRow(qPrintable(b + QStringLiteral(" letter"))) << b << int(Qt::Key_A) << 0;
        QTest::newRow(qPrintable(b + QStringLiteral(" Tab"))) << b << int(Qt::Key_Tab) << 0;
        QTest::newRow(qPrintable(b + QStringLiteral(" Escape"))) << b << int(Qt::Key_Escape) << 0;
    }
}

void tst_frmMain::enterInFilterBox_searches()
{
    QFETCH(QString, box);
    QFETCH(int, key);
    QFETCH(int, searches);
    auto w = openWindow();
    QSignalSpy spy(w.get(), &frmMain::searchFinished);
    auto *edit = w->findChild<QLineEdit *>(box);
    // The key acts on the box that has the focus, as when the user types there.
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key(key));
    QCOMPARE(spy.count(), searches);
    // The list was hidden when the window opened, so it is visible only if a search ran.
    QCOMPARE(control<QTreeView>(w.get(), "lstBooks")->isVisible(), searches > 0);
}

void tst_frmMain::searchTriggers_data()
{
    QTest::addColumn<QString>("trigger");
    QTest::newRow("cmdRefresh") << QStringLiteral("cmdRefresh");
    QTest::newRow("mnuRefresh") << QStringLiteral("mnuRefresh");
    QTest::newRow("double-click on the help") << QStringLiteral("Label5");
}

// Whatever starts the search, the outcome must be the same: one search, all four books, and the
// focus in the list so that the keyboard works there at once.
void tst_frmMain::searchTriggers()
{
    QFETCH(QString, trigger);
    auto w = openWindow();
    QSignalSpy spy(w.get(), &frmMain::searchFinished);
    if (trigger == QLatin1String("cmdRefresh"))
        QTest::mouseClick(control<QToolButton>(w.get(), "cmdRefresh"), Qt::LeftButton);
    else if (trigger == QLatin1String("mnuRefresh"))
        control<QAction>(w.get(), "mnuRefresh")->trigger();
    else
        QTest::mouseDClick(control<QLabel>(w.get(), "Label5"), Qt::LeftButton);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(shownIds(w.get()).size(), 4);
    QCOMPARE(w->panelText(QStringLiteral("kStatus")), QStringLiteral("Отображено: 4   Максимум: 4096"));
    QVERIFY(control<QTreeView>(w.get(), "lstBooks")->hasFocus());
}

void tst_frmMain::datePicker_tickAndDateChangeSearch()
{
    auto w = openWindow();
    auto *picker = control<platform::DatePicker>(w.get(), "objDTPicker");
    QSignalSpy spy(w.get(), &frmMain::searchFinished);

    // Ticked, the picker shows today: no book is that new.
    QTest::mouseClick(picker->checkBox(), Qt::LeftButton);
    // Ticking the box is enough to search. No button is pressed in this test.
    QCOMPARE(spy.count(), 1);
    QCOMPARE(w->panelText(QStringLiteral("kStatus")), QStringLiteral("Книг не найдено!"));

    // Books 7 (2008) and 12 (2011) are newer than 2005-01-01.
    picker->dateEdit()->setDate(QDate(2005, 1, 1));
    QCOMPARE(spy.count(), 2);
    // The order of the rows is not the matter here, so the ids are sorted before comparing. Book 5
    // dates from November 2004 and just misses the limit.
    QList<qint32> ids = shownIds(w.get());
    std::sort(ids.begin(), ids.end());
    QCOMPARE(ids, QList<qint32>({7, 12}));

    // Unticking takes the date out of the filter and searches again, which brings all four books
    // back.
    QTest::mouseClick(picker->checkBox(), Qt::LeftButton);
    QCOMPARE(spy.count(), 3);
    QCOMPARE(shownIds(w.get()).size(), 4);
}

void tst_frmMain::datePicker_searchMovesFocusToTheList_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("found"); // books newer than the day: the focus goes to the list
    QTest::newRow("a click on the box") << QStringLiteral("click") << true;
    QTest::newRow("Space on the box") << QStringLiteral("space") << true;
    QTest::newRow("the day changed by a key") << QStringLiteral("key") << true;
    QTest::newRow("a day picked in the calendar") << QStringLiteral("calendar") << true;
    QTest::newRow("a day typed in") << QStringLiteral("typed") << true;
    QTest::newRow("nothing found: the focus stays") << QStringLiteral("nothing") << false;
}

// The date filter runs the search as the other filters do, and a search that lists books moves
// the focus to the list, wherever the user changed the date.
void tst_frmMain::datePicker_searchMovesFocusToTheList()
{
    QFETCH(QString, how);
    QFETCH(bool, found);
    auto w = openWindow();
    w->activateWindow();
    auto *picker = control<platform::DatePicker>(w.get(), "objDTPicker");
    auto *list = control<QTreeView>(w.get(), "lstBooks");
    QDateEdit *edit = picker->dateEdit();
    QSignalSpy spy(w.get(), &frmMain::searchFinished);
    // Books 7 (2008) and 12 (2011) are newer than 2005.
    picker->setValue(QDate(2005, 1, 1));
    QTRY_COMPARE(spy.count(), 1);
    control<QLineEdit>(w.get(), "txtA")->setFocus();
    picker->setValue(std::nullopt);
    QCOMPARE(spy.count(), 2);
    edit->setDate(QDate(2005, 1, 1)); // the shown day, unticked: no search
    QCOMPARE(spy.count(), 2);

    QWidget *before = nullptr;
    if (how == QLatin1String("click")) {
        QTest::mouseClick(picker->checkBox(), Qt::LeftButton);
    } else if (how == QLatin1String("space")) {
        picker->checkBox()->setFocus();
        QTest::keyClick(picker->checkBox(), Qt::Key_Space);
    } else {
        picker->checkBox()->setChecked(true);
        QCOMPARE(spy.count(), 3);
        edit->setFocus();
        before = edit;
        if (how == QLatin1String("key") || how == QLatin1String("nothing")) {
            edit->setSelectedSection(QDateTimeEdit::YearSection);
            QTest::keyClick(edit, how == QLatin1String("key") ? Qt::Key_Up : Qt::Key_PageUp);
            if (how == QLatin1String("nothing")) // ten years on: 2015, no book is that new
                QCOMPARE(edit->date().year(), 2015);
        } else if (how == QLatin1String("typed")) {
            edit->setSelectedSection(QDateTimeEdit::YearSection);
            QTest::keyClicks(edit, QStringLiteral("2006"));
        } else {
            // The calendar's popup: the day chosen with the keyboard, as a click would.
            QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->width() - 4, edit->height() / 2));
            auto *calendar = edit->calendarWidget();
            QTRY_VERIFY(calendar->isVisible());
            calendar->setCurrentPage(2004, 6);
            // A click on a day of the month's third row.
            auto *days = calendar->findChild<QTableView *>(QStringLiteral("qt_calendar_calendarview"));
            QVERIFY(days);
            const QRect cell = days->visualRect(days->model()->index(3, 3));
            QTest::mouseClick(days->viewport(), Qt::LeftButton, {}, cell.center());
            QTRY_VERIFY(!calendar->isVisible());
            QVERIFY(edit->date() < QDate(2008, 1, 1) && edit->date().year() == 2004);
        }
    }
    QTRY_VERIFY(spy.count() >= 3);
    QTest::qWait(50); // whatever the controls do after the search
    if (found) {
        QVERIFY2(list->isVisible(), qPrintable(w->panelText(QStringLiteral("kStatus"))));
        QVERIFY2(list->hasFocus(),
                 QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className()
                                             : "no focus");
        // Nor does the date field look as if it had kept the focus: no part of it stays selected.
        QVERIFY(!edit->findChild<QLineEdit *>()->hasSelectedText());
    } else {
        QCOMPARE(w->panelText(QStringLiteral("kStatus")), QStringLiteral("Книг не найдено!"));
        QCOMPARE(QApplication::focusWidget(), before);
    }
}

void tst_frmMain::clear_doesNotSearch_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("cmdClear") << QStringLiteral("cmdClear");
    QTest::newRow("mnuClear") << QStringLiteral("mnuClear");
}

// Clearing empties the three text boxes and nothing else: the date, the rows listed and the status
// text stay as the last search left them.
void tst_frmMain::clear_doesNotSearch()
{
    QFETCH(QString, command);
    auto w = openWindow();
    control<QLineEdit>(w.get(), "txtA")->setText(QStringLiteral("*о*"));
    control<QLineEdit>(w.get(), "txtT")->setText(QStringLiteral("*"));
    control<QLineEdit>(w.get(), "txtS")->setText(QStringLiteral("Ром*"));
    auto *picker = control<platform::DatePicker>(w.get(), "objDTPicker");
    // Setting the date starts a search by itself, so it comes after the texts. The author and
    // series filters let 5 and 7 through, and the date then drops 5, which leaves 7.
    picker->setValue(QDate(2005, 1, 1));
    QCOMPARE(shownIds(w.get()), QList<qint32>{7});
    const QString status = w->panelText(QStringLiteral("kStatus"));

    // Made after the search above, so that it counts only what the clear command might start.
    QSignalSpy spy(w.get(), &frmMain::searchFinished);
    if (command == QLatin1String("cmdClear"))
        QTest::mouseClick(control<QToolButton>(w.get(), "cmdClear"), Qt::LeftButton);
    else
        control<QAction>(w.get(), "mnuClear")->trigger();

    QCOMPARE(spy.count(), 0);
    for (const char *box : {"txtA", "txtT", "txtS"})
        QCOMPARE(control<QLineEdit>(w.get(), box)->text(), QString());
    QCOMPARE(picker->value(), std::optional<QDate>(QDate(2005, 1, 1)));
    QCOMPARE(shownIds(w.get()), QList<qint32>{7});
    QCOMPARE(w->panelText(QStringLiteral("kStatus")), status);
}

void tst_frmMain::search_notReenteredFromItsOwnYield()
{
    auto w = openWindow();
    QSignalSpy spy(w.get(), &frmMain::searchFinished);
    auto *refresh = control<QToolButton>(w.get(), "cmdRefresh");
    // Due while the search lets the event loop paint its waiting text.
    QTimer::singleShot(0, refresh, &QToolButton::click);
    // The click from the timer arrives while this one is still searching. One finished search
    // afterwards means that the nested click started none of its own.
    refresh->click();
    QCOMPARE(spy.count(), 1);
    // Gives a search that was put off instead of dropped the time to show up in the count.
    QTest::qWait(20);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(shownIds(w.get()).size(), 4);
}

void tst_frmMain::search_items()
{
    QDir().mkpath(m_env->booksDir());
    // The number in brackets is the book's id. An empty file is enough to make book 5 count as
    // present on disk, and it must exist before the search for its row to get the other icon.
    QFile onDisk(m_env->booksDir() + QStringLiteral("/Достоевский Фёдор - Бесы.[5].txt"));
    QVERIFY(onDisk.open(QIODevice::WriteOnly));
    onDisk.close();

    auto w = openWindow();
    search(w.get());
    auto *view = control<QTreeView>(w.get(), "lstBooks");
    QAbstractItemModel *m = view->model();

    const QStringList headers{QStringLiteral("Автор(ы)"), QStringLiteral("Название"), QStringLiteral("Номер"),
                              QStringLiteral("Серия"), QStringLiteral("Размер")};
    const QStringList keys{QStringLiteral("kA"), QStringLiteral("kN"), QStringLiteral("kP"),
                           QStringLiteral("kS"), QStringLiteral("kR")};
    QCOMPARE(m->columnCount(), 5);
    for (int c = 0; c < 5; ++c) {
        QCOMPARE(m->headerData(c, Qt::Horizontal).toString(), headers.at(c));
        QCOMPARE(m->headerData(c, Qt::Horizontal, BookListModel::KeyRole).toString(), keys.at(c));
        // All five columns start one inch wide.
        QCOMPARE(view->header()->sectionSize(c), px(1440, w.get()));
    }

    // Collects the five texts of a book's row. The row is looked up by id because this test makes
    // no assumption about the order.
    auto texts = [&](qint32 id) {
        const QModelIndex first = rowOf(w.get(), id);
        QStringList t;
        for (int c = 0; c < 5; ++c)
            t << m->index(first.row(), c).data().toString();
        return t;
    };
    // The number in the series is shown with two digits, 3 as "03".
    QCOMPARE(texts(5),
             QStringList({QStringLiteral("Достоевский Фёдор"), QStringLiteral("Бесы"), QStringLiteral("03"),
                          QStringLiteral("Романы"), QStringLiteral("9")}));
    QCOMPARE(texts(7),
             QStringList({QStringLiteral("Толстой Лев"), QStringLiteral("Война и мир"), QStringLiteral("12"),
                          QStringLiteral("Романы"), QStringLiteral("10")}));
    // Null author and series give empty texts.
    QCOMPARE(texts(12),
             QStringList({QString(), QStringLiteral("Слово о полку Игореве"), QString(), QString(),
                          QStringLiteral("100")}));

    const QModelIndex five = rowOf(w.get(), 5);
    // Each row has a key of its own, the letter k followed by the id.
    QCOMPARE(five.data(BookListModel::KeyRole).toString(), QStringLiteral("k5"));
    // Icon 2 marks a book whose file is on disk, icon 1 one that is not.
    QCOMPARE(five.data(BookListModel::SmallIconRole).toInt(), 2);
    QCOMPARE(rowOf(w.get(), 7).data(BookListModel::SmallIconRole).toInt(), 1);
    QVERIFY(five.flags() & Qt::ItemIsUserCheckable);
    QCOMPARE(five.data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QVERIFY(view->uniformRowHeights());

    // What the open command uses: the selected row's book, and its icon.
    view->setCurrentIndex(rowOf(w.get(), 7));
    QCOMPARE(w->selectedBookId(), std::optional<qint32>(7));
    // Changes the icon of the row with this id whether or not it is selected: 7 is the current row
    // here, 5 below is not.
    w->setBookIcon(7, 2);
    QCOMPARE(rowOf(w.get(), 7).data(BookListModel::SmallIconRole).toInt(), 2);
    w->setBookIcon(5, 1);
    // The index taken earlier still points at book 5, since nothing has searched or sorted in
    // between.
    QCOMPARE(five.data(BookListModel::SmallIconRole).toInt(), 1);
}

void tst_frmMain::search_afterAnotherProgramsChange_data()
{
    QTest::addColumn<QString>("sql");
    QTest::addColumn<bool>("throughACopy");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("found"); // "ID title" of each row shown, after the change

    QTest::newRow("insert") << "insert into b (n, a, t, d) values (20, 'Чехов', 'Идиот', 1)" << false
                            << "Идиот" << QStringList{"20 Идиот"};
    QTest::newRow("update") << "update b set t = 'Идиот' where n = 5" << false << "Идиот"
                            << QStringList{"5 Идиот"};
    QTest::newRow("update, the old title")
            << "update b set t = 'Идиот' where n = 5" << false << "Бесы" << QStringList{};
    QTest::newRow("delete") << "delete from b where n = 5" << false << "Бесы" << QStringList{};
    QTest::newRow("a changed copy put in place, same size and time")
            << "update b set t = 'Идиот' where n = 5" << true << "Идиот" << QStringList{"5 Идиот"};
    QTest::newRow("vacuum") << "vacuum" << false << "Бесы" << QStringList{"5 Бесы"};
}

// Another program changes the catalog while the window is open with its search store made: the
// next search shows the catalog as it is, and so does the window at its next start.
void tst_frmMain::search_afterAnotherProgramsChange()
{
    QFETCH(QString, sql);
    QFETCH(bool, throughACopy);
    QFETCH(QString, title);
    QFETCH(QStringList, found);
    const auto shown = [&](frmMain *w) {
        control<QLineEdit>(w, "txtT")->setText(title);
        search(w);
        QStringList rows;
        QAbstractItemModel *m = control<QTreeView>(w, "lstBooks")->model();
        for (int r = 0; r < m->rowCount(); ++r)
            rows << m->index(r, 0).data(BookListModel::TagRole).toString() + QLatin1Char(' ')
                            + m->index(r, 1).data().toString();
        return rows;
    };
    {
        auto w = openWindow();
        QTest::qWait(0); // the store is started once the window is up
        modTools::WaitForSearchStore();
        shown(w.get());
        QString error;
        QVERIFY2(changeAsAnotherProgram(m_env->catalogPath(), sql, throughACopy, &error), qPrintable(error));
        QCOMPARE(shown(w.get()), found);
    }
    auto w = openWindow();
    QTest::qWait(0);
    modTools::WaitForSearchStore();
    QCOMPARE(shown(w.get()), found);
    modTools::StopSearchStore();
}

// What is listed and what is chosen are separate: a search without a result hides the list and
// shows the help again, but the tick on book 5 still counts and the archive button stays enabled.
void tst_frmMain::search_nothingFound_hidesListKeepsCount()
{
    auto w = openWindow();
    search(w.get());
    tick(w.get(), 5);
    QCOMPARE(w->panelText(QStringLiteral("kBooks")), QStringLiteral("Выбрано: 1"));

    control<QLineEdit>(w.get(), "txtA")->setText(QStringLiteral("Гоголь*"));
    search(w.get());
    QVERIFY(!control<QTreeView>(w.get(), "lstBooks")->isVisible());
    QVERIFY(control<QLabel>(w.get(), "Label5")->isVisible());
    QCOMPARE(w->panelText(QStringLiteral("kStatus")), QStringLiteral("Книг не найдено!"));
    QCOMPARE(w->panelText(QStringLiteral("kBooks")), QStringLiteral("Выбрано: 1"));
    QVERIFY(control<QToolButton>(w.get(), "cmdBooks")->isEnabled());
    QCOMPARE(g_sSelectedBooks, QStringLiteral("5"));
    // With no row listed there is no selected book, although one is still chosen for the archive.
    QCOMPARE(w->selectedBookId(), std::optional<qint32>());
}

// The 4100 books added here and the four of init make 4104, eight above the limit. The status text
// gives the number listed and the limit, not how many books matched.
void tst_frmMain::search_moreThanLimit_lists4096()
{
    QVector<FixtureBook> many;
    // Ids from 100 on keep clear of the four books already in the catalog.
    for (int id = 100; id < 100 + 4100; ++id)
        many.append({id, QStringLiteral("Автор %1").arg(id), QStringLiteral("Книга %1").arg(id), QVariant(),
                     1, 5, 10});
    QString error;
    QVERIFY2(insertBooks(m_env->catalogPath(), many, &error), qPrintable(error));

    auto w = openWindow();
    search(w.get());
    QCOMPARE(shownIds(w.get()).size(), 4096);
    QCOMPARE(w->panelText(QStringLiteral("kStatus")), QStringLiteral("Отображено: 4096   Максимум: 4096"));
}

// A failed search must show one warning and leave no stale rows, and it must not spoil the
// searches after it.
void tst_frmMain::search_error_shownAndListEmptied()
{
    auto w = openWindow();
    search(w.get());
    QCOMPARE(shownIds(w.get()).size(), 4);

    // The catalog is damaged while the program runs.
    const QString good = m_env->catalogPath() + QStringLiteral(".good");
    QVERIFY(QFile::copy(m_env->catalogPath(), good));
    {
        // Overwrites the catalog in place with bytes that are no database. The block closes the
        // file, which puts them on disk before the search reads it.
        QFile f(m_env->catalogPath());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(4096, 'x'));
    }
    {
        MsgBoxResponder boxes;
        // Names the one box expected, by its title, and the answer it gets.
        boxes.expect(QStringLiteral("Ошибка поиска"), MsgOk);
        search(w.get());
        QVERIFY(boxes.verifyAllShown());
        QCOMPARE(boxes.shown().first().style, int(MsgWarningOk));
        QVERIFY(!boxes.shown().first().text.isEmpty());
    }
    // The four rows of the earlier search are gone instead of standing there as if they were the
    // result.
    QCOMPARE(shownIds(w.get()).size(), 0);
    QVERIFY(!control<QTreeView>(w.get(), "lstBooks")->isVisible());

    // The program goes on: with the catalog back the next search works.
    QVERIFY(QFile::remove(m_env->catalogPath()));
    // QFile::rename does not overwrite, which is why the damaged file is removed first.
    QVERIFY(QFile::rename(good, m_env->catalogPath()));
    search(w.get());
    QCOMPARE(shownIds(w.get()).size(), 4);
}

// The export list sorts by the same rule (tst_frmbooks).
void tst_frmMain::columnClick_russianOrder()
{
    // Tests three things at once: Latin comes before Cyrillic, capital and small letters are
    // equal, and "ё" sorts as "е". So "Ёжиков" stands before "Ежов", because "и" comes before "о",
    // and "ёлкин" before "еремеев".
    const QStringList authors{QStringLiteral("Жуков"),       QStringLiteral("ёлкин"),
                              QStringLiteral("Егоров"),      QStringLiteral("Ёжиков"),
                              QStringLiteral("Smith"),       QStringLiteral("еремеев"),
                              QStringLiteral("Достоевский"), QStringLiteral("Ежов")};
    QVector<FixtureBook> books;
    for (int i = 0; i < authors.size(); ++i)
        books.append({100 + i, authors.at(i), QStringLiteral("Т"), QVariant(), 0, 10, 10});
    QVERIFY(insertBooks(m_env->catalogPath(), books));
    auto w = openWindow();
    search(w.get());
    auto *view = control<QTreeView>(w.get(), "lstBooks");
    QHeaderView *header = view->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 5, header->height() / 2));
    QStringList shown;
    // Leaves out the four books of init, whose ids are below 100.
    for (int r = 0; r < view->model()->rowCount(); ++r)
        if (view->model()->index(r, 0).data(BookListModel::TagRole).toInt() >= 100)
            shown << view->model()->index(r, 0).data().toString();
    QCOMPARE(shown,
             QStringList({QStringLiteral("Smith"), QStringLiteral("Достоевский"), QStringLiteral("Егоров"),
                          QStringLiteral("Ёжиков"), QStringLiteral("Ежов"), QStringLiteral("ёлкин"),
                          QStringLiteral("еремеев"), QStringLiteral("Жуков")}));
}

// The first click on a header sorts ascending, and each further click on the same header turns the
// direction round. The order is read from the rows themselves and not only from the header's
// arrow.
void tst_frmMain::columnClick_sortRule()
{
    auto w = openWindow();
    search(w.get());
    auto *view = control<QTreeView>(w.get(), "lstBooks");
    QHeaderView *header = view->header();
    // Clicks the middle of the header cell, away from its edges, where the mouse would resize the
    // column.
    auto clickHeader = [&](int section) {
        const QPoint at(header->sectionViewportPosition(section) + header->sectionSize(section) / 2,
                        header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    };

    // Author: the null author's empty text first.
    clickHeader(0);
    // After the empty author come "Достоевский", "Пушкин" and "Толстой".
    QCOMPARE(shownIds(w.get()), QList<qint32>({12, 5, 2, 7}));
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    clickHeader(0);
    QCOMPARE(shownIds(w.get()), QList<qint32>({7, 2, 5, 12}));
    QCOMPARE(header->sortIndicatorOrder(), Qt::DescendingOrder);
    clickHeader(0);
    QCOMPARE(shownIds(w.get()), QList<qint32>({12, 5, 2, 7}));

    // Another header: ascending again, whatever the direction was. Sizes compare as shown text.
    clickHeader(0);
    // The author column is descending at this point, so the ascending order by size shows that the
    // direction is not carried over to another column.
    clickHeader(4);
    QCOMPARE(shownIds(w.get()), QList<qint32>({7, 12, 2, 5})); // "10" "100" "300" "9"
    QCOMPARE(header->sortIndicatorSection(), 4);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    // The same column again, so the order turns round: "9" "300" "100" "10".
    clickHeader(4);
    QCOMPARE(shownIds(w.get()), QList<qint32>({5, 2, 12, 7}));

    // A new search keeps the chosen order.
    search(w.get());
    // The model was filled anew, yet both the column and the direction still apply.
    QCOMPARE(shownIds(w.get()), QList<qint32>({5, 2, 12, 7}));
}

void tst_frmMain::caption_catalogDate_data()
{
    QTest::addColumn<bool>("empty");
    QTest::addColumn<QString>("moment"); // Russian conventions, whatever the system's language
    // Without books the newest date counts as 0 seconds, which is the start of 1970.
    QTest::newRow("empty catalog") << true << QStringLiteral("01.01.1970 00:00:00");
    // The newest of the four books: 1300000000 seconds.
    QTest::newRow("four books") << false << QStringLiteral("13.03.2011 07:06:40");
}

void tst_frmMain::caption_catalogDate()
{
    QFETCH(bool, empty);
    QFETCH(QString, moment);
    if (empty) {
        // init has already made a catalog with four books, so it is replaced by an empty one.
        QVERIFY(QFile::remove(m_env->catalogPath()));
        QVERIFY(makeCatalog(m_env->catalogPath(), {}));
    }
    // Given without a slash at the end. The caption is expected to show the address with one.
    modTools::SetHomeAddress(QStringLiteral("http://127.0.0.1:9/lib"));
    auto w = openWindow();
    QCOMPARE(w->windowTitle(),
             QStringLiteral("http://127.0.0.1:9/lib/ - Клиент v1.2.26   [база от ") + moment
                     + QLatin1Char(']'));
}

// Closing the window deletes files from the books folder by name, so the lists show both sides of
// the rule: the name begins with "doradozuduzo" and ends with ".tmp", in capital or small letters,
// with anything or nothing in between.
void tst_frmMain::close_deletesTemporaryFilesKeepsBooks()
{
    const QDir books(m_env->booksDir());
    QVERIFY(books.mkpath(QStringLiteral(".")));
    const QStringList temporary{
            QStringLiteral("doradozuduzo0123456789ABCDEF0123456789ABCDEF.tmp"),
            QStringLiteral("doradozuduzo.tmp"),
            QStringLiteral("DORADOZUDUZOFEDCBA9876543210FEDCBA9876543210.TMP"),
    };
    // Each name misses the rule in one way: another ending, ".tmp" not at the end, another
    // beginning, or a dot in front. The first is an ordinary book file.
    const QStringList kept{
            QStringLiteral("Достоевский Фёдор - Бесы.[5].txt"),
            QStringLiteral("doradozuduzo - Про запас.[7].txt"),
            QStringLiteral("doradozuduzo.tmp.txt"),
            QStringLiteral("notes.tmp"),
            QStringLiteral(".doradozuduzo1.tmp"),
    };
    for (const QString &name : temporary + kept) {
        QFile f(books.filePath(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("text");
    }
    // The name fits the rule, but it is a folder, and only files may go.
    QVERIFY(books.mkdir(QStringLiteral("doradozuduzoFOLDER.tmp")));

    auto w = openWindow();
    QVERIFY(w->close());
    for (const QString &name : temporary)
        QVERIFY2(!books.exists(name), qPrintable(name));
    for (const QString &name : kept)
        QVERIFY2(books.exists(name), qPrintable(name));
    QVERIFY(books.exists(QStringLiteral("doradozuduzoFOLDER.tmp")));
}

// The selection is a text of ids with single spaces between them, in the order of ticking and not
// in the order of the rows. The count panel and the archive button must follow each change.
void tst_frmMain::selection_ticksInOrder()
{
    auto w = openWindow();
    search(w.get());
    auto *view = control<QTreeView>(w.get(), "lstBooks");
    auto *books = control<QToolButton>(w.get(), "cmdBooks");

    // Another row is current first, so the check after the tick can see the current row move to
    // book 5.
    view->setCurrentIndex(rowOf(w.get(), 2));
    tick(w.get(), 5);
    QCOMPARE(w->selectedBookId(), std::optional<qint32>(5)); // the ticked row becomes the selected one
    tick(w.get(), 12);
    tick(w.get(), 7);
    QCOMPARE(g_sSelectedBooks, QStringLiteral("5 12 7"));
    QCOMPARE(w->panelText(QStringLiteral("kBooks")), QStringLiteral("Выбрано: 3"));
    QVERIFY(books->isEnabled());
    QCOMPARE(rowOf(w.get(), 12).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));

    tick(w.get(), 12);
    // Taking an id out of the middle closes the gap: "5 12 7" becomes "5 7", with one space.
    QCOMPARE(g_sSelectedBooks, QStringLiteral("5 7"));
    QCOMPARE(w->panelText(QStringLiteral("kBooks")), QStringLiteral("Выбрано: 2"));
    tick(w.get(), 5);
    tick(w.get(), 7);
    QCOMPARE(g_sSelectedBooks, QString());
    QCOMPARE(w->panelText(QStringLiteral("kBooks")), QString());
    // With the last tick gone there is nothing to put into the archive.
    QVERIFY(!books->isEnabled());
}

void tst_frmMain::selection_idInsideAnotherIdIsNotChosen()
{
    // The text "2" is also part of "12". A search for the id as a piece of text would tick book
    // 12, so ids must be compared whole.
    g_sSelectedBooks = QStringLiteral("2");
    auto w = openWindow();
    control<QLineEdit>(w.get(), "txtT")->setText(QStringLiteral("Слово*"));
    search(w.get());
    QCOMPARE(shownIds(w.get()), QList<qint32>{12});
    QCOMPARE(rowOf(w.get(), 12).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // Book 2 is not in this list but still counts as chosen.
    QCOMPARE(w->panelText(QStringLiteral("kBooks")), QStringLiteral("Выбрано: 1"));
}

void tst_frmMain::selection_survivesSearches()
{
    auto w = openWindow();
    auto *series = control<QLineEdit>(w.get(), "txtS");
    // Lists only the books of this series, 5 and 7, and both get ticked.
    series->setText(QStringLiteral("Романы"));
    search(w.get());
    tick(w.get(), 5);
    tick(w.get(), 7);

    // A search that lists neither: both stay chosen and counted.
    series->clear();
    control<QLineEdit>(w.get(), "txtA")->setText(QStringLiteral("Пушкин*"));
    search(w.get());
    QCOMPARE(shownIds(w.get()), QList<qint32>{2});
    // Book 2 appears for the first time and must not take over a tick from the rows that stood
    // there before.
    QCOMPARE(rowOf(w.get(), 2).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(w->panelText(QStringLiteral("kBooks")), QStringLiteral("Выбрано: 2"));

    // Listed again, they are ticked again.
    control<QLineEdit>(w.get(), "txtA")->clear();
    search(w.get());
    for (qint32 id : {5, 7})
        QCOMPARE(rowOf(w.get(), id).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    for (qint32 id : {2, 12})
        QCOMPARE(rowOf(w.get(), id).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    // Neither the search that left them out nor the one that listed them again changed the
    // selection or its order.
    QCOMPARE(g_sSelectedBooks, QStringLiteral("5 7"));
}

// ApplySelection carries the global selection into the ticks of the listed rows. The traffic must
// go one way only: setting a tick from the program must not be taken for a user's tick, which
// would change the selection being applied.
void tst_frmMain::applySelection_isNoUserTick()
{
    auto w = openWindow();
    search(w.get());
    // Gives ApplySelection a tick to remove as well as ticks to set.
    tick(w.get(), 2);
    // As the export window leaves it: 2 removed, 5 and 7 chosen elsewhere.
    g_sSelectedBooks = QStringLiteral("7 5");
    w->ApplySelection();
    // The order "7 5" is the sensitive part: if setting the ticks row by row edited the selection,
    // the ids could be added twice, dropped or put in another order.
    QCOMPARE(g_sSelectedBooks, QStringLiteral("7 5"));
    QCOMPARE(rowOf(w.get(), 2).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(rowOf(w.get(), 5).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(rowOf(w.get(), 7).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    QCOMPARE(w->panelText(QStringLiteral("kBooks")), QStringLiteral("Выбрано: 2"));

    // An empty selection must also clear the count and disable the button, not only the ticks.
    g_sSelectedBooks.clear();
    w->ApplySelection();
    QCOMPARE(w->panelText(QStringLiteral("kBooks")), QString());
    QVERIFY(!control<QToolButton>(w.get(), "cmdBooks")->isEnabled());
}

void tst_frmMain::popup_withAndWithoutItem()
{
    auto w = openWindow();
    search(w.get());
    auto *view = control<QTreeView>(w.get(), "lstBooks");
    auto *menu = control<QMenu>(w.get(), "mnuPopup");
    auto *open = control<QAction>(w.get(), "mnuView");
    auto *sep2 = control<QAction>(w.get(), "mnuSep2");
    // Reads the whole menu, with "-" for a separator, so that an entry added, removed or moved
    // shows up here.
    QStringList entries;
    for (QAction *a : menu->actions())
        entries << (a->isSeparator() ? QStringLiteral("-") : a->text());
    QCOMPARE(entries,
             QStringList({QStringLiteral("Открыть"), QStringLiteral("-"), QStringLiteral("Поиск"),
                          QStringLiteral("Очистить фильтр"), QStringLiteral("-"),
                          QStringLiteral("Синхронизировать...")}));

    // Over an item: the full menu, and that item selected.
    const QModelIndex second = view->model()->index(1, 2);
    // The row was clicked in its third column, but the id is held in the first.
    const qint32 secondId = second.siblingAtColumn(0).data(BookListModel::TagRole).toInt();
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, view->visualRect(second).center());
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(open->isVisible());
    QVERIFY(sep2->isVisible());
    QCOMPARE(w->selectedBookId(), std::optional<qint32>(secondId));
    menu->hide();

    // Over empty space: without "Открыть" and its separator.
    QTest::mouseClick(view->viewport(), Qt::RightButton, {}, QPoint(10, view->viewport()->height() - 5));
    // The four rows leave the lower part of the view empty, so a point 5 pixels above its bottom
    // edge hits no row.
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(!open->isVisible());
    QVERIFY(!sep2->isVisible());
    // A click on empty space leaves the earlier row selected. The open command is hidden because
    // of where the click fell, not because nothing is selected.
    QCOMPARE(w->selectedBookId(), std::optional<qint32>(secondId));
    menu->hide();

    // Only the right button opens it.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(second).center());
    // That a menu does not appear cannot be waited for, so the test gives it a moment and then
    // looks.
    QTest::qWait(20);
    QVERIFY(!menu->isVisible());
}

void tst_frmMain::popup_fromTheKeyboardAtTheCurrentRow_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("opens");
    // The two usual keys for a context menu, and F10 without Shift, which must not open it.
    QTest::newRow("Menu key") << int(Qt::Key_Menu) << int(Qt::NoModifier) << true;
    QTest::newRow("Shift+F10") << int(Qt::Key_F10) << int(Qt::ShiftModifier) << true;
    QTest::newRow("F10 alone") << int(Qt::Key_F10) << int(Qt::NoModifier) << false;
}

void tst_frmMain::popup_fromTheKeyboardAtTheCurrentRow()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, opens);
    auto w = openWindow();
    search(w.get());
    auto *view = control<QTreeView>(w.get(), "lstBooks");
    auto *menu = control<QMenu>(w.get(), "mnuPopup");
    auto *open = control<QAction>(w.get(), "mnuView");

    // The current row is the third, its fourth column current: the menu opens over that row.
    const QModelIndex current = view->model()->index(2, 3);
    // The fourth column is current on purpose: the menu belongs to the row, and its id has to be
    // found from whichever cell is current.
    view->setCurrentIndex(current);
    const qint32 id = current.siblingAtColumn(0).data(BookListModel::TagRole).toInt();
    QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    if (!opens) {
        QTest::qWait(20);
        QVERIFY(!menu->isVisible());
        return;
    }
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(open->isVisible());
    QCOMPARE(w->selectedBookId(), std::optional<qint32>(id));
    const QRect row = view->visualRect(current);
    // The menu's geometry is in screen coordinates, so the row's top is converted to them as well.
    const QPoint rowTop = view->viewport()->mapToGlobal(row.topLeft());
    // Only the height is checked: the top of the menu must lie between the upper and the lower
    // edge of the row.
    QVERIFY2(menu->geometry().top() >= rowTop.y() && menu->geometry().top() <= rowTop.y() + row.height(),
             qPrintable(QStringLiteral("menu at %1, row at %2").arg(menu->geometry().top()).arg(rowTop.y())));
    menu->hide();

    // Without a current row the menu still opens, without "Открыть".
    view->setCurrentIndex(QModelIndex());
    // With no current row there is nothing to open, but the key must still bring up the search,
    // clear and sync entries.
    QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QTRY_VERIFY(menu->isVisible());
    QVERIFY(!open->isVisible());
    menu->hide();
}

void tst_frmMain::space_ticksTheRowWhateverColumnIsCurrent_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("byClick"); // the check box clicked instead of Space pressed
    // Two rows for each column. A click on the box and the Space key must behave alike, because
    // only the first column has a check box while any column can be current.
    for (int c = 0; c < BookListModel::ColumnCount; ++c) {
        QTest::newRow(qPrintable(QStringLiteral("Space, column %1 current").arg(c))) << c << false;
        QTest::newRow(qPrintable(QStringLiteral("click, column %1 current").arg(c))) << c << true;
    }
}

void tst_frmMain::space_ticksTheRowWhateverColumnIsCurrent()
{
    QFETCH(int, column);
    QFETCH(bool, byClick);
    auto w = openWindow();
    search(w.get());
    auto *view = control<QTreeView>(w.get(), "lstBooks");
    view->setFocus();
    // The user clicks a cell of the second row, then ticks that row twice.
    const QModelIndex cell = view->model()->index(1, column);
    // Makes this cell current without ticking the row. In the first column the middle of the cell
    // has to lie off the check box, or the toggle below would untick instead of tick.
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center() + QPoint(0, 0));
    QCOMPARE(view->currentIndex().row(), 1);
    const qint32 id = cell.siblingAtColumn(0).data(BookListModel::TagRole).toInt();
    // Space goes to the view and so acts on whatever cell is current. The click always aims at the
    // first column, where the box is.
    auto toggle = [&] {
        if (byClick)
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                              checkBoxCentre(view, cell.siblingAtColumn(0)));
        else
            QTest::keyClick(view, Qt::Key_Space);
    };
    toggle();
    QCOMPARE(rowOf(w.get(), id).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
    // The exact text shows that the id was added once, not once for each column.
    QCOMPARE(g_sSelectedBooks, QString::number(id));
    QCOMPARE(w->panelText(QStringLiteral("kBooks")), QStringLiteral("Выбрано: 1"));
    // The second toggle has to take back the first, so one key press or click must not count
    // twice.
    toggle();
    QCOMPARE(rowOf(w.get(), id).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    QCOMPARE(g_sSelectedBooks, QString());
}

// Checks places given in twips for a window 12000 twips wide. The buttons keep their distance from
// the right edge, the boxes and the list grow with the window, and the status bar stays at the
// bottom.
void tst_frmMain::layout_followsWindowSize()
{
    auto w = openWindow();
    // The window opens at its designed inner size.
    QCOMPARE(w->size(), QSize(px(8745, w.get()), py(6570, w.get())));
    search(w.get());
    w->resize(px(12000, w.get()), py(9000, w.get()));
    auto *list = control<QTreeView>(w.get(), "lstBooks");
    auto *status = control<QStatusBar>(w.get(), "objStatus");
    // Allows one pixel, since a position and a width converted from twips are each rounded.
    auto near = [](int actual, int expected) { return qAbs(actual - expected) <= 1; };
    // Waits for the resize to be carried out. The other places belong to the same layout and can
    // be read directly afterwards. The four buttons stand 979 twips apart.
    QTRY_VERIFY(near(control<QToolButton>(w.get(), "cmdSync")->x(), px(11077, w.get())));
    QVERIFY(near(control<QToolButton>(w.get(), "cmdBooks")->x(), px(10098, w.get())));
    QVERIFY(near(control<QToolButton>(w.get(), "cmdClear")->x(), px(9119, w.get())));
    QVERIFY(near(control<QToolButton>(w.get(), "cmdRefresh")->x(), px(8140, w.get())));
    // The boxes reach up to 32 twips before cmdRefresh from wherever the captions let them start.
    const int boxesLeft = control<QLineEdit>(w.get(), "txtA")->x();
    // The boxes start at 1200 twips or further right, where longer captions push them, and the
    // checks below use the place they really have.
    QVERIFY(boxesLeft >= px(1200, w.get()));
    for (const char *box : {"txtA", "txtT", "txtS", "objDTPicker"}) {
        QCOMPARE(control<QWidget>(w.get(), box)->x(), boxesLeft);
        // Width and left edge are tied together: wherever the boxes start, they all end 32 twips
        // before cmdRefresh.
        QVERIFY2(near(control<QWidget>(w.get(), box)->width(), px(8140 - 32, w.get()) - boxesLeft), box);
    }
    // No caption is cut off, and none runs into its box.
    for (const char *caption : {"Label1", "Label2", "Label3", "Label4"}) {
        auto *label = control<QLabel>(w.get(), caption);
        // A label narrower than its size hint would cut its text off.
        QVERIFY2(label->x() >= 0 && label->width() >= label->sizeHint().width(), caption);
        QVERIFY2(label->geometry().right() < boxesLeft, caption);
    }
    QVERIFY(near(list->x(), px(4, w.get())));
    QVERIFY(near(list->y(), py(1219, w.get())));
    // 12000 less a margin of 4 twips on either side.
    QVERIFY(near(list->width(), px(11992, w.get())));
    // The list ends exactly where the status bar begins, with no gap and no overlap, so no
    // tolerance is given here.
    QCOMPARE(list->y() + list->height(), status->y());
    QCOMPARE(status->y() + status->height(), w->height());
    QCOMPARE(status->width(), w->width());
    QCOMPARE(control<QLineEdit>(w.get(), "txtT")->y(), py(300, w.get()));

    auto *help = control<QLabel>(w.get(), "Label5");
    // The help text lies in the middle of the area that the list takes up, even now while the list
    // is shown.
    QVERIFY(near(help->geometry().center().x(), list->geometry().center().x()));
    QVERIFY(near(help->geometry().center().y(), list->geometry().center().y()));
}

void tst_frmMain::layout_minimumSizeAndMinimized()
{
    auto w = openWindow();
    // At 96 dots per inch 6000 twips are 400 pixels, so of the sizes tried below 100 is under the
    // minimum and 700 above it.
    const int minW = px(6000, w.get());
    const int minH = py(6000, w.get());

    // The minimum holds for the outer size, frame included; each direction on its own.
    w->resize(100, 700);
    QTRY_COMPARE(w->frameGeometry().width(), minW);
    // Only the direction that was too small is corrected.
    QCOMPARE(w->height(), 700);
    w->resize(700, 100);
    QTRY_COMPARE(w->frameGeometry().height(), minH);
    QCOMPARE(w->width(), 700);

    // The window system does not resize a minimized window here, so a stale place shows
    // whether a pass ran: none while minimized, one on restoring.
    auto *sync = control<QToolButton>(w.get(), "cmdSync");
    const int placed = sync->x();
    w->setWindowState(Qt::WindowMinimized);
    QTRY_VERIFY(w->isMinimized());
    // Puts the button out of place by hand. If the layout runs, it moves back, and if not, it
    // stays at 0.
    sync->move(0, sync->y());
    // Old and new size are equal, so this event can do no more than trigger a layout pass.
    QResizeEvent resize(w->size(), w->size());
    QApplication::sendEvent(w.get(), &resize);
    QCOMPARE(sync->x(), 0);

    w->setWindowState(Qt::WindowNoState);
    // Restoring the window has to run the layout that was left out, which brings the button back.
    QTRY_COMPARE(sync->x(), placed);
}

// The first activation checks the version once, and here the check fails because nobody listens at
// the address. The window must then report it, switch to offline work and not ask again.
void tst_frmMain::firstActivation_runsVersionCheckOnce()
{
    MsgBoxResponder boxes;
    boxes.expect(QStringLiteral("Ошибка соединения."), MsgOk);
    // Made without openWindow, which would set the tag and so suppress the check under test.
    auto w = std::make_unique<frmMain>();
    QCOMPARE(w->tag(), QString());
    w->show();
    auto *sync = control<QToolButton>(w.get(), "cmdSync");
    // The check runs after show has returned, so the test waits for its result.
    QTRY_COMPARE(sync->text(), QStringLiteral("В On-Line!"));
    QCOMPARE(sync->toolTip(), QStringLiteral("Перейти в On-Line-режим"));
    QCOMPARE(w->panelText(QStringLiteral("kStatus")), QStringLiteral("Работаем Off-Line!"));
    // The mark that the check has run, the same that openWindow sets to keep it from running.
    QCOMPARE(w->tag(), QStringLiteral("*"));

    // Later activations do nothing.
    w->hide();
    w->show();
    w->activateWindow();
    QTest::qWait(50);
    QVERIFY(boxes.verifyAllShown());
    // Still the one box from the first activation.
    QCOMPARE(boxes.shown().size(), 1);
}

// Four ways to have a modal window in front of the main window, the last of them with a second one
// on top of the first.
void tst_frmMain::modalWindowClosed_focusReturnsToItsOpener_data()
{
    QTest::addColumn<QString>("modal");
    QTest::newRow("export list") << "export list";
    QTest::newRow("message box") << "message box";
    QTest::newRow("download window") << "download window";
    QTest::newRow("message box over the export list") << "box over export list";
}

// Offscreen there is no window manager to hand the focus back: the program has to.
void tst_frmMain::modalWindowClosed_focusReturnsToItsOpener()
{
    QFETCH(QString, modal);
    // Message boxes come up as real QMessageBox widgets from here on, which the driver below can
    // find and click.
    platform::installWidgetMsgBox();
    // With a book chosen the archive button is enabled, and the export window has something to
    // list.
    g_sSelectedBooks = QStringLiteral("2");
    auto w = openWindow();
    search(w.get());
    auto *view = control<QTreeView>(w.get(), "lstBooks");
    view->setCurrentIndex(rowOf(w.get(), 5));
    w->activateWindow();
    // The starting point that matters: the focus is in the list before the modal window opens, so
    // its return can be seen at the end.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(view));

    // Acts on the modal windows as they come up; records where the focus went in between.
    bool focusBackInExportList = false;
    QTreeWidget *exportList = nullptr;
    int step = 0;
    // The click or trigger that opens a modal window does not return until that window has closed.
    // The timer goes on ticking in the window's own event loop, and this is how the test can act
    // on it.
    QTimer driver;
    driver.setInterval(10);
    connect(&driver, &QTimer::timeout, this, [&] {
        QWidget *top = QApplication::activeModalWidget();
        if (!top || !top->isVisible())
            return;
        if (auto *box = qobject_cast<QMessageBox *>(top)) {
            // A click on the first button is enough to close the box.
            box->buttons().constFirst()->click();
            return;
        }
        if (auto *books = qobject_cast<frmBooks *>(top)) {
            // The export list is not filled yet, so try again at the next tick.
            if (books->lstBooks->topLevelItemCount() == 0)
                return;
            // step keeps this from happening twice: 0 means that the box has not been asked for
            // yet.
            if (modal == QLatin1String("box over export list") && step == 0) {
                exportList = books->lstBooks;
                // Puts the focus into the export list, so that the box has an opener to give it
                // back to.
                books->lstBooks->setFocus();
                step = 1;
                // No converter here: a box says so. Not from inside this tick, which the box would
                // hold up.
                QTimer::singleShot(0, books->cmdCreate, &QPushButton::click);
                return;
            }
            if (step == 1) {
                // Back from the box: wait a little for the focus, then go on either way.
                if (QApplication::focusWidget() != exportList && ++step < 60)
                    return;
                focusBackInExportList = QApplication::focusWidget() == exportList;
            }
            // Ends the export window's event loop, and the click that opened it returns.
            books->close();
            return;
        }
        if (auto *download = qobject_cast<frmDownload *>(top)) {
            // The button reads "Закрыть" only when the download is over. Until then the window is
            // left alone.
            if (download->cmdClose->text() == QStringLiteral("Закрыть"))
                download->cmdClose->click();
        }
    });
    driver.start();

    if (modal == QLatin1String("export list") || modal == QLatin1String("box over export list")) {
        control<QToolButton>(w.get(), "cmdBooks")->click();
    } else if (modal == QLatin1String("message box")) {
        // Offline the command cannot run and answers with a message box, which is all this case
        // needs.
        g_bOffline = true;
        control<QAction>(w.get(), "mnuSync")->trigger(); // "Синхронизация невозможна"
    } else {
        // Nobody answers at the home address: six failed attempts, the question, then "Закрыть".
        g_bOffline = false;
        // Lives until the download command has returned, so the question that comes up in the
        // middle of it gets the answer No.
        MsgBoxResponder boxes;
        boxes.expect(QStringLiteral("Ошибка при загрузке данных"), MsgNo);
        // Opens the current row, book 5. There is no file of it on disk, so it has to be
        // downloaded.
        control<QAction>(w.get(), "mnuView")->trigger();
        g_bOffline = true;
    }
    driver.stop();
    g_bOffline = true;

    // Every modal window must be gone by now. One still open would hold the focus and make the
    // next check fail for another reason.
    QVERIFY(!QApplication::activeModalWidget());
    if (modal == QLatin1String("box over export list"))
        QVERIFY2(focusBackInExportList, "the box closed, the export list lost the focus");
    // The focus may come back a little after the window has closed, so this waits for it.
    QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget *>(view));
    QVERIFY(w->isActiveWindow());
    setMsgBoxHandler({});
}

// Makes the QApplication that the widgets need and runs the tests. The include after it brings in
// the meta-object code of the test class, which is needed because a class with Q_OBJECT is
// declared in a source file and not in a header.
QTEST_MAIN(tst_frmMain)
#include "tst_frmmain.moc"
