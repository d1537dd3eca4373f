#include "catalogfixture.h"
#include "mainwindow/frmMain.h"
#include "platform/execmodal.h"
#include "platform/singleinstance.h"
#include "programrun.h"
#include "session/homeaddress.h"
#include "testenv.h"
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalSocket>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace {

constexpr int WaitMs = 60000;

// True once the copy holding the folder answers a start's request, within WaitMs.
bool holderAnswers(const QString &dataFolder)
{
    const QString name = platform::SingleInstance::serverName(dataFolder);
    const QDeadlineTimer deadline(WaitMs);
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(name);
        if (socket.waitForConnected(1000)) {
            socket.write(platform::SingleInstance::request());
            while (!socket.canReadLine() && socket.waitForReadyRead(1000)) {}
            if (socket.canReadLine())
                return socket.readLine() == platform::SingleInstance::answer();
        }
        QTest::qWait(50);
    }
    return false;
}

} // namespace

// The real program, two and three copies at once: each its own process, offscreen.
class tst_OneInstance : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void secondStart_bringsTheFirstUpAndEnds();
    void otherDataFolder_runsBeside();
    void crashedCopy_neverBlocksTheNext();
    void commandLineTool_unaffected();
    void request_bringsTheWindowToTheFront();

private:
    QProcess *start(const QString &dataFolder);
    QString folder(const char *name) const { return m_dir->filePath(QString::fromLatin1(name)); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QList<QProcess *> m_running;
};

void tst_OneInstance::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    for (const char *name : {"one", "two", "config"})
        QVERIFY(QDir().mkpath(folder(name)));
}

void tst_OneInstance::cleanup()
{
    for (QProcess *p : std::as_const(m_running)) {
        if (p->state() != QProcess::NotRunning) {
            p->kill();
            p->waitForFinished(WaitMs);
        }
        delete p;
    }
    m_running.clear();
    // Killed copies leave their socket and lock in the user's runtime folder.
    for (const char *name : {"one", "two"}) {
        const QString socket = platform::SingleInstance::serverName(folder(name));
        QFile::remove(socket);
        QFile::remove(socket + QStringLiteral(".lock"));
    }
    m_dir.reset();
}

QProcess *tst_OneInstance::start(const QString &dataFolder)
{
    auto *p = new QProcess;
    m_running << p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder("config"));
    p->setProcessEnvironment(env);
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p->start(QStringLiteral(DZ_PROGRAM),
             {QStringLiteral("--data"), dataFolder, QStringLiteral("--home"),
              QStringLiteral("http://127.0.0.1:9/")});
    if (!p->waitForStarted(WaitMs))
        qWarning("program did not start");
    return p;
}

void tst_OneInstance::secondStart_bringsTheFirstUpAndEnds()
{
    QProcess *first = start(folder("one"));
    QVERIFY(holderAnswers(folder("one")));
    QProcess *second = start(folder("one"));
    QVERIFY(second->waitForFinished(WaitMs));
    QCOMPARE(second->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->exitCode(), 0);
    QCOMPARE(first->state(), QProcess::Running);
    QVERIFY(holderAnswers(folder("one")));
}

void tst_OneInstance::otherDataFolder_runsBeside()
{
    QProcess *first = start(folder("one"));
    QVERIFY(holderAnswers(folder("one")));
    QProcess *other = start(folder("two"));
    // The other copy holds its own folder: it answers there and keeps running.
    QVERIFY(holderAnswers(folder("two")));
    QCOMPARE(other->state(), QProcess::Running);
    QCOMPARE(first->state(), QProcess::Running);
}

void tst_OneInstance::crashedCopy_neverBlocksTheNext()
{
    QProcess *crashed = start(folder("one"));
    QVERIFY(holderAnswers(folder("one")));
    crashed->kill(); // no chance to remove its lock or its socket
    QVERIFY(crashed->waitForFinished(WaitMs));
    QVERIFY(QFile::exists(platform::SingleInstance::serverName(folder("one")) + QStringLiteral(".lock")));

    QProcess *next = start(folder("one"));
    QVERIFY(holderAnswers(folder("one")));
    QCOMPARE(next->state(), QProcess::Running);
}

void tst_OneInstance::commandLineTool_unaffected()
{
    start(folder("one"));
    QVERIFY(holderAnswers(folder("one")));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), folder("config"));
    const ProgramRun run = runProgram(QStringLiteral(DZ_CLI),
                                      {QStringLiteral("search"), QStringLiteral("--data"), folder("one"),
                                       QStringLiteral("--author"), QStringLiteral("*")},
                                      env);
    QVERIFY2(run.exitCode == 0, qPrintable(run.errText()));
}

// In this process: the holder's window comes up from the task bar and is the active one.
void tst_OneInstance::request_bringsTheWindowToTheFront()
{
    TestEnv env;
    modTools::SetHomeAddress(QStringLiteral("http://127.0.0.1:9/"));
    QString error;
    QVERIFY2(makeCatalog(env.catalogPath(), {}, &error), qPrintable(error));
    platform::SingleInstance instance(env.dir());
    QCOMPARE(instance.claim(), platform::SingleInstance::First);
    frmMain w;
    w.setTag(QStringLiteral("*"));
    connect(&instance, &platform::SingleInstance::activationRequested, &w,
            [&w] { platform::bringToFront(&w); });
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.showMinimized();
    QTRY_VERIFY(w.isMinimized());

    // The holder answers from this event loop: the request must not block it.
    QLocalSocket socket;
    socket.connectToServer(platform::SingleInstance::serverName(env.dir()));
    socket.write(platform::SingleInstance::request());
    QTRY_VERIFY_WITH_TIMEOUT(socket.canReadLine(), WaitMs);
    QCOMPARE(socket.readLine(), platform::SingleInstance::answer());
    QVERIFY(!w.isMinimized());
    QTRY_VERIFY(w.isActiveWindow());
    modTools::SetHomeAddress(QString());
}

QTEST_MAIN(tst_OneInstance)
#include "tst_oneinstance.moc"
