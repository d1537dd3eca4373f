#include "platform/mousepointer.h"
#include <QApplication>
#include <QCursor>

namespace platform {

void setMousePointer(int pointer)
{
    // Only one level of override: repeated busy calls do not stack up.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    if (pointer == PointerBusy)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

} // namespace platform
