#include "platform/msgbox.h"
#include "platform/widgets.h"
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>

namespace platform {

namespace {

// A box that remembers whether it was dismissed (Esc, the window's close button) rather than
// answered with one of its buttons: a dismissal is not a choice.
class ClassicMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    bool dismissed() const { return m_dismissed; }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (event->matches(QKeySequence::Cancel))
            m_dismissed = true;
        QMessageBox::keyPressEvent(event);
    }
    void closeEvent(QCloseEvent *event) override
    {
        if (!clickedButton())
            m_dismissed = true;
        QMessageBox::closeEvent(event);
    }

private:
    bool m_dismissed = false;
};

struct ButtonChoice {
    QMessageBox::StandardButton button;
    const char *text;
    int result;
};

int showWidgetBox(const QString &text, int style, const QString &title)
{
    QMessageBox::Icon icon = QMessageBox::Warning;
    QList<ButtonChoice> buttons;
    QMessageBox::StandardButton escape = QMessageBox::NoButton;
    int dismissResult = MsgCancel;
    switch (style) {
    case MsgErrorOkCancel:
        icon = QMessageBox::Critical;
        buttons = {{QMessageBox::Ok, "ОК", MsgOk}, {QMessageBox::Cancel, "Отмена", MsgCancel}};
        escape = QMessageBox::Cancel;
        break;
    case MsgWarningAbortRetryIgnore:
        buttons = {{QMessageBox::Abort, "Прервать", MsgAbort},
                   {QMessageBox::Retry, "Повторить", MsgRetry},
                   {QMessageBox::Ignore, "Пропустить", MsgIgnore}};
        escape = QMessageBox::Abort;
        dismissResult = MsgAbort;
        break;
    case MsgErrorYesNo:
        icon = QMessageBox::Critical;
        buttons = {{QMessageBox::Yes, "Да", MsgYes}, {QMessageBox::No, "Нет", MsgNo}};
        escape = QMessageBox::No;
        break;
    default: // 48 and anything unknown: a notice with OK
        buttons = {{QMessageBox::Ok, "ОК", MsgOk}};
        escape = QMessageBox::Ok;
        break;
    }

    QWidget *owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    ClassicMessageBox box(icon, title, text, QMessageBox::NoButton, owner);
    box.setTextFormat(Qt::PlainText);
    for (const ButtonChoice &choice : buttons)
        box.addButton(choice.button)->setText(QString::fromUtf8(choice.text));
    box.setDefaultButton(buttons.first().button);
    box.setEscapeButton(box.button(escape));
    execModal(box);

    if (box.dismissed())
        return dismissResult;
    const QMessageBox::StandardButton pressed = box.standardButton(box.clickedButton());
    for (const ButtonChoice &choice : buttons) {
        if (choice.button == pressed)
            return choice.result;
    }
    return dismissResult;
}

} // namespace

void installWidgetMsgBox()
{
    setMsgBoxHandler(showWidgetBox);
}

} // namespace platform
