#include "platform/execmodal.h"
#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>

namespace platform {

int execModal(QDialog &dialog)
{
    QWidget *owner = dialog.parentWidget() ? dialog.parentWidget()->window() : QApplication::activeWindow();
    const QPointer<QWidget> opener(owner);
    // The control that has the focus now, if it is the opener's; else the one the opener last had.
    QWidget *had = QApplication::focusWidget();
    if (!had || had->window() != owner)
        had = owner ? owner->focusWidget() : nullptr;
    const QPointer<QWidget> focus(had);

    const int result = dialog.exec();

    // Not over another modal window that has come up meanwhile, nor into a closed window.
    QWidget *modal = QApplication::activeModalWidget();
    if (!opener || !opener->isVisible() || (modal && modal != opener))
        return result;
    opener->activateWindow();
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

} // namespace platform
