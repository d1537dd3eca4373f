// Misc/RememberLayout: the main and the export window come back as the user left them.
#include "catalogfixture.h"
#include "export/frmBooks.h"
#include "mainwindow/booklistmodel.h"
#include "mainwindow/frmMain.h"
#include "platform/context.h"
#include "platform/settings.h"
#include "platform/windowlayout.h"
#include "session/homeaddress.h"
#include "session/selectionlist.h"
#include "testenv.h"
#include "windowprobe.h"
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// The user's changes: a size and place inside the screen, a wider first column, the second
// column sorted descending (two clicks).
const QRect kPlace(37, 41, 700, 520);
constexpr int kAuthorWidth = 251;

QList<qint32> idsInOrder(QAbstractItemModel *m, int role)
{
    QList<qint32> ids;
    for (int r = 0; r < m->rowCount(); ++r)
        ids << m->index(r, 0).data(role).toInt();
    return ids;
}

void arrange(QWidget *window, QHeaderView *header)
{
    window->setGeometry(kPlace);
    header->resizeSection(0, kAuthorWidth);
    for (int i = 0; i < 2; ++i)
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(1) + header->sectionSize(1) / 2,
                                 header->height() / 2));
}

} // namespace

class tst_RememberLayout : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void mainWindow_data();
    void mainWindow();
    void exportList_data();
    void exportList();
    void place_keptOnAVisibleScreen_data();
    void place_keptOnAVisibleScreen();

private:
    std::unique_ptr<TestEnv> m_env;
};

void tst_RememberLayout::init()
{
    m_env = std::make_unique<TestEnv>();
    g_sSelectedBooks.clear();
    modTools::SetHomeAddress(QStringLiteral("http://127.0.0.1:9/"));
    QString error;
    // Titles in another order than IDs: the sort shows.
    QVERIFY2(makeCatalog(m_env->catalogPath(),
                         {{2, QStringLiteral("Пушкин Александр"), QStringLiteral("Капитанская дочка"),
                           QVariant(), 0, 1000000000, 300},
                          {5, QStringLiteral("Достоевский Фёдор"), QStringLiteral("Бесы"), QVariant(), 0,
                           1100000000, 9},
                          {7, QStringLiteral("Толстой Лев"), QStringLiteral("Война и мир"), QVariant(), 0,
                           1200000000, 10}},
                         &error),
             qPrintable(error));
}

void tst_RememberLayout::cleanup()
{
    m_env.reset();
    g_sSelectedBooks.clear();
    modTools::SetHomeAddress(QString());
}

void tst_RememberLayout::mainWindow_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<bool>("remembered");
    QTest::newRow("unset: as designed every start") << "" << false;
    QTest::newRow("0") << "0" << false;
    QTest::newRow("1") << "1" << true;
}

void tst_RememberLayout::mainWindow()
{
    QFETCH(QString, setting);
    QFETCH(bool, remembered);
    if (!setting.isEmpty())
        SaveSetting(QStringLiteral("Misc"), QStringLiteral("RememberLayout"), setting);
    QSize designSize;
    int designWidth = 0;
    {
        auto w = openMainWindow();
        designSize = w->size();
        auto *header = control<QTreeView>(w.get(), "lstBooks")->header();
        designWidth = header->sectionSize(0);
        control<QToolButton>(w.get(), "cmdRefresh")->click();
        arrange(w.get(), header);
        QCOMPARE(idsInOrder(control<QTreeView>(w.get(), "lstBooks")->model(), BookListModel::TagRole),
                 (QList<qint32>{2, 7, 5})); // Капитанская, Война, Бесы
        w->close();
    }
    if (!remembered)
        QVERIFY(QSettings(platform::context().settingsFile, QSettings::IniFormat)
                        .childGroups()
                        .count(QStringLiteral("Layout"))
                == 0);

    auto w = openMainWindow();
    auto *list = control<QTreeView>(w.get(), "lstBooks");
    if (remembered)
        QCOMPARE(w->geometry(), kPlace);
    else
        QCOMPARE(w->size(), designSize);
    QCOMPARE(list->header()->sectionSize(0), remembered ? kAuthorWidth : designWidth);
    control<QToolButton>(w.get(), "cmdRefresh")->click();
    QCOMPARE(idsInOrder(list->model(), BookListModel::TagRole),
             (remembered ? QList<qint32>{2, 7, 5} : QList<qint32>{2, 5, 7}));
    QCOMPARE(list->header()->isSortIndicatorShown(), remembered);
    if (remembered) {
        // The order goes on from where it was: the next click on the column ascends.
        QTest::mouseClick(
                list->header()->viewport(), Qt::LeftButton, {},
                QPoint(list->header()->sectionViewportPosition(1) + 5, list->header()->height() / 2));
        QCOMPARE(idsInOrder(list->model(), BookListModel::TagRole), (QList<qint32>{5, 7, 2}));
    }
}

void tst_RememberLayout::exportList_data()
{
    mainWindow_data();
}

void tst_RememberLayout::exportList()
{
    QFETCH(QString, setting);
    QFETCH(bool, remembered);
    if (!setting.isEmpty())
        SaveSetting(QStringLiteral("Misc"), QStringLiteral("RememberLayout"), setting);
    auto w = openMainWindow();
    const auto openList = [&](const std::function<void(frmBooks *)> &act) {
        g_sSelectedBooks = QStringLiteral("2 5 7");
        bool seen = false;
        QTimer::singleShot(0, w.get(), [&] {
            auto *list = qobject_cast<frmBooks *>(QApplication::activeModalWidget());
            if (!list)
                return;
            seen = true;
            QTRY_COMPARE(control<QTreeWidget>(list, "lstBooks")->topLevelItemCount(), 3);
            act(list);
            list->reject();
        });
        w->cmdBooks_Click();
        return seen;
    };
    QSize designSize;
    QVERIFY(openList([&](frmBooks *list) {
        designSize = list->size();
        arrange(list, control<QTreeWidget>(list, "lstBooks")->header());
    }));
    QVERIFY(openList([&](frmBooks *list) {
        auto *view = control<QTreeWidget>(list, "lstBooks");
        if (remembered)
            QCOMPARE(list->geometry(), kPlace);
        else
            QCOMPARE(list->size(), designSize);
        QCOMPARE(view->header()->sectionSize(0) == kAuthorWidth, remembered);
        QList<qint32> ids;
        for (int i = 0; i < view->topLevelItemCount(); ++i)
            ids << view->topLevelItem(i)->data(0, Qt::UserRole).toInt();
        QCOMPARE(ids, (remembered ? QList<qint32>{2, 7, 5} : QList<qint32>{2, 5, 7}));
    }));
}

void tst_RememberLayout::place_keptOnAVisibleScreen_data()
{
    QTest::addColumn<QRect>("saved");
    QTest::newRow("right of every screen") << QRect(50000, 40, 500, 400);
    QTest::newRow("above and left") << QRect(-3000, -2000, 500, 400);
    QTest::newRow("larger than the screen") << QRect(0, 0, 40000, 30000);
    QTest::newRow("half off the bottom") << QRect(10, 400, 500, 400);
}

// A place saved on a screen that is gone (or a size of a larger one) comes back where it is seen.
void tst_RememberLayout::place_keptOnAVisibleScreen()
{
    QFETCH(QRect, saved);
    SaveSetting(QStringLiteral("Misc"), QStringLiteral("RememberLayout"), QStringLiteral("1"));
    SaveSetting(QStringLiteral("Layout"), QStringLiteral("frmMainPlace"),
                QStringLiteral("%1 %2 %3 %4")
                        .arg(saved.x())
                        .arg(saved.y())
                        .arg(saved.width())
                        .arg(saved.height()));
    auto w = openMainWindow();
    const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
    // The title bar can be reached and the window is no larger than the screen.
    const QString seen = QStringLiteral("%1,%2 %3x%4 in %5x%6")
                                 .arg(w->x())
                                 .arg(w->y())
                                 .arg(w->width())
                                 .arg(w->height())
                                 .arg(room.width())
                                 .arg(room.height());
    QVERIFY2(room.contains(w->frameGeometry().topLeft()), qPrintable(seen));
    QVERIFY2(w->width() <= room.width() && w->height() <= room.height(), qPrintable(seen));
    QVERIFY2(room.contains(w->geometry().center()), qPrintable(seen));
    if (saved.width() <= room.width())
        QCOMPARE(w->width(), saved.width());
}

QTEST_MAIN(tst_RememberLayout)
#include "tst_rememberlayout.moc"
