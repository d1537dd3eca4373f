#include "platform/datepicker.h"
#include "platform/mousepointer.h"
#include "platform/msgbox.h"
#include "platform/msgboxwidget.h"
#include "platform/twips.h"
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// Widget seams: QMessageBox answers, the date picker, twips, the mouse pointer.
class TestWidgets : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void widgetMsgBox_showsTheStyleAndReturnsTheClassicCode_data();
    void widgetMsgBox_showsTheStyleAndReturnsTheClassicCode();
    void widgetMsgBox_atLeastAsWideAsItsTitle_data();
    void widgetMsgBox_atLeastAsWideAsItsTitle();
    void widgetMsgBox_breaksTextAtSpacesOnly_data();
    void widgetMsgBox_breaksTextAtSpacesOnly();
    void widgetMsgBox_fixedWithoutMinimizeOrMaximize_data();
    void widgetMsgBox_fixedWithoutMinimizeOrMaximize();
    void datePicker_nullWhileUnchecked();
    void datePicker_oneSignalPerChange();
    void datePicker_userTicksAndEdits();
    void datePicker_range();
    void datePicker_russianWhateverTheSystem();
    void twips_useTheLogicalDpi_data();
    void twips_useTheLogicalDpi();
    void mousePointer_busyDoesNotStack();
};

void TestWidgets::initTestCase()
{
    // Qt Test calls initTestCase() before the other slots, so this is in place before the first
    // MsgBox() call.
    platform::installWidgetMsgBox();
}

using Buttons = QList<QMessageBox::StandardButton>;

void TestWidgets::widgetMsgBox_showsTheStyleAndReturnsTheClassicCode_data()
{
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("icon");
    QTest::addColumn<Buttons>("buttons");
    QTest::addColumn<QString>("action"); // a button to click, "esc" or "close"
    QTest::addColumn<int>("result");

    const Buttons ok{QMessageBox::Ok};
    const Buttons okCancel{QMessageBox::Ok, QMessageBox::Cancel};
    const Buttons ari{QMessageBox::Abort, QMessageBox::Retry, QMessageBox::Ignore};
    const Buttons yesNo{QMessageBox::Yes, QMessageBox::No};
    const int warn = QMessageBox::Warning;
    const int crit = QMessageBox::Critical;

    // A style is an icon plus a button set: 17 = 16 + 1 is critical with OK and Cancel, 50 = 48 +
    // 2 is a warning with Abort, Retry and Ignore, 20 = 16 + 4 is critical with Yes and No. 48
    // adds nothing and leaves OK alone.
    QTest::newRow("48 OK") << 48 << warn << ok << "ОК" << 1;
    // Escape answers 2, the code of Cancel, even though this box has no such button.
    QTest::newRow("48 esc") << 48 << warn << ok << "esc" << 2;
    QTest::newRow("17 OK") << 17 << crit << okCancel << "ОК" << 1;
    QTest::newRow("17 Cancel") << 17 << crit << okCancel << "Отмена" << 2;
    QTest::newRow("17 close") << 17 << crit << okCancel << "close" << 2;
    QTest::newRow("50 Abort") << 50 << warn << ari << "Прервать" << 3;
    QTest::newRow("50 Retry") << 50 << warn << ari << "Повторить" << 4;
    QTest::newRow("50 Ignore") << 50 << warn << ari << "Пропустить" << 5;
    // With no Cancel among the three buttons, Escape and closing count as Abort.
    QTest::newRow("50 esc") << 50 << warn << ari << "esc" << 3;
    QTest::newRow("50 close") << 50 << warn << ari << "close" << 3;
    QTest::newRow("20 Yes") << 20 << crit << yesNo << "Да" << 6;
    QTest::newRow("20 No") << 20 << crit << yesNo << "Нет" << 7;
    // Dismissing a Yes/No box gives neither 6 nor 7, so a caller must be ready for a third answer.
    QTest::newRow("20 esc") << 20 << crit << yesNo << "esc" << 2;
    QTest::newRow("20 close") << 20 << crit << yesNo << "close" << 2;
}

void TestWidgets::widgetMsgBox_showsTheStyleAndReturnsTheClassicCode()
{
    QFETCH(int, style);
    QFETCH(int, icon);
    QFETCH(Buttons, buttons);
    QFETCH(QString, action);
    QFETCH(int, result);

    QWidget owner;
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    owner.activateWindow();

    bool seen = false;
    // Faults are noted here instead of being checked inside the callback: a failed QVERIFY there
    // would leave only the lambda, with the box still open and MsgBox() still waiting.
    QString problem;
    // Declared after the variables that the lambda captures by reference, so it is destroyed
    // before them and no late tick can reach a dead one.
    QTimer driver;
    driver.setInterval(10);
    connect(&driver, &QTimer::timeout, this, [&] {
        // Ticks that come before the box is up find nothing and wait for the next one.
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopped before acting, so that no second tick works on a box that is already closing.
        driver.stop();
        seen = true;
        // The ampersand and the tags must come through literally, neither taken as a shortcut mark
        // nor as markup.
        if (box->text() != QStringLiteral("Текст & <b>не разметка</b>")
            || box->windowTitle() != QStringLiteral("Заголовок"))
            problem = QStringLiteral("text or title: ") + box->text() + QLatin1Char('|') + box->windowTitle();
        if (box->icon() != icon)
            problem = QStringLiteral("icon %1").arg(int(box->icon()));
        Buttons shown;
        for (QAbstractButton *b : box->buttons())
            shown.append(box->standardButton(b));
        // Both lists are sorted because only the set of buttons matters, not the order in which
        // the box returns them.
        std::sort(shown.begin(), shown.end());
        Buttons want = buttons;
        std::sort(want.begin(), want.end());
        if (shown != want)
            problem = QStringLiteral("buttons differ");
        if (box->textFormat() != Qt::PlainText)
            problem = QStringLiteral("text format");
        if (action == QLatin1String("esc")) {
            QTest::keyClick(box, Qt::Key_Escape);
        } else if (action == QLatin1String("close")) {
            box->close();
        } else {
            QAbstractButton *target = nullptr;
            for (QAbstractButton *b : box->buttons()) {
                // The search goes by caption, so a click row also proves that the button is
                // labelled in Russian.
                if (b->text() == action)
                    target = b;
            }
            if (!target) {
                problem = QStringLiteral("no button ") + action;
                // Without this the box would stay up and MsgBox() would never return to report the
                // problem.
                box->close();
                return;
            }
            target->click();
        }
    });
    driver.start();
    const int got = MsgBox(QStringLiteral("Текст & <b>не разметка</b>"), style, QStringLiteral("Заголовок"));
    // An empty problem proves nothing unless the callback really met a box.
    QVERIFY(seen);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(got, result);
    QVERIFY(!QApplication::activeModalWidget());
}

namespace {

// Shows the box through MsgBox and hands it to `look` while it is up; then presses its first button.
void inspectBox(const QString &text, int style, const QString &title,
                const std::function<void(QMessageBox *)> &look)
{
    QWidget owner;
    owner.show();
    // A failed QVERIFY returns from this helper only; the calling test runs on with its initial
    // values but is still marked as failed.
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    bool seen = false;
    QTimer driver;
    driver.setInterval(10);
    QObject::connect(&driver, &QTimer::timeout, &owner, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        driver.stop();
        seen = true;
        // The box is visible by now, so its sizes can be measured. The callback must leave it
        // open, since the click that follows is what ends MsgBox().
        look(box);
        box->buttons().constFirst()->click();
    });
    driver.start();
    MsgBox(text, style, title);
    QVERIFY(seen);
}

} // namespace

void TestWidgets::widgetMsgBox_atLeastAsWideAsItsTitle_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("text");
    // The texts are very short, so the width they need by themselves cannot hide a title that is
    // cut.
    QTest::newRow("extraction question")
            << QStringLiteral("Ошибка при распаковке данных") << QStringLiteral("Да?");
    QTest::newRow("download question") << QStringLiteral("Ошибка при загрузке данных") << QStringLiteral("x");
    QTest::newRow("new build") << QStringLiteral("Вышла новая версия клиента") << QStringLiteral("!");
    QTest::newRow("program's title") << QStringLiteral("Клиент библиотеки http://127.0.0.1:8642/")
                                     << QStringLiteral("Неизвестная ошибка.");
}

// A window manager cuts a title that is wider than its window ("Ошибка ...е данных"). What the
// title needs: its text in the title-bar font, bold, and at least the room of three title-bar
// buttons (the window's icon, the close button and a gap).
void TestWidgets::widgetMsgBox_atLeastAsWideAsItsTitle()
{
    QFETCH(QString, title);
    QFETCH(QString, text);
    int width = 0;
    int need = 0;
    inspectBox(text, MsgErrorYesNo, title, [&](QMessageBox *box) {
        // Qt returns the application's default font if none is set for this class name, so there
        // is always something to measure with.
        QFont font = QApplication::font("QMdiSubWindowTitleBar");
        font.setBold(true);
        // The box is only there during the callback, so the numbers are taken here and compared
        // later.
        need = QFontMetrics(font).horizontalAdvance(title)
                + 3 * box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box);
        width = box->width();
    });
    QVERIFY2(width >= need, qPrintable(QStringLiteral("box %1 px, title needs %2 px").arg(width).arg(need)));
}

void TestWidgets::widgetMsgBox_breaksTextAtSpacesOnly_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("word"); // must stay whole on one line
    // One word without spaces, but full of slashes and hyphens, where automatic wrapping might
    // break it.
    const QString longUrl = QStringLiteral("http://127.0.0.1:8642/downloads/doradozuduzo/builds/"
                                           "client-1.2.27-with-a-very-long-name-for-the-new-build.html");
    QTest::newRow("new build, long address")
            << QStringLiteral(
                       "Внимание! Вышла новая версия клиента. Рекомендуем использовать именно её.\r\n\r\n"
                       "Новую версию клиента можно взять на странице ")
                    + longUrl
            << longUrl;
    QTest::newRow("outdated build, short address")
            << QStringLiteral("Внимание! Данная версия клиента устарела.\r\n\r\n"
                              "Возьмите новую версию на странице http://127.0.0.1:8642/new.html")
            << QStringLiteral("http://127.0.0.1:8642/new.html");
}

// The label shows the text with line breaks in place of some of its spaces and nowhere else; a
// word wider than the box's usual width keeps its line, and the box grows to show it whole.
void TestWidgets::widgetMsgBox_breaksTextAtSpacesOnly()
{
    QFETCH(QString, text);
    QFETCH(QString, word);
    QString problem;
    inspectBox(text, MsgWarningOk, QStringLiteral("Вышла новая версия клиента"), [&](QMessageBox *box) {
        // This is the object name QMessageBox gives to the label with its main text.
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        if (!label) {
            problem = QStringLiteral("no label");
            return;
        }
        // With word wrap on, the label picks its breaks while laying out and they never appear in
        // text(), so the checks below would see nothing.
        if (label->wordWrap()) {
            problem = QStringLiteral("the label breaks lines where it likes");
            return;
        }
        QString shown = label->text();
        // Undoes the added breaks. The text's own "\r\n" is hidden as \x01, each remaining "\n"
        // becomes a space again, then "\r\n" is restored: "a\nb\r\nc" turns into "a b\r\nc".
        // Without the first step "\r\n" would become "\r " and never match.
        shown.replace(QStringLiteral("\r\n"), QStringLiteral("\x01"))
                .replace(QLatin1Char('\n'), QLatin1Char(' '))
                .replace(QStringLiteral("\x01"), QStringLiteral("\r\n"));
        if (shown != text)
            problem = QStringLiteral("text changed beyond line breaks: ") + label->text();
        const QStringList lines = label->text().split(QLatin1Char('\n'));
        const auto line =
                std::find_if(lines.begin(), lines.end(), [&](const QString &l) { return l.contains(word); });
        // If no single line holds the whole word, a break was put inside it.
        if (line == lines.end()) {
            problem = QStringLiteral("the word is broken: ") + label->text();
            return;
        }
        // Splitting at "\n" leaves the "\r" of an original "\r\n" at the end of the line; it is
        // dropped so that it adds no width.
        const int needed = label->fontMetrics().horizontalAdvance(QString(*line).remove(QLatin1Char('\r')));
        // Both are checked, since a label that is wide enough could still be cut by a narrower
        // box.
        if (label->contentsRect().width() < needed || box->width() < needed)
            problem = QStringLiteral("line of %1 px in a label of %2 px")
                              .arg(needed)
                              .arg(label->contentsRect().width());
    });
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
}

void TestWidgets::widgetMsgBox_fixedWithoutMinimizeOrMaximize_data()
{
    QTest::addColumn<int>("style");
    QTest::newRow("48") << int(MsgWarningOk);
    QTest::newRow("17") << int(MsgErrorOkCancel);
    QTest::newRow("50") << int(MsgWarningAbortRetryIgnore);
    QTest::newRow("20") << int(MsgErrorYesNo);
}

// A box is a fixed dialog owned by the window that opened it: a title and a close box, no
// minimize or maximize box, its size its own.
void TestWidgets::widgetMsgBox_fixedWithoutMinimizeOrMaximize()
{
    QFETCH(int, style);
    Qt::WindowFlags flags;
    QSize least, most;
    bool owned = false;
    inspectBox(QStringLiteral("Текст"), style, QStringLiteral("Заголовок"), [&](QMessageBox *box) {
        flags = box->windowFlags();
        least = box->minimumSize();
        most = box->maximumSize();
        owned = box->parentWidget() != nullptr;
    });
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    QVERIFY(!(flags & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
    QVERIFY(flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
    QCOMPARE(least, most);
    QVERIFY(owned);
}

void TestWidgets::datePicker_nullWhileUnchecked()
{
    platform::DatePicker picker;
    // A new picker has no value, although its date field already holds a date.
    QVERIFY(!picker.value());
    QVERIFY(!picker.checkBox()->isChecked());
    QVERIFY(!picker.dateEdit()->isEnabled());

    const QDate day(2007, 3, 14);
    picker.setValue(day);
    QCOMPARE(picker.value(), std::optional<QDate>(day));
    QVERIFY(picker.checkBox()->isChecked());
    QVERIFY(picker.dateEdit()->isEnabled());

    // Null clears the box; the shown date stays for the next tick.
    picker.setValue(std::nullopt);
    QVERIFY(!picker.value());
    QVERIFY(!picker.checkBox()->isChecked());
    QCOMPARE(picker.dateEdit()->date(), day);
    // A click by the user brings back the kept date, not today's or the minimum.
    picker.checkBox()->click();
    QCOMPARE(picker.value(), std::optional<QDate>(day));
}

void TestWidgets::datePicker_oneSignalPerChange()
{
    platform::DatePicker picker;
    // The spy counts emissions from here on; the counts below are running totals, so a repeated
    // number means that the step emitted nothing.
    QSignalSpy changed(&picker, &platform::DatePicker::changed);

    picker.setValue(QDate(2010, 1, 2)); // date and box at once: one change
    QCOMPARE(changed.count(), 1);
    picker.setValue(QDate(2010, 1, 2)); // same value: none
    QCOMPARE(changed.count(), 1);
    picker.setValue(QDate(2011, 5, 6));
    QCOMPARE(changed.count(), 2);
    picker.setValue(std::nullopt);
    QCOMPARE(changed.count(), 3);
    picker.setValue(std::nullopt);
    QCOMPARE(changed.count(), 3);
    picker.setValue(QDate(2011, 5, 6)); // the shown date, ticked again: one
    QCOMPARE(changed.count(), 4);
}

void TestWidgets::datePicker_userTicksAndEdits()
{
    platform::DatePicker picker;
    picker.show();
    // Real mouse and key events follow, so the picker has to be on screen first.
    QVERIFY(QTest::qWaitForWindowExposed(&picker));
    QSignalSpy changed(&picker, &platform::DatePicker::changed);

    QTest::mouseClick(picker.checkBox(), Qt::LeftButton, {}, picker.checkBox()->rect().center());
    QCOMPARE(changed.count(), 1);
    QVERIFY(picker.value());

    picker.dateEdit()->setFocus();
    // The Up key steps the selected section only; without this choice it could change the day or
    // the month instead of the year.
    picker.dateEdit()->setSelectedSection(QDateTimeEdit::YearSection);
    // Read after the tick, because value() is empty while the box is unchecked and must not be
    // dereferenced then.
    const QDate before = *picker.value();
    QTest::keyClick(picker.dateEdit(), Qt::Key_Up);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(picker.value(), std::optional<QDate>(before.addYears(1)));

    QTest::mouseClick(picker.checkBox(), Qt::LeftButton, {}, picker.checkBox()->rect().center());
    QCOMPARE(changed.count(), 3);
    QVERIFY(!picker.value());
}

void TestWidgets::datePicker_range()
{
    platform::DatePicker picker;
    QCOMPARE(picker.dateEdit()->minimumDate(), QDate(2000, 1, 1));
    QCOMPARE(picker.dateEdit()->maximumDate(), QDate(9999, 12, 31));
    picker.setValue(QDate(1999, 12, 31));
    // A date out of range is moved to the nearest bound, not refused: 31.12.1999 becomes
    // 01.01.2000. A caller that needs the stored date must read it back.
    QCOMPARE(picker.value(), std::optional<QDate>(QDate(2000, 1, 1)));
    picker.setValue(QDate(9999, 12, 31));
    // The upper bound itself is allowed.
    QCOMPARE(picker.value(), std::optional<QDate>(QDate(9999, 12, 31)));
}

// ctest runs this under LC_ALL=C.UTF-8: the field and the calendar still speak Russian.
void TestWidgets::datePicker_russianWhateverTheSystem()
{
    platform::DatePicker picker;
    picker.setValue(QDate(2026, 3, 7));
    QCOMPARE(picker.dateEdit()->text(), QStringLiteral("07.03.2026"));
    QCalendarWidget *calendar = picker.dateEdit()->calendarWidget();
    // Qt returns null here unless the field has its calendar popup switched on.
    QVERIFY(calendar);
    // The name QCalendarWidget gives to the button that shows the month.
    auto *month = calendar->findChild<QToolButton *>(QStringLiteral("qt_calendar_monthbutton"));
    QVERIFY(month);
    QCOMPARE(month->text(), QStringLiteral("март"));
    QCOMPARE(calendar->firstDayOfWeek(), Qt::Monday);
}

void TestWidgets::twips_useTheLogicalDpi_data()
{
    QTest::addColumn<double>("twips");
    QTest::addColumn<int>("pixelsAt96");
    // An inch is 1440 twips, so at 96 dpi a pixel is 15 twips: 315 / 15 = 21 and 8745 / 15 = 583.
    QTest::newRow("one inch") << 1440.0 << 96;
    QTest::newRow("zero") << 0.0 << 0;
    QTest::newRow("status bar 315") << 315.0 << 21;
    QTest::newRow("window 8745") << 8745.0 << 583;
    QTest::newRow("fraction rounds") << 22.5 << 2; // 1.5 px
    QTest::newRow("negative") << -1440.0 << -96;
}

void TestWidgets::twips_useTheLogicalDpi()
{
    QFETCH(double, twips);
    QFETCH(int, pixelsAt96);
    QWidget w;
    // Fails first at any other DPI, so a wrong screen setup is not mistaken for a wrong
    // conversion.
    QCOMPARE(w.logicalDpiX(), 96); // the offscreen screen; the rows are computed for it
    QCOMPARE(platform::twipsToPixelsX(twips, &w), pixelsAt96);
    QCOMPARE(platform::twipsToPixelsY(twips, &w), pixelsAt96);
    QCOMPARE(platform::twipsToPixelsX(twips), pixelsAt96); // primary screen without a widget
    // A rectangle's size does not depend on where it stands (22.5 + 22.5 twips are 2 + 2 px, not 3).
    QCOMPARE(platform::twipsToPixels(QRectF(twips, twips, twips, twips), &w),
             QRect(pixelsAt96, pixelsAt96, pixelsAt96, pixelsAt96));
    // Compared with pixels times 15, not with the row's twips, since rounding loses the fraction:
    // 22.5 twips become 2 px, and those give back 30.
    QCOMPARE(platform::pixelsToTwipsX(pixelsAt96, &w), pixelsAt96 * 15.0);
    QCOMPARE(platform::pixelsToTwipsY(pixelsAt96), pixelsAt96 * 15.0);
}

void TestWidgets::mousePointer_busyDoesNotStack()
{
    platform::setMousePointer(platform::PointerBusy);
    // Qt keeps override cursors on a stack. If this second call pushed another one, the single
    // reset below would leave a wait cursor and the last check would fail.
    platform::setMousePointer(platform::PointerBusy);
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    platform::setMousePointer(platform::PointerDefault);
    QVERIFY(!QApplication::overrideCursor());
}

// Widgets need a QApplication, which this macro creates; the variant without a GUI would not do.
QTEST_MAIN(TestWidgets)
#include "tst_widgets.moc"
