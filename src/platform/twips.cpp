#include "platform/twips.h"
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace platform {

namespace {

constexpr double TwipsPerInch = 1440.0;

// The widget's logical dots per inch along one axis, else the primary screen's, else 96.
double dpi(const QWidget *w, Qt::Orientation axis)
{
    const bool x = axis == Qt::Horizontal;
    if (w)
        return x ? w->logicalDpiX() : w->logicalDpiY();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return x ? screen->logicalDotsPerInchX() : screen->logicalDotsPerInchY();
    return 96.0;
}

} // namespace

int twipsToPixelsX(double twips, const QWidget *w)
{
    return qRound(twips * dpi(w, Qt::Horizontal) / TwipsPerInch);
}
int twipsToPixelsY(double twips, const QWidget *w)
{
    return qRound(twips * dpi(w, Qt::Vertical) / TwipsPerInch);
}
double pixelsToTwipsX(int pixels, const QWidget *w)
{
    return pixels * TwipsPerInch / dpi(w, Qt::Horizontal);
}
double pixelsToTwipsY(int pixels, const QWidget *w)
{
    return pixels * TwipsPerInch / dpi(w, Qt::Vertical);
}

QRect twipsToPixels(const QRectF &twips, const QWidget *w)
{
    return QRect(twipsToPixelsX(twips.x(), w), twipsToPixelsY(twips.y(), w), twipsToPixelsX(twips.width(), w),
                 twipsToPixelsY(twips.height(), w));
}

} // namespace platform
