#include "platform/desktopviewer.h"
#include "platform/context.h"
#include <QDesktopServices>
#include <QUrl>

namespace platform {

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

} // namespace platform
