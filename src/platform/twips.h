#pragma once
#include <QRect>

class QWidget;

namespace platform {

// Geometry: 1440 twips per logical inch.
int twipsToPixelsX(double twips, const QWidget *w = nullptr);
int twipsToPixelsY(double twips, const QWidget *w = nullptr);
double pixelsToTwipsX(int pixels, const QWidget *w = nullptr);
double pixelsToTwipsY(int pixels, const QWidget *w = nullptr);
// A rectangle given in twips, in pixels: each of its four numbers is rounded on its own, so a
// width is the same wherever the rectangle stands.
QRect twipsToPixels(const QRectF &twips, const QWidget *w = nullptr);

} // namespace platform
