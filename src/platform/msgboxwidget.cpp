#include "platform/boxtext.h"
#include "platform/execmodal.h"
#include "platform/msgbox.h"
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>

namespace platform {

namespace {

QFont titleBarFont()
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    return font;
}

// The room of a window manager's title bar beside the title: the window's icon and its buttons.
int titleBarChrome(const QWidget *box)
{
    return 5 * box->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, box);
}

// The width a window manager's title bar needs for the title: the text in the title-bar font,
// bold as most managers draw it, and room for the window's icon and its buttons.
int titleBarWidth(const QString &title, const QWidget *box)
{
    return QFontMetrics(titleBarFont()).horizontalAdvance(title) + titleBarChrome(box);
}

// A box that remembers whether it was dismissed (Esc, the window's close button) rather than
// answered with one of its buttons: a dismissal is not a choice. Its size is its own: at least
// as wide as its title needs (up to the screen's width: a longer title is elided), its text
// broken at spaces, a word too long for a line inside the word, a path only after a "/"
// (QMessageBox would break an address after "http://", or anywhere once it is wider than a
// limit), and never wider or taller than the screen's free area: a text taller than that
// scrolls, and the buttons stay on screen.
class ClassicMessageBox : public QMessageBox {
public:
    using QMessageBox::QMessageBox;
    bool dismissed() const { return m_dismissed; }

    void setBoxText(const QString &text, const QString &title)
    {
        m_text = text;
        m_title = title;
        setWindowTitle(title);
        ensurePolished();
        setText(breakBoxText(text, widthFunction(), usualWidth()));
    }

protected:
    bool event(QEvent *event) override
    {
        const bool handled = QMessageBox::event(event);
        // QMessageBox sizes itself again on every layout request: ours comes after it.
        if (event->type() == QEvent::LayoutRequest)
            fitToScreen();
        return handled;
    }
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        fitToScreen();
        placeOverOwner();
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
    QLabel *textLabel() const { return findChild<QLabel *>(QStringLiteral("qt_msgbox_label")); }

    TextWidth widthFunction() const
    {
        const QFontMetrics metrics(textLabel() ? textLabel()->font() : font());
        return [metrics](const QString &piece) { return metrics.horizontalAdvance(piece); };
    }

    QRect freeArea() const
    {
        const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
        const QScreen *s = owner && owner->isVisible() ? owner->screen() : screen();
        return s ? s->availableGeometry() : QRect(0, 0, 800, 600);
    }

    // What the window manager adds around the box: its own figures once it has framed the box,
    // until then room for a title bar and thin borders.
    QMargins frameMargins() const
    {
        const QRect frame = frameGeometry();
        const QRect inner = geometry();
        if (frame != inner)
            return QMargins(inner.left() - frame.left(), inner.top() - frame.top(),
                            frame.right() - inner.right(), frame.bottom() - inner.bottom());
        const int border = 8;
        return QMargins(border, style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this) + border,
                        border, border);
    }

    QSize largestSize() const
    {
        const QMargins m = frameMargins();
        const QRect area = freeArea();
        return QSize(area.width() - m.left() - m.right(), area.height() - m.top() - m.bottom());
    }

    // The lines of a box as wide as is usual for a box; a word or a path wider than that widens
    // the box up to the screen (the other lines may use the room too).
    int usualWidth() const
    {
        const QFontMetrics metrics(textLabel() ? textLabel()->font() : font());
        return qMin(metrics.averageCharWidth() * 60, freeArea().width() / 2);
    }

    int layoutWidth()
    {
        layout()->activate();
        return layout()->totalMinimumSize().width();
    }

    void fitToScreen()
    {
        QLabel *label = textLabel();
        if (!isVisible() || !label || !layout())
            return;
        label->setWordWrap(false); // the text brings its own line breaks
        const QSize largest = largestSize();
        breakLines(label, largest.width());

        const int titleRoom = largest.width() - titleBarChrome(this);
        setWindowTitle(titleBarWidth(m_title, this) <= largest.width()
                               ? m_title
                               : QFontMetrics(titleBarFont()).elidedText(m_title, Qt::ElideRight, titleRoom));
        const auto widthNow = [&] {
            return qMin(qMax(layoutWidth(), titleBarWidth(windowTitle(), this)), largest.width());
        };
        int width = widthNow();
        int height = heightFor(width);
        if (height > largest.height() && scrollText(label)) {
            breakLines(label, largest.width()); // with room for the scroll bar
            width = widthNow();
            m_scroll->setMinimumHeight(
                    qMax(0, label->sizeHint().height() - (heightFor(width) - largest.height())));
            height = qMin(heightFor(width), largest.height());
        }
        setFixedSize(width, height);
        keepOnScreen();
        QCoreApplication::removePostedEvents(this, QEvent::LayoutRequest);
    }

    // The lines as wide as the text asks, within the box's largest width: the icon, the margins
    // and a scroll bar come on top of them, so a box too wide breaks its lines once more.
    void breakLines(QLabel *label, int largestWidth)
    {
        const TextWidth widthOf = widthFunction();
        int lineWidth = qMin(qMax(usualWidth(), widestUnit(m_text, widthOf)), largestWidth);
        setLines(label, breakBoxText(m_text, widthOf, lineWidth));
        const int over = layoutWidth() - largestWidth;
        if (over > 0) {
            lineWidth = qMax(1, lineWidth - over);
            setLines(label, breakBoxText(m_text, widthOf, lineWidth));
        }
    }

    void setLines(QLabel *label, const QString &lines)
    {
        label->setText(lines);
        if (m_scroll) // the whole text, to see whether it still needs to scroll
            m_scroll->setMinimumSize(
                    label->sizeHint().width()
                            + m_scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_scroll),
                    label->sizeHint().height());
    }

    int heightFor(int width)
    {
        layout()->activate();
        return layout()->hasHeightForWidth() ? layout()->totalHeightForWidth(width)
                                             : layout()->totalMinimumSize().height();
    }

    // A text taller than the screen: the label goes into a scroll area in its place.
    bool scrollText(QLabel *label)
    {
        auto *grid = qobject_cast<QGridLayout *>(layout());
        if (m_scroll || !grid)
            return m_scroll != nullptr;
        int row = 0, column = 0, rows = 0, columns = 0;
        grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
        grid->removeWidget(label);
        m_scroll = new QScrollArea(this);
        m_scroll->setFrameShape(QFrame::NoFrame);
        m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroll->setWidgetResizable(true);
        m_scroll->setWidget(label);
        grid->addWidget(m_scroll, row, column, rows, columns);
        return true;
    }

    // Centred over the window that opened it, as far as the screen allows.
    void placeOverOwner()
    {
        const QWidget *owner = parentWidget() ? parentWidget()->window() : nullptr;
        const QMargins m = frameMargins();
        QRect outer(QPoint(), size().grownBy(m));
        outer.moveCenter(owner && owner->isVisible() ? owner->frameGeometry().center() : freeArea().center());
        move(outer.topLeft());
        keepOnScreen();
    }

    void keepOnScreen()
    {
        const QRect area = freeArea();
        const QMargins m = frameMargins();
        const QSize outer = size().grownBy(m);
        const int x = qBound(area.left(), pos().x(), qMax(area.left(), area.right() + 1 - outer.width()));
        const int y = qBound(area.top(), pos().y(), qMax(area.top(), area.bottom() + 1 - outer.height()));
        if (QPoint(x, y) != pos())
            move(x, y);
    }

    QString m_text;
    QString m_title;
    QScrollArea *m_scroll = nullptr;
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
    box.setBoxText(text, title);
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
