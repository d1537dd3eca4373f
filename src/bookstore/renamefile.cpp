#include "bookstore/renamefile.h"
#include "platform/msgbox.h"
#include "platform/usertext.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace modTools {

namespace {

// Moves the file; a target that already exists is a failure, whoever made it. Qt refuses an
// existing target itself and renames without replacing where the system allows it.
bool tryRename(const QString &oldPath, const QString &newPath, QString *reason)
{
    QFile file(oldPath);
    const QFileInfo target(newPath);
    if (target.exists() || target.isSymLink()) {
        *reason = QStringLiteral("Файл с таким именем уже существует.");
        return false;
    }
    if (file.rename(newPath))
        return true;
    *reason = platform::fileErrorReason(file.errorString());
    return false;
}

} // namespace

bool RenameFile(const QString &oldPath, const QString &newPath, bool ask)
{
    for (;;) {
        QString reason;
        if (tryRename(oldPath, newPath, &reason))
            return true;
        if (!ask)
            return false;
        const QString text = QStringLiteral("Ошибка при попытке переименовать файл \"")
                + QDir::toNativeSeparators(oldPath) + QStringLiteral("\" в \"")
                + QDir::toNativeSeparators(newPath) + QStringLiteral("\"\r\n") + reason;
        switch (MsgBox(text, MsgWarningAbortRetryIgnore, QStringLiteral("Ошибка!"))) {
        case MsgRetry:
            continue;
        case MsgIgnore:
            return true;
        default:
            return false;
        }
    }
}

} // namespace modTools
