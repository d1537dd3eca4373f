#pragma once
#include "platform/context.h"
#include <QString>
#include <QStringList>
#include <QUuid>
#include <functional>

// What the program asks of the operating system. Each call can be redirected (platform::context()).
namespace platform {

// The folder of the executable, without a final separator.
QString exeDir();

// A new random GUID.
QUuid newGuid();

// Hands a file to the desktop's default viewer; false when nothing took it (no opener, the
// desktop refused). Where the desktop's opener only finds out later that no program opens the
// file (xdg-open ending with an error), failedLater is called then, on this thread.
bool openWithViewer(const QString &path, std::function<void()> failedLater = {});

// Starts a program without waiting for it (argument list, no shell), minimized where the
// platform can. On failure returns false and puts the reason into *error.
bool startDetached(const QString &program, const QStringList &arguments, const QString &workingDir,
                   QString *error = nullptr);

// The program's own title, where it names itself (message boxes without a window of their own).
// Kept apart from the toolkit's application display name, which some desktops append to every
// window caption.
QString applicationTitle();
void setApplicationTitle(const QString &title);

} // namespace platform
