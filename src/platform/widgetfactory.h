#pragma once
#include <QRect>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;
class QWidget;

namespace platform {

// Named child widgets placed in twips.
QLabel *newLabel(QWidget *parent, const QString &name, const QRectF &twips);
QPushButton *newButton(QWidget *parent, const QString &name, const QString &text, const QRectF &twips);
// A sunken horizontal line, two pixels high, centred on the line at twips (x, y).
QFrame *newHorizontalLine(QWidget *parent, const QString &name, double x, double y, double width);

} // namespace platform
