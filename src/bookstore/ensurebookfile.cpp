/*
 * Looks the book up in the folder, runs the modal download window when it is missing, and looks
 * again, so that an aborted or failed download simply ends as an empty name with mark 1.
 */
#include "bookstore/ensurebookfile.h"
#include "bookfiles/bookfiles.h"
#include "bookstore/frmDownload.h"
#include "session/offline.h"

namespace modTools {

QString EnsureBookFile(qint32 id, std::function<void(int icon)> setIcon, QWidget *owner)
{
    QString name = FindBookFile(id);
    if (!name.isEmpty()) {
        if (setIcon)
            setIcon(2);
        return name;
    }
    if (g_bOffline)
        return QString();

    {
        frmDownload window(owner);
        window.UploadBook(id, owner);
    }

    // The window does not report its outcome: the disk does.
    name = FindBookFile(id);
    if (setIcon)
        setIcon(name.isEmpty() ? 1 : 2);
    return name;
}

} // namespace modTools
