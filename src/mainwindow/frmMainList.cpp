// The result list's handlers: check marks and the chosen books, the current row, the book
// icons, the popup menu, and the mouse and keys of the list, the help text and the panels.
#include "mainwindow/booklistmodel.h"
#include "mainwindow/frmMain.h"
#include "mainwindow/handlerguard.h"
#include "mainwindow/statuspanels.h"
#include "session/selectionlist.h"
#include <QAction>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QToolButton>
#include <QTreeView>

using mainwindow::kBooksKey;

void frmMain::ApplySelection()
{
    // selection::contains for every row from one split of the list: " ID " occurs in the padded
    // list exactly when ID is one of its space-separated pieces (2 is still not found in "12").
    const QStringList pieces = g_sSelectedBooks.split(QLatin1Char(' '));
    const QSet<QString> chosen(pieces.begin(), pieces.end());
    for (int row = 0; row < m_model->rowCount(); ++row)
        m_model->setChecked(row, chosen.contains(QString::number(m_model->bookId(row))));
    updateCountDisplay();
}

void frmMain::itemCheck(int row, bool checked)
{
    lstBooks->setCurrentIndex(m_proxy->mapFromSource(m_model->index(row, BookListModel::ColAuthor)));
    const qint32 id = m_model->bookId(row);
    if (checked)
        selection::add(g_sSelectedBooks, id);
    else
        selection::remove(g_sSelectedBooks, id);
    updateCountDisplay();
}

void frmMain::updateCountDisplay()
{
    const int n = selection::count(g_sSelectedBooks);
    setPanelText(kBooksKey, n > 0 ? QStringLiteral("Выбрано: ") + QString::number(n) : QString());
    cmdBooks->setEnabled(n > 0);
}

std::optional<qint32> frmMain::selectedBookId() const
{
    const int row = sourceRowOfCurrent();
    if (row < 0)
        return std::nullopt;
    return m_model->bookId(row);
}

int frmMain::sourceRowOfCurrent() const
{
    const QModelIndex current = lstBooks->currentIndex();
    if (!current.isValid())
        return -1;
    return m_proxy->mapToSource(current).row();
}

void frmMain::setBookIcon(qint32 bookId, int icon)
{
    if (const std::optional<int> row = m_model->rowOfBook(bookId))
        m_model->setSmallIcon(*row, icon);
}

void frmMain::showPopup(const QPoint &viewportPos)
{
    showPopupFor(lstBooks->indexAt(viewportPos), viewportPos);
}

void frmMain::showPopupFor(const QModelIndex &item, const QPoint &viewportPos)
{
    mnuView->setVisible(item.isValid());
    mnuSep2->setVisible(item.isValid());
    if (item.isValid())
        lstBooks->setCurrentIndex(item);
    mnuPopup->popup(lstBooks->viewport()->mapToGlobal(viewportPos));
}

void frmMain::showPopupAtCurrentRow()
{
    // Where a right click on the current row would open it: inside that row, below its text's
    // first line, so the row stays readable. Without a current row, at the list's corner.
    const QModelIndex current = lstBooks->currentIndex();
    if (!current.isValid()) {
        showPopupFor(QModelIndex(), QPoint(0, 0));
        return;
    }
    lstBooks->scrollTo(current);
    const QRect row = lstBooks->visualRect(current);
    showPopupFor(current, QPoint(row.left() + row.height() / 2, row.center().y()));
}

void frmMain::toggleCurrentCheck()
{
    // The check box lives in the first column; the current cell may be in any of them.
    const QModelIndex current = lstBooks->currentIndex();
    if (!current.isValid())
        return;
    const QModelIndex box = current.siblingAtColumn(BookListModel::ColAuthor);
    const bool checked = box.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    m_proxy->setData(box, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == Label5 && type == QEvent::MouseButtonDblClick) {
        Search();
        return true;
    }
    if (watched == lstBooks->viewport()) {
        if (type == QEvent::MouseButtonRelease
            && static_cast<QMouseEvent *>(event)->button() == Qt::RightButton) {
            showPopup(static_cast<QMouseEvent *>(event)->position().toPoint());
            return true;
        }
        // The open command takes the selected row, wherever the double-click landed.
        if (type == QEvent::MouseButtonDblClick
            && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            mainwindow::RunHandler([this] { openSelectedBook(); });
            return false;
        }
    }
    if (watched == lstBooks && type == QEvent::KeyPress) {
        const auto *keyEvent = static_cast<QKeyEvent *>(event);
        const int key = keyEvent->key();
        const Qt::KeyboardModifiers modifiers = keyEvent->modifiers() & ~Qt::KeypadModifier;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            mainwindow::RunHandler([this] { openSelectedBook(); });
            return true;
        }
        if (key == Qt::Key_Space && modifiers == Qt::NoModifier) {
            toggleCurrentCheck();
            return true;
        }
        if ((key == Qt::Key_Menu && modifiers == Qt::NoModifier)
            || (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
            showPopupAtCurrentRow();
            return true;
        }
    }
    // The window system may follow the Menu key with a context-menu request of its own (at the
    // mouse pointer): the key has already opened the menu.
    if ((watched == lstBooks || watched == lstBooks->viewport()) && type == QEvent::ContextMenu)
        return true;
    if ((watched == m_panelStatus || watched == m_panelBooks) && type == QEvent::MouseButtonDblClick) {
        auto *panel = static_cast<QLabel *>(watched);
        const QString key = panel->objectName();
        const QString text = panel->text();
        mainwindow::RunHandler([&] { objStatus_PanelDblClick(key, text); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
