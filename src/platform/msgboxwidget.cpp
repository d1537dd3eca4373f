#include "platform/msgbox.h"
#include "platform/widgets.h"
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>

namespace platform {

namespace {

// Lines of the text broken at spaces only, each as wide as `width` at most unless one word alone
// is wider (an address, say): that word keeps a line of its own. CR LF line ends stay.
QString wrapAtSpaces(const QString &text, const QFontMetrics &metrics, int width)
{
    QStringList lines;
    for (const QString &paragraph : text.split(QLatin1Char('\n'))) {
        const bool cr = paragraph.endsWith(QLatin1Char('\r'));
        const QStringList words = (cr ? paragraph.chopped(1) : paragraph).split(QLatin1Char(' '));
        QStringList wrapped;
        QString line;
        for (int i = 0; i < words.size(); ++i) {
            const QString longer = i == 0 ? words.at(i) : line + QLatin1Char(' ') + words.at(i);
            if (i > 0 && !line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
                wrapped << line;
                line = words.at(i);
            } else {
                line = longer;
            }
        }
        wrapped << line;
        lines << wrapped.join(QLatin1Char('\n')) + (cr ? QStringLiteral("\r") : QString());
    }
    return lines.join(QLatin1Char('\n'));
}

// The width a window manager's title bar needs for the title: the text in the title-bar font,
// bold as most managers draw it, and room for the window's icon and its buttons.
int titleBarWidth(const QString &title, const QWidget *box)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    const int bar = box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box);
    return QFontMetrics(font).horizontalAdvance(title) + 5 * bar;
}

// A box that remembers whether it was dismissed (Esc, the window's close button) rather than
// answered with one of its buttons: a dismissal is not a choice. Its size is its own: at least
// as wide as its title needs, and its text is never broken inside a word (QMessageBox would
// break an address after "http://", or anywhere once it is wider than a limit).
class ClassicMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    bool dismissed() const { return m_dismissed; }

    void setWrappedText(const QString &text)
    {
        ensurePolished();
        const QFontMetrics metrics(font());
        int limit = metrics.averageCharWidth() * 60;
        if (const QScreen *s = screen())
            limit = qMin(limit, s->availableGeometry().width() / 2);
        // A word wider than that widens the box anyway: the other lines may use the room too.
        static const QRegularExpression blank(QStringLiteral("[ \\r\\n]"));
        for (const QString &word : text.split(blank, Qt::SkipEmptyParts))
            limit = qMax(limit, metrics.horizontalAdvance(word));
        setText(wrapAtSpaces(text, metrics, limit));
    }

protected:
    bool event(QEvent *event) override
    {
        const bool handled = QMessageBox::event(event);
        // QMessageBox sizes itself again on every layout request: ours comes after it.
        if (event->type() == QEvent::LayoutRequest)
            fitToTextAndTitle();
        return handled;
    }
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        fitToTextAndTitle();
    }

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
    void fitToTextAndTitle()
    {
        auto *label = findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        if (!isVisible() || !label || !layout())
            return;
        label->setWordWrap(false); // the text brings its own line breaks
        layout()->activate();
        const int width = qMax(layout()->totalMinimumSize().width(), titleBarWidth(windowTitle(), this));
        const int height = layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                                         : layout()->totalMinimumSize().height();
        setFixedSize(width, height);
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    }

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
    case MsgWarningOkOpenFolder:
        buttons = {{QMessageBox::Ok, "ОК", MsgOk}, {QMessageBox::Open, "Открыть папку", MsgOpenFolder}};
        escape = QMessageBox::Ok;
        dismissResult = MsgOk;
        break;
    default: // 48 and anything unknown: a notice with OK
        buttons = {{QMessageBox::Ok, "ОК", MsgOk}};
        escape = QMessageBox::Ok;
        break;
    }

    QWidget *owner = QApplication::activeModalWidget();
    if (!owner)
        owner = QApplication::activeWindow();
    ClassicMessageBox box(icon, title, QString(), QMessageBox::NoButton, owner);
    box.setTextFormat(Qt::PlainText);
    box.setWrappedText(text);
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
