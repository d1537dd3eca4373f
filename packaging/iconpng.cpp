// iconpng <file.png> <size>: draws the main window's icon as a square PNG file, for the icon
// theme folders of an installed copy.
#include "mainwindow/pictures.h"
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <cstdio>

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int size = args.size() == 3 ? args.at(2).toInt() : 0;
    if (size < 16) {
        std::fprintf(stderr, "usage: iconpng <file.png> <size, at least 16>\n");
        return 2;
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 32.0, size / 32.0);
    mainwindow::PaintWindowPicture(p);
    p.end();
    if (!image.save(args.at(1), "PNG")) {
        std::fprintf(stderr, "iconpng: cannot write %s\n", qPrintable(args.at(1)));
        return 1;
    }
    return 0;
}
