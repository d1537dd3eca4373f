#include "bookfiles/bookfiles.h"
#include "bookstore/frmDownload.h"
#include "catalogfixture.h"
#include "export/frmBooks.h"
#include "mainwindow/frmMain.h"
#include "platform/msgbox.h"
#include "platform/msgboxwidget.h"
#include "serverlink/frmSysn.h"
#include "session/homeaddress.h"
#include "session/selectionlist.h"
#include "settings/frmSettings.h"
#include "testenv.h"
#include "windowprobe.h"
#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <functional>
#include <memory>

namespace {

// What a screen reader announces as something to use or to read state from: these need a name.
// Plain labels name themselves by their text (an empty one has nothing to say), lines and size
// grips are decoration, and list cells are checked on their own below.
bool needsName(const QAccessibleInterface *item, const QAccessibleInterface *parent)
{
    switch (item->role()) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::EditableText:
    case QAccessible::ProgressBar:
    case QAccessible::Slider:
    case QAccessible::List:
    case QAccessible::Table:
    case QAccessible::Tree:
    case QAccessible::StatusBar:
    case QAccessible::Dialog:
    case QAccessible::Window:
    case QAccessible::ColumnHeader:
        return true;
    case QAccessible::StaticText: // a status panel says what it is even while empty
        return parent && parent->role() == QAccessible::StatusBar;
    default:
        return false;
    }
}

QString describe(const QAccessibleInterface *item)
{
    const QObject *o = item->object();
    return QStringLiteral("%1 %2 (role 0x%3)")
            .arg(o ? QString::fromLatin1(o->metaObject()->className()) : QStringLiteral("-"),
                 o ? o->objectName() : QString(), QString::number(int(item->role()), 16));
}

void collectUnnamed(QAccessibleInterface *item, QAccessibleInterface *parent, const QString &path,
                    QStringList *unnamed)
{
    if (!item)
        return;
    const QString here = path + QLatin1Char('/') + describe(item);
    if (needsName(item, parent) && item->text(QAccessible::Name).trimmed().isEmpty())
        unnamed->append(here);
    // Cells are the list's rows: checked by resultRows_*.
    if (item->role() == QAccessible::Tree || item->role() == QAccessible::Table
        || item->role() == QAccessible::List)
        for (int c = 0; c < item->childCount(); ++c) {
            QAccessibleInterface *child = item->child(c);
            if (child && child->role() == QAccessible::ColumnHeader)
                collectUnnamed(child, item, here, unnamed);
        }
    else
        for (int c = 0; c < item->childCount(); ++c)
            collectUnnamed(item->child(c), item, here, unnamed);
}

QStringList unnamedControls(QWidget *window)
{
    QStringList unnamed;
    collectUnnamed(QAccessible::queryAccessibleInterface(window), nullptr, QString(), &unnamed);
    return unnamed;
}

// The accessible cell of the list's row and column.
QAccessibleInterface *cell(QTreeView *view, const QModelIndex &row, int column)
{
    QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(view);
    QAccessibleTableInterface *table = tree ? tree->tableInterface() : nullptr;
    if (!table)
        return nullptr;
    return table->cellAt(row.row(), column);
}

QVector<FixtureBook> twoBooks()
{
    return {{2, QStringLiteral("Пушкин Александр"), QStringLiteral("Капитанская дочка"), QVariant(), 0,
             1000000000, 300},
            {5, QStringLiteral("Достоевский Фёдор"), QStringLiteral("Бесы"), QStringLiteral("Романы"), 3,
             1100000000, 9}};
}

} // namespace

using WindowMaker = std::function<QStringList(frmMain *)>;
Q_DECLARE_METATYPE(WindowMaker)

class tst_Accessible : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void everyWindow_namesEveryControl_data();
    void everyWindow_namesEveryControl();
    void resultRows_tellOnDiskAndAreCheckable();
    void statusPanels_nameFollowsText();
    void help_readWithoutSeparatorLines();

private:
    std::unique_ptr<TestEnv> m_env;
};

void tst_Accessible::init()
{
    m_env = std::make_unique<TestEnv>();
    g_sSelectedBooks.clear();
    modTools::SetHomeAddress(QStringLiteral("http://127.0.0.1:9/"));
    QString error;
    QVERIFY2(makeCatalog(m_env->catalogPath(), twoBooks(), &error), qPrintable(error));
}

void tst_Accessible::cleanup()
{
    m_env.reset();
    g_sSelectedBooks.clear();
    modTools::SetHomeAddress(QString());
}

void tst_Accessible::everyWindow_namesEveryControl_data()
{
    QTest::addColumn<WindowMaker>("walk");
    QTest::newRow("main window, help shown") << WindowMaker([](frmMain *w) { return unnamedControls(w); });
    QTest::newRow("main window, books listed and chosen") << WindowMaker([](frmMain *w) {
        control<QToolButton>(w, "cmdRefresh")->click();
        g_sSelectedBooks = QStringLiteral("5");
        w->ApplySelection();
        return unnamedControls(w);
    });
    QTest::newRow("export list") << WindowMaker([](frmMain *w) {
        g_sSelectedBooks = QStringLiteral("2 5");
        frmBooks list(w);
        list.show();
        QTest::qWait(0);
        return unnamedControls(&list);
    });
    QTest::newRow("settings window") << WindowMaker([](frmMain *w) {
        frmSettings window(w);
        return unnamedControls(&window);
    });
    QTest::newRow("download window") << WindowMaker([](frmMain *w) {
        frmDownload window(w);
        return unnamedControls(&window);
    });
    QTest::newRow("synchronization window") << WindowMaker([](frmMain *w) {
        frmSysn window(w);
        return unnamedControls(&window);
    });
    for (int style : {int(MsgWarningOk), int(MsgErrorOkCancel), int(MsgWarningAbortRetryIgnore),
                      int(MsgErrorYesNo), int(MsgWarningOkOpenFolder)})
        QTest::addRow("message box, style %d", style) << WindowMaker([style](frmMain *) {
            QStringList unnamed{QStringLiteral("no box came")};
            QTimer::singleShot(0, [&unnamed] {
                QWidget *box = QApplication::activeModalWidget();
                if (!box)
                    return;
                unnamed = unnamedControls(box);
                static_cast<QDialog *>(box)->reject();
            });
            MsgBox(QStringLiteral("Книга не найдена."), style, QStringLiteral("Открытие книги"));
            return unnamed;
        });
}

void tst_Accessible::everyWindow_namesEveryControl()
{
    QFETCH(WindowMaker, walk);
    platform::installWidgetMsgBox();
    auto w = openMainWindow();
    const QStringList unnamed = walk(w.get());
    setMsgBoxHandler({});
    QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QLatin1Char('\n'))));
}

void tst_Accessible::resultRows_tellOnDiskAndAreCheckable()
{
    QDir().mkpath(m_env->booksDir());
    QFile file(m_env->booksDir() + QLatin1Char('/')
               + modTools::BookFileName(5, QStringLiteral("Достоевский Фёдор"), QStringLiteral("Бесы")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    auto w = openMainWindow();
    control<QToolButton>(w.get(), "cmdRefresh")->click();
    g_sSelectedBooks = QStringLiteral("5");
    w->ApplySelection();
    auto *view = control<QTreeView>(w.get(), "lstBooks");

    struct Expected {
        qint32 id;
        bool onDisk;
        bool ticked;
    };
    for (const Expected &e : {Expected{2, false, false}, Expected{5, true, true}}) {
        const QModelIndex row = rowOf(w.get(), e.id);
        QVERIFY(row.isValid());
        QAccessibleInterface *first = cell(view, row, 0);
        QVERIFY(first);
        const QString said =
                first->text(QAccessible::Name) + QLatin1Char(' ') + first->text(QAccessible::Description);
        QVERIFY2(said.contains(row.data().toString()), qPrintable(said)); // the author stays first
        QCOMPARE(said.contains(QStringLiteral("на диске")) && !said.contains(QStringLiteral("нет на диске")),
                 e.onDisk);
        QVERIFY2(first->state().checkable, qPrintable(QString::number(e.id)));
        QCOMPARE(bool(first->state().checked), e.ticked);
    }
    // The mark follows the file: a book fetched later is announced on disk.
    w->setBookIcon(2, BookListModel::IconOnDisk);
    QAccessibleInterface *first = cell(view, rowOf(w.get(), 2), 0);
    QVERIFY(!first->text(QAccessible::Description).contains(QStringLiteral("нет на диске")));
}

void tst_Accessible::statusPanels_nameFollowsText()
{
    auto w = openMainWindow();
    auto *books = control<QLabel>(w.get(), "kBooks");
    auto *status = control<QLabel>(w.get(), "kStatus");
    const QString emptyBooks = books->accessibleName();
    const QString emptyStatus = status->accessibleName();
    QVERIFY(!emptyBooks.isEmpty());
    QVERIFY(!emptyStatus.isEmpty());
    QVERIFY(emptyBooks != emptyStatus);

    control<QToolButton>(w.get(), "cmdRefresh")->click();
    g_sSelectedBooks = QStringLiteral("2 5");
    w->ApplySelection();
    QCOMPARE(w->panelText(QStringLiteral("kBooks")), QStringLiteral("Выбрано: 2"));
    QVERIFY2(books->accessibleName().contains(QStringLiteral("Выбрано: 2")),
             qPrintable(books->accessibleName()));
    QVERIFY2(status->accessibleName().contains(w->panelText(QStringLiteral("kStatus"))),
             qPrintable(status->accessibleName()));
    g_sSelectedBooks.clear();
    w->ApplySelection();
    QCOMPARE(books->accessibleName(), emptyBooks);
}

void tst_Accessible::help_readWithoutSeparatorLines()
{
    auto w = openMainWindow();
    auto *help = control<QLabel>(w.get(), "Label5");
    QAccessibleInterface *said = QAccessible::queryAccessibleInterface(help);
    const QString name = said->text(QAccessible::Name);
    QVERIFY2(!name.contains(QStringLiteral("--")), qPrintable(name));
    // Every other line is read, in its order.
    qsizetype from = 0;
    for (const QString &line : frmMain::HelpText().split(QStringLiteral("\r\n"))) {
        if (line.startsWith(QLatin1Char('-')))
            continue;
        const qsizetype at = name.indexOf(line.trimmed(), from);
        QVERIFY2(at >= 0, qPrintable(line));
        from = at + line.trimmed().size();
    }
    // What is shown is still the help as it stands.
    QVERIFY(help->text().contains(QString(128, QLatin1Char('-'))));
}

QTEST_MAIN(tst_Accessible)
#include "tst_accessible.moc"
