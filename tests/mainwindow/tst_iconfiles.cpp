#include "mainwindow/pictures.h"
#include <QImage>
#include <QPixmap>
#include <QtTest>

// The icon files of an installed copy are the picture the window draws for itself.
class TestIconFiles : public QObject {
    Q_OBJECT
private slots:
    void pngFiles_areTheWindowsPicture_data()
    {
        QTest::addColumn<int>("size");
        QTest::newRow("32") << 32;
        QTest::newRow("64 (the window's 2x picture)") << 64;
    }

    void pngFiles_areTheWindowsPicture()
    {
        QFETCH(int, size);
        const QImage file(QStringLiteral(DZ_ICON_DIR "/%1/" DZ_APP_ID ".png").arg(size));
        QCOMPARE(file.size(), QSize(size, size));
        // The window's icon holds a 32-pixel picture and its 64-pixel double.
        QImage drawn = mainwindow::WindowPicture().pixmap(QSize(32, 32), size / 32.0).toImage();
        drawn.setDevicePixelRatio(1);
        QCOMPARE(drawn.size(), QSize(size, size));
        QCOMPARE(file.convertToFormat(QImage::Format_ARGB32), drawn.convertToFormat(QImage::Format_ARGB32));
    }
};

QTEST_MAIN(TestIconFiles)
#include "tst_iconfiles.moc"
