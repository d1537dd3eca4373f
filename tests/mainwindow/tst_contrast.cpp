// The result list under a dark palette and at a device pixel ratio of 2: tick boxes and on-disk
// marks that can be seen, pictures drawn for the ratio.
#include "catalogfixture.h"
#include "mainwindow/booklistmodel.h"
#include "mainwindow/frmMain.h"
#include "session/homeaddress.h"
#include "session/selectionlist.h"
#include "testenv.h"
#include "windowprobe.h"
#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QStyledItemDelegate>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <cmath>
#include <memory>

namespace {

// WCAG's relative luminance and contrast ratio (1 to 21).
double luminance(QRgb c)
{
    const auto channel = [](int v) {
        const double s = v / 255.0;
        return s <= 0.03928 ? s / 12.92 : std::pow((s + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(qRed(c)) + 0.7152 * channel(qGreen(c)) + 0.0722 * channel(qBlue(c));
}

double contrast(QRgb a, QRgb b)
{
    const double la = luminance(a), lb = luminance(b);
    return (qMax(la, lb) + 0.05) / (qMin(la, lb) + 0.05);
}

// The highest contrast of any pixel inside rect against the background colour.
double bestContrast(const QImage &image, const QRect &rect, QRgb background)
{
    double best = 1;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x)
            best = qMax(best, contrast(image.pixel(x, y), background));
    return best;
}

QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x35, 0x35, 0x35), base(0x23, 0x23, 0x23), text(0xe6, 0xe6, 0xe6);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(g, QPalette::Window, window);
        p.setColor(g, QPalette::WindowText, text);
        p.setColor(g, QPalette::Base, base);
        p.setColor(g, QPalette::AlternateBase, window);
        p.setColor(g, QPalette::Text, text);
        p.setColor(g, QPalette::Button, window);
        p.setColor(g, QPalette::ButtonText, text);
        p.setColor(g, QPalette::Light, window.lighter(150));
        p.setColor(g, QPalette::Midlight, window.lighter(125));
        p.setColor(g, QPalette::Mid, window.darker(120));
        p.setColor(g, QPalette::Dark, window.darker(150));
        p.setColor(g, QPalette::Shadow, Qt::black);
        p.setColor(g, QPalette::Highlight, QColor(0x2a, 0x82, 0xda));
        p.setColor(g, QPalette::HighlightedText, Qt::white);
    }
    return p;
}

class OptionDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::initStyleOption;
};

// Where the list draws the row's tick box and its picture.
QRect element(QTreeView *view, const QModelIndex &index, QStyle::SubElement which)
{
    QStyleOptionViewItem opt;
    opt.initFrom(view->viewport());
    opt.rect = view->visualRect(index);
    opt.widget = view;
    opt.decorationSize = view->iconSize();
    OptionDelegate().initStyleOption(&opt, index);
    return view->style()->subElementRect(which, &opt, view);
}

} // namespace

class tst_Contrast : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void darkPalette_tickBoxesAndMarksSeen_data();
    void darkPalette_tickBoxesAndMarksSeen();
    void lightPalette_lookUnchanged();
    void listPictures_drawnAtTwiceTheRatio_data();
    void listPictures_drawnAtTwiceTheRatio();

private:
    std::unique_ptr<TestEnv> m_env;
};

void tst_Contrast::init()
{
    m_env = std::make_unique<TestEnv>();
    g_sSelectedBooks.clear();
    modTools::SetHomeAddress(QStringLiteral("http://127.0.0.1:9/"));
    QString error;
    QVERIFY2(makeCatalog(m_env->catalogPath(), sortedApartBooks(), &error), qPrintable(error));
}

void tst_Contrast::cleanup()
{
    m_env.reset();
    g_sSelectedBooks.clear();
    modTools::SetHomeAddress(QString());
    QApplication::setPalette(QPalette());
}

void tst_Contrast::darkPalette_tickBoxesAndMarksSeen_data()
{
    QTest::addColumn<qint32>("id");
    QTest::addColumn<int>("icon");
    QTest::newRow("unticked, not on disk") << 2 << int(BookListModel::IconNotOnDisk);
    QTest::newRow("ticked, on disk") << 5 << int(BookListModel::IconOnDisk);
}

// Of the pixels where a tick box or a mark is drawn, some stand out from the list's background
// at least 3:1, the least contrast asked of the parts of a control.
void tst_Contrast::darkPalette_tickBoxesAndMarksSeen()
{
    QFETCH(qint32, id);
    QFETCH(int, icon);
    QApplication::setPalette(darkPalette());
    frmMain w;
    w.setTag(QStringLiteral("*"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    control<QToolButton>(&w, "cmdRefresh")->click();
    g_sSelectedBooks = QStringLiteral("5");
    w.ApplySelection();
    w.setBookIcon(id, icon);
    auto *view = control<QTreeView>(&w, "lstBooks");
    view->clearSelection();
    view->setCurrentIndex(QModelIndex());
    const QModelIndex index = rowOf(&w, id);
    QVERIFY(index.isValid());

    const QImage image = view->viewport()->grab().toImage();
    const QRgb background = view->palette().color(QPalette::Base).rgb();
    const QRect box = element(view, index, QStyle::SE_ItemViewItemCheckIndicator);
    const QRect mark = element(view, index, QStyle::SE_ItemViewItemDecoration);
    QVERIFY(!box.isEmpty() && !mark.isEmpty());
    const double boxContrast = bestContrast(image, box, background);
    QVERIFY2(boxContrast >= 3.0, qPrintable(QString::number(boxContrast)));
    QVERIFY2(bestContrast(image, mark, background) >= 3.0,
             qPrintable(QString::number(bestContrast(image, mark, background))));
    // A ticked box and an unticked one differ where a screen shows them.
    const QModelIndex other = rowOf(&w, id == 5 ? 2 : 5);
    const QImage a = image.copy(box);
    const QImage b = image.copy(element(view, other, QStyle::SE_ItemViewItemCheckIndicator));
    QVERIFY(a != b);
}

// Under a light palette the tick boxes are the style's own, as before.
void tst_Contrast::lightPalette_lookUnchanged()
{
    frmMain w;
    w.setTag(QStringLiteral("*"));
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    control<QToolButton>(&w, "cmdRefresh")->click();
    auto *view = control<QTreeView>(&w, "lstBooks");
    view->clearSelection();
    view->setCurrentIndex(QModelIndex());
    const QModelIndex index = rowOf(&w, 2);
    const QRect box = element(view, index, QStyle::SE_ItemViewItemCheckIndicator);
    const QImage shown = view->viewport()->grab().toImage().copy(box);

    QStyleOptionViewItem opt;
    opt.initFrom(view->viewport());
    opt.rect = box;
    opt.state |= QStyle::State_Off | QStyle::State_Enabled;
    opt.state &= ~(QStyle::State_HasFocus | QStyle::State_Selected | QStyle::State_MouseOver);
    QImage own(shown.size(), shown.format());
    own.setDevicePixelRatio(shown.devicePixelRatio());
    own.fill(view->palette().color(QPalette::Base));
    QPainter p(&own);
    p.translate(-box.topLeft());
    QApplication::style()->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &opt, &p, view);
    p.end();
    QCOMPARE(shown.convertToFormat(QImage::Format_RGB32), own.convertToFormat(QImage::Format_RGB32));
}

void tst_Contrast::listPictures_drawnAtTwiceTheRatio_data()
{
    QTest::addColumn<int>("icon");
    QTest::newRow("not on disk") << int(BookListModel::IconNotOnDisk);
    QTest::newRow("on disk") << int(BookListModel::IconOnDisk);
}

void tst_Contrast::listPictures_drawnAtTwiceTheRatio()
{
    QFETCH(int, icon);
    const QIcon picture = BookListModel::image(icon);
    const QPixmap sharp = picture.pixmap(QSize(16, 16), 2.0);
    QCOMPARE(sharp.size(), QSize(32, 32));
    QCOMPARE(sharp.devicePixelRatio(), 2.0);
    // Drawn at that size, not the 16-pixel picture blown up: some 2x2 block is not one colour.
    const QImage image = sharp.toImage();
    bool finer = false;
    for (int y = 0; y < 32 && !finer; y += 2)
        for (int x = 0; x < 32 && !finer; x += 2)
            finer = image.pixel(x, y) != image.pixel(x + 1, y) || image.pixel(x, y) != image.pixel(x, y + 1);
    QVERIFY(finer);
    QCOMPARE(picture.pixmap(QSize(16, 16), 1.0).size(), QSize(16, 16));
}

QTEST_MAIN(tst_Contrast)
#include "tst_contrast.moc"
