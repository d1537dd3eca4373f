#include "platform/widgets.h"
#include "platform/context.h"
#include "platform/russian.h"
#include "platform/system.h"
#include <QApplication>
#include <QCheckBox>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDialog>
#include <QFocusEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QUrl>

namespace platform {

namespace {

constexpr double TwipsPerInch = 1440.0;

// Without a widget the primary screen decides, and without a screen 96 is assumed, so the result
// can be used as a divisor in pixelsToTwipsX.
double dpiX(const QWidget *w)
{
    if (w)
        return w->logicalDpiX();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInchX();
    return 96.0;
}

double dpiY(const QWidget *w)
{
    if (w)
        return w->logicalDpiY();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInchY();
    return 96.0;
}

} // namespace

int twipsToPixelsX(double twips, const QWidget *w)
{
    // At 96 DPI, 100 twips give 100 * 96 / 1440 = 6.67, rounded to 7 pixels. Converting back gives
    // 105 twips, so a round trip is not exact.
    return qRound(twips * dpiX(w) / TwipsPerInch);
}
int twipsToPixelsY(double twips, const QWidget *w)
{
    return qRound(twips * dpiY(w) / TwipsPerInch);
}
double pixelsToTwipsX(int pixels, const QWidget *w)
{
    return pixels * TwipsPerInch / dpiX(w);
}
double pixelsToTwipsY(int pixels, const QWidget *w)
{
    return pixels * TwipsPerInch / dpiY(w);
}

QRect twipsToPixels(const QRectF &twips, const QWidget *w)
{
    // At 96 DPI, x = 10 and width = 10 each become 1 pixel, putting the right edge at 2, while an
    // x of 20 twips also becomes 1. Rectangles that touch in twips may therefore overlap by a
    // pixel.
    return QRect(twipsToPixelsX(twips.x(), w), twipsToPixelsY(twips.y(), w), twipsToPixelsX(twips.width(), w),
                 twipsToPixelsY(twips.height(), w));
}

void setUpFixedDialog(QDialog *dialog, const QString &name, const QString &caption, const QRectF &twips)
{
    dialog->setObjectName(name);
    dialog->setWindowTitle(caption);
    dialog->setModal(true);
    const QRect place = twipsToPixels(twips, dialog);
    dialog->setFixedSize(place.size());
    dialog->move(place.topLeft());
}

int execModal(QDialog &dialog)
{
    QWidget *owner = dialog.parentWidget() ? dialog.parentWidget()->window() : QApplication::activeWindow();
    // The dialog's event loop can delete the opener or its controls; guarded pointers turn null
    // then instead of dangling.
    const QPointer<QWidget> opener(owner);
    // The control that has the focus now, if it is the opener's; else the one the opener last had.
    QWidget *had = QApplication::focusWidget();
    // Focus in some other window is of no use here, so the opener's own remembered focus widget is
    // taken, which may be null.
    if (!had || had->window() != owner)
        had = owner ? owner->focusWidget() : nullptr;
    const QPointer<QWidget> focus(had);

    const int result = dialog.exec();

    // Not over another modal window that has come up meanwhile, nor into a closed window.
    QWidget *modal = QApplication::activeModalWidget();
    if (!opener || !opener->isVisible() || (modal && modal != opener))
        return result;
    opener->activateWindow();
    // The control may have been moved to another window, hidden or disabled while the dialog ran;
    // then only the window is activated.
    if (focus && focus->window() == opener && focus->isVisible() && focus->isEnabled())
        focus->setFocus(Qt::ActiveWindowFocusReason);
    return result;
}

void bringToFront(QWidget *window)
{
    if (window->isMinimized())
        window->setWindowState(window->windowState() & ~Qt::WindowMinimized);
    window->show();
    window->raise();
    window->activateWindow();
    QWidget *modal = QApplication::activeModalWidget();
    if (modal && modal != window) {
        modal->raise();
        modal->activateWindow();
    }
}

QLabel *newLabel(QWidget *parent, const QString &name, const QRectF &twips)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(twipsToPixels(twips, parent));
    return label;
}

QPushButton *newButton(QWidget *parent, const QString &name, const QString &text, const QRectF &twips)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(twipsToPixels(twips, parent));
    return button;
}

QFrame *newHorizontalLine(QWidget *parent, const QString &name, double x, double y, double width)
{
    auto *line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    const QRect at = twipsToPixels(QRectF(x, y, width, 0), parent);
    // The zero height is replaced by 2. At 96 DPI, y = 1500 twips is pixel 100, so the line covers
    // rows 99 and 100.
    line->setGeometry(at.x(), at.y() - 1, at.width(), 2);
    return line;
}

void ColumnSort::click(QHeaderView *header, int column, const Sorter &sort)
{
    // m_nSortKey starts at 0, so without m_bSorted a first click on column 0 would sort
    // descending. Clicks on columns 2, 2, 2, 0 give ascending, descending, ascending, ascending.
    if (m_bSorted && m_nSortKey == column) {
        m_nSortOrder = m_nSortOrder == 0 ? 1 : 0;
    } else {
        m_bSorted = false;
        m_nSortKey = column;
        m_nSortOrder = 0;
        m_bSorted = true;
    }
    const Qt::SortOrder order = m_nSortOrder == 0 ? Qt::AscendingOrder : Qt::DescendingOrder;
    // The rows are sorted before the header changes, so whoever listens to the header's indicator
    // signal finds them in the new order.
    sort(m_nSortKey, order);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(m_nSortKey, order);
}

void ColumnSort::restore(QHeaderView *header, int column, Qt::SortOrder order, const Sorter &sort)
{
    m_bSorted = true;
    m_nSortKey = column;
    m_nSortOrder = order == Qt::AscendingOrder ? 0 : 1;
    sort(column, order);
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, order);
}

void installDesktopViewer()
{
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
    context().viewer = [](const QString &path) {
        return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    };
#endif
    // Elsewhere QDesktopServices would start xdg-open and report success before it has found a
    // viewer; openWithViewer's own xdg-open call watches its exit status instead.
}

DatePicker::DatePicker(QWidget *parent)
    : QWidget(parent), m_check(new QCheckBox(this)), m_edit(new QDateEdit(this))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_check);
    layout->addWidget(m_edit, 1);
    setFocusProxy(m_edit);

    m_edit->setDateRange(QDate(2000, 1, 1), QDate(9999, 12, 31));
    m_edit->setCalendarPopup(true);
    // Russian day and month names in the calendar, whatever the system's language.
    m_edit->setLocale(displayLocale());
    m_edit->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
    m_edit->setDate(QDate::currentDate());
    m_edit->setEnabled(false);

    connect(m_check, &QCheckBox::toggled, this, [this](bool on) {
        m_edit->setEnabled(on);
        if (!m_updating)
            emit changed();
    });
    // While unchecked the shown date is not the value, so moving it changes nothing.
    connect(m_edit, &QDateEdit::dateChanged, this, [this] {
        if (!m_updating && m_check->isChecked())
            emit changed();
        deselectUnlessFocused();
    });
    m_edit->installEventFilter(this);
}

// A change that moves the focus elsewhere (the search puts it on the result list) comes while
// the field is still at work on a key or a day picked in the calendar, and the field selects its
// section again afterwards: without the focus it would look as if it had kept it. Once the field
// is done, a field without the focus shows no selection.
void DatePicker::deselectUnlessFocused()
{
    QTimer::singleShot(0, m_edit, [edit = m_edit] {
        if (!edit->hasFocus())
            if (auto *text = edit->findChild<QLineEdit *>())
                text->deselect();
    });
}

bool DatePicker::eventFilter(QObject *watched, QEvent *event)
{
    // As a text box does: the selection stays while another window or the calendar has the focus.
    if (watched == m_edit && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
            deselectUnlessFocused();
    }
    return QWidget::eventFilter(watched, event);
}

std::optional<QDate> DatePicker::value() const
{
    if (!m_check->isChecked())
        return std::nullopt;
    return m_edit->date();
}

void DatePicker::setValue(const std::optional<QDate> &value)
{
    // Going from no date to a date changes both child widgets, yet emits changed() once, at the
    // end. Setting the value already held emits nothing.
    const std::optional<QDate> before = this->value();
    m_updating = true;
    if (value) {
        m_edit->setDate(*value);
        m_check->setChecked(true);
    } else {
        m_check->setChecked(false);
    }
    m_updating = false;
    // Compares what the widgets now hold, not the argument, so a date the field adjusted to its
    // range is judged by its final value.
    if (this->value() != before)
        emit changed();
}

} // namespace platform

// Keeps this class's meta-object out of the target-wide moc object, so linking it does not
// drag in every window of the library.
#include "moc_widgets.cpp"
