#pragma once
#include <QIcon>

class QPainter;

// Pictures of the main window's command buttons and of the window itself, drawn by our own
// code so that nothing has to be found on disk.
namespace mainwindow {
QIcon SearchPicture();
QIcon ClearPicture();
QIcon ArchivePicture();
QIcon SyncPicture();
QIcon WindowPicture();
// The window's picture on a 32-unit square: the icon files of an installed copy are drawn from it.
void PaintWindowPicture(QPainter &p);
} // namespace mainwindow
