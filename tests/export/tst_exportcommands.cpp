// The main window's ways to the export list, and what it does once that window has closed.
#include "bookfiles/bookfiles.h"
#include "catalogfixture.h"
#include "export/frmBooks.h"
#include "mainwindow/booklistmodel.h"
#include "mainwindow/frmMain.h"
#include "msgboxresponder.h"
#include "session/homeaddress.h"
#include "session/offline.h"
#include "session/selectionlist.h"
#include "standinconverter.h"
#include "testenv.h"
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QTreeWidget>
#include <functional>
#include <memory>

namespace {

// Checks that the toolbar command and the count panel both open the export list as a modal window
// over the main window, and that the main window takes over the changed selection afterwards. A
// typical test sets g_sSelectedBooks, opens the main window on a small catalog and creates an
// ExportWindowWatch before it triggers the command. The command returns only once the list has
// closed, so the watch does the clicking from its timer in the meantime. The test then compares
// the shared selection, the ticks and the panel text.
QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

const QVector<FixtureBook> &catalogBooks()
{
    // The order matters: the test with two builds fetches books 2 and 5 from positions 0 and 1.
    static const QVector<FixtureBook> all{
            {2, str("Пушкин Александр"), str("Капитанская дочка"), QVariant(), 0, 1000000000, 300},
            {5, str("Достоевский Фёдор"), str("Бесы"), str("Романы"), 3, 1100000000, 9},
            {7, str("Толстой Лев"), str("Война и мир"), str("Романы"), 12, 1200000000, 10},
            {12, QVariant(), str("Слово о полку Игореве"), QVariant(), 0, 1300000000, 100},
    };
    return all;
}

// Acts on every export window that comes up while it lives, once it has filled, and records
// how each one was shown.
class ExportWindowWatch {
public:
    // Copied when the window is found, because the list is closed by the time a test reads it. The
    // owner pointer is only compared.
    struct Seen {
        QWidget *owner = nullptr;
        bool modal = false;
        int rows = 0;
    };

    explicit ExportWindowWatch(std::function<void(frmBooks &)> act) : m_act(std::move(act))
    {
        QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] { poll(); });
        // The modal list runs its own event loop, in which this timer keeps firing while the code
        // that opened the list is blocked.
        m_timer.start(10);
    }

    const QList<Seen> &seen() const { return m_seen; }

private:
    void poll()
    {
        // A window that is hidden or still empty is left for a later tick, so the action meets a
        // filled list. A list that stays empty is not acted on at all.
        auto *w = qobject_cast<frmBooks *>(QApplication::activeModalWidget());
        if (!w || w == m_current || !w->isVisible() || w->lstBooks->topLevelItemCount() == 0)
            return;
        // Noted before the action runs: a click in it may run the event loop again, and the next
        // tick must not count the same window twice.
        m_current = w;
        m_seen << Seen{w->parentWidget(), w->isModal(), w->lstBooks->topLevelItemCount()};
        m_act(*w);
    }

    std::function<void(frmBooks &)> m_act;
    QTimer m_timer;
    // Becomes null when the window is destroyed, so a later window at the same address still
    // counts as new.
    QPointer<frmBooks> m_current;
    QList<Seen> m_seen;
};

void selectRowOf(frmBooks &w, qint32 id)
{
    for (int i = 0; i < w.lstBooks->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = w.lstBooks->topLevelItem(i);
        if (frmBooks::rowTag(row) == id) {
            const QRect r = w.lstBooks->visualItemRect(row);
            // visualItemRect gives viewport coordinates, so the click must go to the viewport and
            // not to the tree itself.
            QTest::mouseClick(w.lstBooks->viewport(), Qt::LeftButton, {}, r.center());
            return;
        }
    }
}

} // namespace

class TestExportCommands : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TestEnv> m_env;

    std::unique_ptr<frmMain> openMain()
    {
        auto w = std::make_unique<frmMain>();
        w->setTag(QStringLiteral("*")); // no version check here
        w->show();
        if (!QTest::qWaitForWindowExposed(w.get()))
            qWarning("main window not exposed");
        w->findChild<QToolButton *>(QStringLiteral("cmdRefresh"))->click();
        return w;
    }

    // Also false when the book has no row, so a negative result alone does not prove that the row
    // is there and unticked.
    static bool isTicked(frmMain &w, qint32 id)
    {
        QAbstractItemModel *m = w.findChild<QTreeView *>(QStringLiteral("lstBooks"))->model();
        for (int r = 0; r < m->rowCount(); ++r)
            if (m->index(r, 0).data(BookListModel::TagRole).toInt() == id)
                return m->index(r, 0).data(Qt::CheckStateRole).toInt() == Qt::Checked;
        return false;
    }

private slots:
    void init()
    {
        m_env = std::make_unique<TestEnv>();
        QString error;
        QVERIFY2(makeCatalog(m_env->catalogPath(), catalogBooks(), &error), qPrintable(error));
        modTools::SetHomeAddress(QStringLiteral("http://127.0.0.1:9/"));
        // Global and not put back by cleanup, so each test relies on this line.
        g_bOffline = true;
        g_sSelectedBooks.clear();
    }

    void cleanup()
    {
        m_env.reset();
        g_sSelectedBooks.clear();
    }

    void command_showsExportListModally_thenAppliesSelection_data()
    {
        QTest::addColumn<bool>("viaPanel");
        QTest::newRow("cmdBooks") << false;
        QTest::newRow("double-click on kBooks") << true;
    }

    void command_showsExportListModally_thenAppliesSelection()
    {
        QFETCH(bool, viaPanel);
        auto w = openMain();
        g_sSelectedBooks = QStringLiteral("2 5 7");
        // The selection was written straight to the global, so the window has to be told before
        // its panel can show the count.
        w->ApplySelection();
        QCOMPARE(w->panelText(QStringLiteral("kBooks")), str("Выбрано: 3"));

        ExportWindowWatch watch([](frmBooks &list) {
            selectRowOf(list, 5);
            list.cmdRemove->click();
            list.cmdClose->click();
        });
        if (viaPanel) {
            auto *panel = w->findChild<QLabel *>(QStringLiteral("kBooks"));
            QTest::mouseDClick(panel, Qt::LeftButton);
        } else {
            w->findChild<QToolButton *>(QStringLiteral("cmdBooks"))->click();
        }

        // The click has returned, so the list has already been closed. One entry means that the
        // command opened it once.
        QCOMPARE(watch.seen().size(), 1);
        QCOMPARE(watch.seen().first().owner, w.get());
        QVERIFY(watch.seen().first().modal);
        QCOMPARE(watch.seen().first().rows, 3);
        QCOMPARE(g_sSelectedBooks, QStringLiteral("2 7"));
        QVERIFY(!isTicked(*w, 5));
        QVERIFY(isTicked(*w, 2));
        QVERIFY(isTicked(*w, 7));
        QCOMPARE(w->panelText(QStringLiteral("kBooks")), str("Выбрано: 2"));
    }

    void removingEveryBook_disablesCommandAndEmptiesPanel()
    {
        auto w = openMain();
        g_sSelectedBooks = QStringLiteral("12");
        w->ApplySelection();
        ExportWindowWatch watch([](frmBooks &list) {
            // No row needs a click first: the list selects its first row when it fills, and book
            // 12 is the only one.
            list.cmdRemove->click();
            list.cmdClose->click();
        });
        w->cmdBooks_Click();
        QCOMPARE(watch.seen().size(), 1);
        // With nothing chosen the panel goes blank instead of showing a count of 0.
        QCOMPARE(w->panelText(QStringLiteral("kBooks")), QString());
        QVERIFY(!w->findChild<QToolButton *>(QStringLiteral("cmdBooks"))->isEnabled());
        QVERIFY(!isTicked(*w, 12));
    }

    void panelDoubleClick_otherPanelOrEmpty_doesNothing_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::newRow("status panel") << QStringLiteral("kStatus") << str("Отображено: 4");
        // One book is chosen in the test, yet an empty panel text must still open nothing.
        QTest::newRow("count panel while empty") << QStringLiteral("kBooks") << QString();
        // The text is that of a filled count panel, so only the letter case of the key can stop
        // the command.
        QTest::newRow("key in another case") << QStringLiteral("kbooks") << str("Выбрано: 1");
    }

    void panelDoubleClick_otherPanelOrEmpty_doesNothing()
    {
        QFETCH(QString, key);
        QFETCH(QString, text);
        auto w = openMain();
        g_sSelectedBooks = QStringLiteral("2");
        // Closes a list that opens by mistake, so the test fails on the count instead of hanging
        // in the modal loop.
        ExportWindowWatch watch([](frmBooks &list) { list.cmdClose->click(); });
        w->objStatus_PanelDblClick(key, text);
        // Leaves the 10 ms timer several ticks to notice a window.
        QTest::qWait(50);
        QCOMPARE(watch.seen().size(), 0);
    }

    void twoBuilds_leaveTwoListFiles_goneAfterMainWindowCloses()
    {
        StandInConverter converter(m_env->dir());
        QVERIFY(converter.install());
        QDir().mkpath(m_env->booksDir());
        for (qint32 id : {2, 5}) {
            const FixtureBook &b = catalogBooks().at(id == 2 ? 0 : 1);
            QFile f(m_env->booksDir() + QLatin1Char('/')
                    + modTools::BookFileName(id, b.a.toString(), b.t.toString()));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // Taken before the builds, so it holds just the two book files made above.
        const QStringList bookFiles = QDir(m_env->booksDir()).entryList(QDir::Files);

        auto w = openMain();
        g_sSelectedBooks = QStringLiteral("2 5");
        w->ApplySelection();
        QStringList listFiles;
        for (int build = 0; build < 2; ++build) {
            // A new watch for each build starts its count at zero. Nothing clicks Close here:
            // creating the archive also ends the modal window.
            ExportWindowWatch watch([](frmBooks &list) { list.cmdCreate->click(); });
            w->cmdBooks_Click();
            QCOMPARE(watch.seen().size(), 1);
            const StandInConverter::Run run = converter.waitForRun();
            QVERIFY(run.happened);
            listFiles << run.arguments.value(0);
        }
        // The second build must neither reuse nor delete the first list file, so both are checked
        // after the second run.
        QVERIFY(listFiles.at(0) != listFiles.at(1));
        QVERIFY(QFile::exists(listFiles.at(0)));
        QVERIFY(QFile::exists(listFiles.at(1)));
        QCOMPARE(g_sSelectedBooks, QStringLiteral("2 5"));

        // The window object still exists after this call, so the list files must go on closing and
        // not only on destruction.
        w->close();
        QVERIFY(!QFile::exists(listFiles.at(0)));
        QVERIFY(!QFile::exists(listFiles.at(1)));
        QVERIFY(QFile::exists(m_env->booksDir() + QStringLiteral("/readme.txt")));
        for (const QString &name : bookFiles)
            QVERIFY2(QFile::exists(m_env->booksDir() + QLatin1Char('/') + name), qPrintable(name));
    }
};

QTEST_MAIN(TestExportCommands)
#include "tst_exportcommands.moc"
