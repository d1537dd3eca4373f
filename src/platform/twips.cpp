#include "platform/twips.h"
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace platform {

namespace {

constexpr double TwipsPerInch = 1440.0;

double dpiX(const QWidget *w)
{
    if (w)
        return w->logicalDpiX();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInchX();
    return 96.0;
}

double dpiY(const QWidget *w)
{
    if (w)
        return w->logicalDpiY();
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        return screen->logicalDotsPerInchY();
    return 96.0;
}

} // namespace

int twipsToPixelsX(double twips, const QWidget *w)
{
    return qRound(twips * dpiX(w) / TwipsPerInch);
}
int twipsToPixelsY(double twips, const QWidget *w)
{
    return qRound(twips * dpiY(w) / TwipsPerInch);
}
double pixelsToTwipsX(int pixels, const QWidget *w)
{
    return pixels * TwipsPerInch / dpiX(w);
}
double pixelsToTwipsY(int pixels, const QWidget *w)
{
    return pixels * TwipsPerInch / dpiY(w);
}

QRect twipsToPixels(const QRectF &twips, const QWidget *w)
{
    return QRect(twipsToPixelsX(twips.x(), w), twipsToPixelsY(twips.y(), w), twipsToPixelsX(twips.width(), w),
                 twipsToPixelsY(twips.height(), w));
}

} // namespace platform
