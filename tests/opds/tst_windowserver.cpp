// The window's catalog server: the option "Раздавать книги по сети (OPDS)" of the settings
// window, on its port and address, running while the option is on, the address shown.
#include "catalogfixture.h"
#include "opds/windowserver.h"
#include "platform/settings.h"
#include "settings/frmSettings.h"
#include "testenv.h"
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTcpServer>
#include <QtTest>
#include <future>
#include <httplib.h>

namespace {

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The status of GET path, asked from another thread while this one runs its events.
int statusOf(quint16 port, const char *path)
{
    auto result = std::async(std::launch::async, [port, path] {
        httplib::Client client("127.0.0.1", port);
        const auto res = client.Get(path);
        return res ? res->status : -1;
    });
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents();
    return result.get();
}

} // namespace

class TestWindowServer : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void option_startsAndStopsTheServer();
    void settingsWindow_showsTheAddressAndTurnsItOff();

private:
    std::unique_ptr<TestEnv> m_env;
};

void TestWindowServer::init()
{
    m_env = std::make_unique<TestEnv>();
    QVERIFY(makeCatalog(m_env->catalogPath(),
                        {FixtureBook{1, QStringLiteral("A"), QStringLiteral("T"), {}, 0, 1, 1}}));
}

void TestWindowServer::cleanup()
{
    opds::StopWindowServer();
    m_env.reset();
}

void TestWindowServer::option_startsAndStopsTheServer()
{
    const quint16 port = freePort();
    SaveSetting(QStringLiteral("Misc"), QStringLiteral("OpdsPort"), QString::number(port));
    // Off by default: nothing listens.
    opds::ApplyWindowServer();
    QCOMPARE(statusOf(port, "/opds"), -1);
    QVERIFY(opds::WindowServerNote().isEmpty());
    SaveSetting(QStringLiteral("Misc"), QStringLiteral("OpdsServer"), QStringLiteral("1"));
    opds::ApplyWindowServer();
    QCOMPARE(statusOf(port, "/opds"), 200);
    QVERIFY2(opds::WindowServerNote().contains(QStringLiteral("http://127.0.0.1:%1/opds").arg(port)),
             qPrintable(opds::WindowServerNote()));
    // A port another program holds: the reason is shown instead.
    QTcpServer holder;
    QVERIFY(holder.listen(QHostAddress::LocalHost, 0));
    SaveSetting(QStringLiteral("Misc"), QStringLiteral("OpdsPort"), QString::number(holder.serverPort()));
    opds::ApplyWindowServer();
    QVERIFY2(opds::WindowServerNote().contains(QString::fromUtf8("Не удалось открыть адрес")),
             qPrintable(opds::WindowServerNote()));
    QCOMPARE(statusOf(port, "/opds"), -1);
    opds::StopWindowServer();
}

void TestWindowServer::settingsWindow_showsTheAddressAndTurnsItOff()
{
    const quint16 port = freePort();
    SaveSetting(QStringLiteral("Misc"), QStringLiteral("OpdsPort"), QString::number(port));
    SaveSetting(QStringLiteral("Misc"), QStringLiteral("OpdsServer"), QStringLiteral("1"));
    opds::ApplyWindowServer();
    QCOMPARE(statusOf(port, "/opds"), 200);
    {
        frmSettings window(nullptr);
        auto *check = window.findChild<QCheckBox *>(QStringLiteral("OpdsServer"));
        QVERIFY(check);
        QCOMPARE(check->text(), QString::fromUtf8("Раздавать книги по сети (OPDS)"));
        QVERIFY(check->isChecked());
        QCOMPARE(window.findChild<QSpinBox *>(QStringLiteral("OpdsPort"))->value(), int(port));
        QCOMPARE(window.findChild<QLineEdit *>(QStringLiteral("OpdsAddress"))->text(),
                 QStringLiteral("127.0.0.1"));
        auto *note = window.findChild<QLabel *>(QStringLiteral("OpdsServerNote"));
        QVERIFY(note);
        QVERIFY(note->text().contains(QStringLiteral("http://127.0.0.1:%1/opds").arg(port)));
        // Another port, then off.
        const quint16 other = freePort();
        window.findChild<QSpinBox *>(QStringLiteral("OpdsPort"))->setValue(other);
        window.accept();
        QCOMPARE(statusOf(other, "/opds"), 200);
        QCOMPARE(statusOf(port, "/opds"), -1);
    }
    frmSettings window(nullptr);
    window.findChild<QCheckBox *>(QStringLiteral("OpdsServer"))->setChecked(false);
    window.accept();
    QCOMPARE(GetSetting(QStringLiteral("Misc"), QStringLiteral("OpdsServer")), QStringLiteral("0"));
    QVERIFY(opds::WindowServerNote().isEmpty());
}

QTEST_MAIN(TestWindowServer)
#include "tst_windowserver.moc"
