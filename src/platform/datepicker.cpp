#include "platform/datepicker.h"
#include "platform/russian.h"
#include <QCheckBox>
#include <QDateEdit>
#include <QFocusEvent>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>

namespace platform {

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
    const std::optional<QDate> before = this->value();
    m_updating = true;
    if (value) {
        m_edit->setDate(*value);
        m_check->setChecked(true);
    } else {
        m_check->setChecked(false);
    }
    m_updating = false;
    if (this->value() != before)
        emit changed();
}

} // namespace platform

// Keeps this class's meta-object out of the target-wide moc object, so linking it does not
// drag in every window of the library.
#include "moc_datepicker.cpp"
