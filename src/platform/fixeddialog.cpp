#include "platform/fixeddialog.h"
#include "platform/twips.h"
#include <QDialog>

namespace platform {

void setUpFixedDialog(QDialog *dialog, const QString &name, const QString &caption, const QRectF &twips)
{
    dialog->setObjectName(name);
    dialog->setWindowTitle(caption);
    dialog->setModal(true);
    const QRect place = twipsToPixels(twips, dialog);
    dialog->setFixedSize(place.size());
    dialog->move(place.topLeft());
}

} // namespace platform
