#include "platform/widgetfactory.h"
#include "platform/twips.h"
#include <QFrame>
#include <QLabel>
#include <QPushButton>

namespace platform {

QLabel *newLabel(QWidget *parent, const QString &name, const QRectF &twips)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setGeometry(twipsToPixels(twips, parent));
    return label;
}

QPushButton *newButton(QWidget *parent, const QString &name, const QString &text, const QRectF &twips)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(twipsToPixels(twips, parent));
    return button;
}

QFrame *newHorizontalLine(QWidget *parent, const QString &name, double x, double y, double width)
{
    auto *line = new QFrame(parent);
    line->setObjectName(name);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    const QRect at = twipsToPixels(QRectF(x, y, width, 0), parent);
    line->setGeometry(at.x(), at.y() - 1, at.width(), 2);
    return line;
}

} // namespace platform
