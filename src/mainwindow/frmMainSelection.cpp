// The handlers of the chosen books (the check marks and the count display), of the result list's
// columns and of the mouse on the help text and the panels. The list's own work is ResultList's.
#include "mainwindow/frmMain.h"
#include "mainwindow/handlerguard.h"
#include "mainwindow/resultlist.h"
#include "mainwindow/statuspanels.h"
#include "session/selectionlist.h"
#include <QEvent>
#include <QLabel>
#include <QToolButton>

using mainwindow::kBooksKey;

void frmMain::ApplySelection()
{
    m_list->applySelection(g_sSelectedBooks);
    updateCountDisplay();
}

void frmMain::itemCheck(int row, bool checked)
{
    m_list->choose(row, checked, g_sSelectedBooks);
    updateCountDisplay();
}

void frmMain::updateCountDisplay()
{
    const int n = selection::count(g_sSelectedBooks);
    setPanelText(kBooksKey, n > 0 ? QStringLiteral("Выбрано: ") + QString::number(n) : QString());
    cmdBooks->setEnabled(n > 0);
}

void frmMain::columnClick(int position)
{
    m_list->sortByColumn(position);
}

std::optional<qint32> frmMain::selectedBookId() const
{
    return m_list->selectedBookId();
}

void frmMain::setBookIcon(qint32 bookId, int icon)
{
    m_list->setBookIcon(bookId, icon);
}

bool frmMain::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == Label5 && type == QEvent::MouseButtonDblClick) {
        Search();
        return true;
    }
    if ((watched == m_panelStatus || watched == m_panelBooks) && type == QEvent::MouseButtonDblClick) {
        auto *panel = static_cast<QLabel *>(watched);
        const QString key = panel->objectName();
        const QString text = panel->text();
        mainwindow::RunHandler([&] { objStatus_PanelDblClick(key, text); });
        return true;
    }
    return QWidget::eventFilter(watched, event);
}
