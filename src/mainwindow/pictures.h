#pragma once
#include <QIcon>

// Pictures of the main window's command buttons and of the window itself, drawn by our own
// code so that nothing has to be found on disk.
namespace mainwindow {
QIcon SearchPicture();
QIcon ClearPicture();
QIcon ArchivePicture();
QIcon SyncPicture();
QIcon WindowPicture();
} // namespace mainwindow
