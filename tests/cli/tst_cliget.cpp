#include "bookserver.h"
#include "catalogfixture.h"
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <memory>

namespace {

QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

const QByteArray kText = "Мой дядя самых честных правил\r\n";
const QString kName = QString::fromUtf8("Пушкин Александр - Евгений Онегин.[3].txt");

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

// doradozuduzo-cli get, the real binary against the local book server.
class TestCliGet : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void get_storesTheBookAndPrintsItsPath();
    void get_bookOnDisk_isNotFetchedAgain();
    void get_failures_data();
    void get_failures();

private:
    Run get(const QStringList &args);
    QStringList bookRequests();

    std::unique_ptr<BookServer> m_server;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_catalog;
    QString m_books;
};

void TestCliGet::initTestCase()
{
    TestBook b;
    b.id = 3;
    b.author = str("Пушкин Александр");
    b.title = str("Евгений Онегин");
    b.text = kText;
    m_server = std::make_unique<BookServer>(QList<TestBook>{b});
    QVERIFY2(m_server->isRunning(), qPrintable(m_server->errorString()));
}

void TestCliGet::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_catalog = m_dir->filePath(QStringLiteral("catalog.mdb"));
    m_books = m_dir->filePath(QStringLiteral("my books"));
    QVERIFY(makeCatalog(m_catalog, {{3, str("Пушкин Александр"), str("Евгений Онегин"), QVariant(), 0, 1, 1}}));
    QVERIFY(m_server->clearFaults());
    QVERIFY(m_server->clearLog());
}

Run TestCliGet::get(const QStringList &args)
{
    QProcess p;
    // The install ID goes to a settings folder of the test's own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir->filePath(QStringLiteral("config")));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(DZ_CLI),
            QStringList{QStringLiteral("get")} + args
                    + QStringList{"--home", m_server->baseUrl(), "--catalog", m_catalog, "--books", m_books});
    Run r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.exitCode = p.exitCode();
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QStringList TestCliGet::bookRequests()
{
    return m_server->requestLog().filter(QRegularExpression(QStringLiteral("^GET /book\\.rar")));
}

void TestCliGet::get_storesTheBookAndPrintsItsPath()
{
    // The books folder does not exist yet: the download makes it.
    const Run r = get({QStringLiteral("3")});
    QCOMPARE(r.exitCode, 0);
    const QString path = m_books + QLatin1Char('/') + kName;
    QCOMPARE(r.out, path + QLatin1Char('\n'));
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), kText);
    QCOMPARE(QDir(m_books).entryList(QDir::Files), QStringList{kName});
}

void TestCliGet::get_bookOnDisk_isNotFetchedAgain()
{
    QVERIFY(QDir().mkpath(m_books));
    QFile f(m_books + QStringLiteral("/mine.[3].txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const Run r = get({QStringLiteral("3")});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out, m_books + QStringLiteral("/mine.[3].txt\n"));
    QCOMPARE(m_server->requestLog(), QStringList());
}

void TestCliGet::get_failures_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("faultKind");
    QTest::addColumn<QString>("faultValue");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("lastLine");   // the last line of stderr: the error
    QTest::addColumn<int>("attempts");       // book requests under names of their own

    QTest::newRow("status 500: six attempts, then the status text")
            << "3" << "status" << "500 Internal Server Error" << 1 << str("Произошла ошибка: Internal Server Error")
            << 6;
    QTest::newRow("no archive: six extractions, then the error")
            << "3" << "notarchive" << QString() << 1 << str("Произошла ошибка!") << 6;
    QTest::newRow("entry under another name: the rename's reason")
            << "3" << "wrongname" << "other.txt" << 1 << QString() << 1;
    QTest::newRow("book not in the catalog") << "77" << QString() << QString() << 1
                                             << str("Книга не найдена в каталоге") << 0;
    QTest::newRow("not an ID") << "3x" << QString() << QString() << 2 << str("not a book ID: 3x") << 0;
    QTest::newRow("zero is no ID") << "0" << QString() << QString() << 2 << str("not a book ID: 0") << 0;
}

void TestCliGet::get_failures()
{
    QFETCH(QString, id);
    QFETCH(QString, faultKind);
    QFETCH(QString, faultValue);
    QFETCH(int, exitCode);
    QFETCH(QString, lastLine);
    QFETCH(int, attempts);
    if (!faultKind.isEmpty())
        QVERIFY(m_server->setFault(QStringLiteral("book"), faultKind, -1, faultValue));

    const Run r = get({id});
    QCOMPARE(r.exitCode, exitCode);
    QCOMPARE(r.out, QString());
    const QStringList lines = r.err.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(!lines.isEmpty());
    if (!lastLine.isEmpty())
        QCOMPARE(lines.constLast(), lastLine);
    else
        QVERIFY2(r.err.contains(str("Ошибка при попытке переименовать файл")), qPrintable(r.err));
    // Nobody was asked: no question reached the output.
    QVERIFY2(!r.err.contains(str("еще раз?")), qPrintable(r.err));

    QStringList names;
    for (const QString &line : bookRequests())
        names << QUrlQuery(QUrl(line.mid(4)).query()).queryItemValue(QStringLiteral("name"));
    names.removeDuplicates();
    QCOMPARE(names.size(), attempts);
    if (attempts == 6) {
        QStringList counts;
        for (int n = 5; n >= 0; --n)
            counts << str("Загрузка книги...  (%1)").arg(n);
        QCOMPARE(lines.filter(str("Загрузка книги")), counts);
    }
    // Nothing of ours stays behind; an entry under a name of the server's own does.
    const QStringList left = QDir(m_books).entryList(QDir::Files);
    QCOMPARE(left, faultKind == QLatin1String("wrongname") ? QStringList{QStringLiteral("other.txt")} : QStringList());
}

QTEST_GUILESS_MAIN(TestCliGet)
#include "tst_cliget.moc"
