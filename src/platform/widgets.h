#pragma once
#include <QDate>
#include <QRect>
#include <QWidget>
#include <functional>
#include <optional>

class QCheckBox;
class QDateEdit;
class QDialog;
class QFrame;
class QHeaderView;
class QLabel;
class QPushButton;

namespace platform {

// Installs the QMessageBox-based answerer of MsgBox (the GUI program calls it once).
void installWidgetMsgBox();

// Makes openWithViewer use the running desktop's own file associations (QDesktopServices) on
// Windows and macOS; other systems keep xdg-open, whose exit status tells a file that no
// program opens (the GUI program calls it once).
void installDesktopViewer();

// Mouse pointer: busy (11) or default (0), for the whole application.
enum MousePointer { PointerDefault = 0, PointerBusy = 11 };
void setMousePointer(int pointer);

// Geometry: 1440 twips per logical inch.
int twipsToPixelsX(double twips, const QWidget *w = nullptr);
int twipsToPixelsY(double twips, const QWidget *w = nullptr);
double pixelsToTwipsX(int pixels, const QWidget *w = nullptr);
double pixelsToTwipsY(int pixels, const QWidget *w = nullptr);
// A rectangle given in twips, in pixels: each of its four numbers is rounded on its own, so a
// width is the same wherever the rectangle stands.
QRect twipsToPixels(const QRectF &twips, const QWidget *w = nullptr);

// A small window of fixed size, as the progress windows are: a caption and a close box, no
// minimize or maximize box; owned by another window, it has no task-bar entry of its own.
inline constexpr Qt::WindowFlags FixedDialogFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint
        | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
// Names a dialog made with FixedDialogFlags, gives it its caption, makes it modal and fixes its
// place and size, given in twips.
void setUpFixedDialog(QDialog *dialog, const QString &name, const QString &caption, const QRectF &twips);

// Shows the dialog modally; once it has closed, the window that opened it (its parent's window)
// is made active again and the control that had the focus there gets it back. A window manager
// may do that on its own; without one, and offscreen, nobody would, and the keys would go nowhere.
int execModal(QDialog &dialog);

// Brings the window up from the task bar and in front of the others, or the modal window that
// it has open over it, which is where the keys go.
void bringToFront(QWidget *window);

// Named child widgets placed in twips.
QLabel *newLabel(QWidget *parent, const QString &name, const QRectF &twips);
QPushButton *newButton(QWidget *parent, const QString &name, const QString &text, const QRectF &twips);
// A sunken horizontal line, two pixels high, centred on the line at twips (x, y).
QFrame *newHorizontalLine(QWidget *parent, const QString &name, double x, double y, double width);

// The sort state of a list and its column-click rule: a click on a header sorts by that column
// ascending, a second click on the same column reverses the direction, a click on another
// column starts ascending again. The list sorts its rows itself; the header shows the order.
class ColumnSort {
public:
    using Sorter = std::function<void(int column, Qt::SortOrder order)>;
    // A click on the header of column (counted from 0).
    void click(QHeaderView *header, int column, const Sorter &sort);
    // Puts back an order the list had, as if its header had been clicked into it.
    void restore(QHeaderView *header, int column, Qt::SortOrder order, const Sorter &sort);
    bool isSorted() const { return m_bSorted; }
    int column() const { return m_nSortKey; }
    Qt::SortOrder order() const { return m_nSortOrder == 0 ? Qt::AscendingOrder : Qt::DescendingOrder; }

private:
    bool m_bSorted = false;
    int m_nSortKey = 0;   // from 0
    int m_nSortOrder = 0; // 0 ascending, 1 descending
};

// A date picker with a check box: unchecked means no date.
class DatePicker : public QWidget {
    Q_OBJECT
public:
    explicit DatePicker(QWidget *parent = nullptr);
    std::optional<QDate> value() const;
    // A date ticks the box; nullopt clears it (the shown date stays).
    void setValue(const std::optional<QDate> &value);
    QCheckBox *checkBox() const { return m_check; }
    QDateEdit *dateEdit() const { return m_edit; }

signals:
    // A new date or a changed check box.
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void deselectUnlessFocused();

    QCheckBox *m_check;
    QDateEdit *m_edit;
    bool m_updating = false; // setValue emits one changed() for both of its steps
};

} // namespace platform
