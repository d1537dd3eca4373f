/*
 * Draws the window's icons with QPainter in coordinates of a 32-unit square. Each picture function
 * passes its painting steps to a shared helper, which runs them once per resolution and collects
 * the pixmaps in one QIcon. Painting steps must therefore give the same result each time they run
 * and must not depend on pixel size. QPixmap needs a running QGuiApplication, so no picture can be
 * made before that exists.
 */
#include "mainwindow/pictures.h"
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

namespace mainwindow {

namespace {

constexpr int Size = 32;

QIcon draw(const std::function<void(QPainter &)> &paint)
{
    QIcon icon;
    // At scale 2 the pixmap has 64 x 64 pixels and the point (20, 20) lands on pixel (40, 40), so
    // high-density screens get a sharp picture from the same coordinates.
    for (int scale : {1, 2}) {
        QPixmap pm(Size * scale, Size * scale);
        // A new pixmap has undefined content; without this the background could show garbage.
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(scale, scale);
        paint(p);
        p.end();
        // Set only after painting: a painter opened on a pixmap with ratio 2 already scales by 2,
        // and together with the scale above the unit 32 would land on pixel 128 of 64.
        pm.setDevicePixelRatio(scale);
        icon.addPixmap(pm);
    }
    return icon;
}

QPen pen(const QColor &c, double width)
{
    return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// One curved arrow of the sync picture: an arc around the centre and its head.
void arcArrow(QPainter &p, double startDeg, const QColor &c)
{
    const QRectF r(6, 6, 20, 20);
    p.setPen(pen(c, 3));
    p.setBrush(Qt::NoBrush);
    QPainterPath arc;
    arc.arcMoveTo(r, startDeg);
    arc.arcTo(r, startDeg, 150);
    p.drawPath(arc);
    // Head at the end of the arc, pointing along it.
    const QPointF tip = arc.pointAtPercent(1.0);
    // The path measures angles counter-clockwise, while the painter rotates clockwise, hence the
    // minus below. An arc from 20 to 170 degrees ends with a direction of about 260, so the head
    // is turned by -260.
    const double angle = arc.angleAtPercent(1.0);
    p.save();
    p.translate(tip);
    p.rotate(-angle);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // Drawn pointing right around the origin, which the translation has put on the arc's end: the
    // point reaches 5 units beyond it.
    p.drawPolygon(QPolygonF{QPointF(5, 0), QPointF(-3, -5), QPointF(-3, 5)});
    p.restore();
}

} // namespace

QIcon SearchPicture()
{
    return draw([](QPainter &p) {
        p.setPen(pen(QColor(0x5a, 0x3a, 0x1a), 5));
        // The handle comes first so that the lens, drawn over it, covers its rounded end.
        p.drawLine(QPointF(20, 20), QPointF(28, 28));
        p.setPen(pen(QColor(0x40, 0x40, 0x40), 2.5));
        p.setBrush(QColor(0xcf, 0xe8, 0xff));
        p.drawEllipse(QPointF(13, 13), 9, 9);
        p.setPen(pen(QColor(Qt::white), 2));
        // drawArc counts in sixteenths of a degree: the glint runs from 100 to 170 degrees, in the
        // upper left of the lens.
        p.drawArc(QRectF(8, 8, 10, 10), 100 * 16, 70 * 16);
    });
}

QIcon ClearPicture()
{
    return draw([](QPainter &p) {
        // A filter box with its text being wiped out.
        p.setPen(pen(QColor(0x70, 0x70, 0x70), 1.5));
        p.setBrush(QColor(Qt::white));
        p.drawRoundedRect(QRectF(2.5, 8.5, 27, 15), 2, 2);
        p.setPen(pen(QColor(0xa0, 0xa0, 0xa0), 2));
        p.drawLine(QPointF(6, 16), QPointF(16, 16));
        p.setPen(pen(QColor(0xd0, 0x30, 0x30), 3.5));
        p.drawLine(QPointF(19, 11), QPointF(27, 21));
        p.drawLine(QPointF(27, 11), QPointF(19, 21));
    });
}

QIcon ArchivePicture()
{
    return draw([](QPainter &p) {
        // A box of books with a lid.
        p.setPen(pen(QColor(0x6b, 0x45, 0x1c), 1.5));
        p.setBrush(QColor(0xd9, 0xa4, 0x5b));
        p.drawRect(QRectF(5, 13, 22, 15));
        p.setBrush(QColor(0xc0, 0x86, 0x3c));
        p.drawRect(QRectF(3, 8, 26, 6));
        p.setBrush(QColor(0xf5, 0xe6, 0xc8));
        p.drawRoundedRect(QRectF(12, 17, 8, 4), 1, 1);
        // Books standing in it.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3d, 0x7a, 0xd6));
        // The three books end at y = 8, the lid's top edge (3 + 5, 2 + 6, 4 + 4); a change of
        // height needs a matching change of y.
        p.drawRect(QRectF(9, 3, 4, 5));
        p.setBrush(QColor(0x2e, 0x9e, 0x3e));
        p.drawRect(QRectF(14, 2, 4, 6));
        p.setBrush(QColor(0xc0, 0x39, 0x2b));
        p.drawRect(QRectF(19, 4, 4, 4));
    });
}

QIcon SyncPicture()
{
    return draw([](QPainter &p) {
        // The arrows start half a turn apart and span 20 to 170 and 200 to 350 degrees, which
        // leaves a gap of 30 degrees at both ends for the heads.
        arcArrow(p, 20, QColor(0x2e, 0x8b, 0x3e));
        arcArrow(p, 200, QColor(0x1f, 0x5e, 0xb0));
    });
}

// packaging/doradozuduzo.svg is the same drawing: a change here goes there too.
void PaintWindowPicture(QPainter &p)
{
    p.setPen(pen(QColor(0x1f, 0x4e, 0x9a), 1.5));
    p.setBrush(QColor(0x3d, 0x7a, 0xd6));
    p.drawRoundedRect(QRectF(6, 2.5, 21, 27), 2, 2);
    p.setPen(pen(QColor(Qt::white), 2));
    p.drawLine(QPointF(10, 3), QPointF(10, 29));
    p.drawLine(QPointF(14, 9), QPointF(23, 9));
    p.drawLine(QPointF(14, 13), QPointF(21, 13));
}

QIcon WindowPicture()
{
    return draw(PaintWindowPicture);
}

} // namespace mainwindow
