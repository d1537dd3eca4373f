#pragma once
#include <QRect>
#include <QString>
#include <Qt>

class QDialog;

namespace platform {

// A small window of fixed size, as the progress windows are: a caption and a close box, no
// minimize or maximize box; owned by another window, it has no task-bar entry of its own.
inline constexpr Qt::WindowFlags FixedDialogFlags = Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint
        | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
// Names a dialog made with FixedDialogFlags, gives it its caption, makes it modal and fixes its
// place and size, given in twips.
void setUpFixedDialog(QDialog *dialog, const QString &name, const QString &caption, const QRectF &twips);

} // namespace platform
