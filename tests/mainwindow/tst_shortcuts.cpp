// The main window's keys beyond the list's own: Ctrl+F, F5 and Ctrl+Q.
#include "catalogfixture.h"
#include "mainwindow/frmMain.h"
#include "msgboxresponder.h"
#include "platform/settings.h"
#include "session/homeaddress.h"
#include "session/offline.h"
#include "testenv.h"
#include "windowprobe.h"
#include <QLineEdit>
#include <QSignalSpy>
#include <QToolButton>
#include <QTreeView>
#include <QtTest>
#include <memory>

class tst_Shortcuts : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void ctrlF_toTheAuthorBox_data();
    void ctrlF_toTheAuthorBox();
    void f5_pressesTheSyncButtonWhileEnabled_data();
    void f5_pressesTheSyncButtonWhileEnabled();
    void ctrlQ_closesAsTheCloseBoxDoes();

private:
    std::unique_ptr<frmMain> openWindow();
    std::unique_ptr<TestEnv> m_env;
};

void tst_Shortcuts::init()
{
    m_env = std::make_unique<TestEnv>();
    modTools::SetHomeAddress(QStringLiteral("http://127.0.0.1:9/"));
    QString error;
    QVERIFY2(makeCatalog(m_env->catalogPath(),
                         {{2, QStringLiteral("Пушкин Александр"), QStringLiteral("Капитанская дочка"),
                           QVariant(), 0, 1000000000, 300}},
                         &error),
             qPrintable(error));
}

void tst_Shortcuts::cleanup()
{
    m_env.reset();
    g_bOffline = false;
    modTools::SetHomeAddress(QString());
}

std::unique_ptr<frmMain> tst_Shortcuts::openWindow()
{
    auto w = openMainWindow();
    if (!QTest::qWaitForWindowActive(w.get()))
        qWarning("window not active");
    return w;
}

void tst_Shortcuts::ctrlF_toTheAuthorBox_data()
{
    QTest::addColumn<QString>("from");
    QTest::newRow("from the list") << "lstBooks";
    QTest::newRow("from the series box") << "txtS";
    QTest::newRow("from a button") << "cmdClear";
}

void tst_Shortcuts::ctrlF_toTheAuthorBox()
{
    QFETCH(QString, from);
    auto w = openWindow();
    auto *author = control<QLineEdit>(w.get(), "txtA");
    author->setText(QStringLiteral("Пушкин*"));
    control<QToolButton>(w.get(), "cmdRefresh")->click();
    auto *start = control<QWidget>(w.get(), qPrintable(from));
    start->setFocusPolicy(Qt::StrongFocus);
    start->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), start);

    QTest::keyClick(start, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(QApplication::focusWidget(), author);
    // The pattern is selected: typing replaces it.
    QCOMPARE(author->selectedText(), QStringLiteral("Пушкин*"));
    QTest::keyClicks(author, QStringLiteral("Tolst*"));
    QCOMPARE(author->text(), QStringLiteral("Tolst*"));
}

void tst_Shortcuts::f5_pressesTheSyncButtonWhileEnabled_data()
{
    QTest::addColumn<bool>("enabled");
    QTest::newRow("enabled: the button's own command") << true;
    QTest::newRow("disabled: nothing") << false;
}

void tst_Shortcuts::f5_pressesTheSyncButtonWhileEnabled()
{
    QFETCH(bool, enabled);
    auto w = openWindow();
    auto *sync = control<QToolButton>(w.get(), "cmdSync");
    sync->setEnabled(enabled);
    QSignalSpy clicks(sync, &QToolButton::clicked);
    // Off-line the button checks the server again, which cannot be reached here.
    g_bOffline = true;
    MsgBoxResponder boxes;
    if (enabled)
        boxes.expect(QStringLiteral("Ошибка соединения."), MsgOk);
    QTest::keyClick(w.get(), Qt::Key_F5);
    QCOMPARE(clicks.count(), enabled ? 1 : 0);
    QVERIFY(boxes.verifyAllShown());
}

void tst_Shortcuts::ctrlQ_closesAsTheCloseBoxDoes()
{
    auto w = openWindow();
    control<QLineEdit>(w.get(), "txtT")->setText(QStringLiteral("Бесы"));
    QTest::keyClick(control<QLineEdit>(w.get(), "txtA"), Qt::Key_Q, Qt::ControlModifier);
    QVERIFY(!w->isVisible());
    // The close's own work was done: the filter is kept for the next start.
    QCOMPARE(GetSetting(QStringLiteral("Filter"), QStringLiteral("T")), QStringLiteral("Бесы"));
}

QTEST_MAIN(tst_Shortcuts)
#include "tst_shortcuts.moc"
