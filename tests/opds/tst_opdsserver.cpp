#include "bookserver.h"
#include "catalog/catalog.h"
#include "catalog/catalogchanges.h"
#include "catalogfixture.h"
#include "opds/namespaces.h"
#include "opds/opdsserver.h"
#include "opds/password.h"
#include "platform/settings.h"
#include "programrun.h"
#include "searchstore/searchbooks.h"
#include "session/homeaddress.h"
#include "session/serverconfig.h"
#include "testenv.h"
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <arpa/inet.h>
#include <future>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

struct Got {
    int status = -1;
    QByteArray body;
    std::string type;
    httplib::Headers headers;
};

// A request on another thread while this one runs its event loop: the server downloads books
// on this thread.
template<typename F>
auto whileLooping(F f) -> decltype(f())
{
    auto result = std::async(std::launch::async, std::move(f));
    while (result.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return result.get();
}

Got fetchNow(quint16 port, const std::string &path, const httplib::Headers &headers = {})
{
    httplib::Client client("127.0.0.1", port);
    client.set_read_timeout(120, 0);
    Got got;
    if (auto res = client.Get(path, headers)) {
        got.status = res->status;
        got.body = QByteArray::fromStdString(res->body);
        got.type = res->get_header_value("Content-Type");
        got.headers = res->headers;
    }
    return got;
}

Got fetch(quint16 port, const QByteArray &path, const httplib::Headers &headers = {})
{
    return whileLooping([=] { return fetchNow(port, path.toStdString(), headers); });
}

// Sends the bytes as they are, in pieces with a pause between them, and returns what came back
// until the server closed the connection (or 60 s passed).
QByteArray rawExchange(quint16 port, const QList<QByteArray> &pieces, int pauseMs = 0,
                       bool *closedEarly = nullptr)
{
    return whileLooping([=] {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QByteArray answer;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return answer;
        }
        timeval tv{60, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        bool sentAll = true;
        for (const QByteArray &piece : pieces) {
            if (::send(fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL) != piece.size()) {
                sentAll = false;
                break;
            }
            if (pauseMs)
                std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        }
        if (closedEarly)
            *closedEarly = !sentAll;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            answer.append(buf, n);
        }
        ::close(fd);
        return answer;
    });
}

int statusOf(const QByteArray &answer)
{
    const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^HTTP/1\\.[01] (\\d{3})")).match(QString::fromLatin1(answer));
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

QString saved(const QByteArray &bytes, const QString &name)
{
    static QTemporaryDir dir;
    const QString path = dir.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(bytes);
    return path;
}

// xmllint's verdict against the OPDS 1.2 schema: empty when the feed is valid.
QString schemaFaults(const QByteArray &feed)
{
    const QString path = saved(feed, QStringLiteral("feed.xml"));
    const ProgramRun run = runProgram(
            QStringLiteral("xmllint"),
            {QStringLiteral("--noout"), QStringLiteral("--relaxng"), QStringLiteral(DZ_OPDS_SCHEMA), path});
    return run.exitCode == 0 ? QString() : run.errText() + QString::fromUtf8(feed.left(3000));
}

// What feedparser read of the feed.
QJsonObject atomReading(const QByteArray &feed)
{
    const QString path = saved(feed, QStringLiteral("atom.xml"));
    const ProgramRun run = runProgram(QStringLiteral(DZ_PYTHON), {QStringLiteral(DZ_ATOMCHECK), path});
    return QJsonDocument::fromJson(run.out).object();
}

QString epubcheckFaults(const QByteArray &epub)
{
    const QString path = saved(epub, QStringLiteral("book.epub"));
    const ProgramRun run = runProgram(QStringLiteral("java"),
                                      {QStringLiteral("-jar"), QStringLiteral(DZ_EPUBCHECK_JAR), path});
    return run.exitCode == 0 && !run.outText().contains(QLatin1String("WARNING"))
            ? QString()
            : run.outText() + run.errText();
}

// The first link of the feed or of an entry with that rel (and type, when given).
QString linkOf(const QJsonObject &o, const QString &rel, const QString &typePart = QString())
{
    for (const QJsonValue &l : o.value(QLatin1String("links")).toArray()) {
        const QJsonObject link = l.toObject();
        if (link.value(QLatin1String("rel")).toString() == rel
            && link.value(QLatin1String("type")).toString().contains(typePart))
            return link.value(QLatin1String("href")).toString();
    }
    return QString();
}

QJsonObject entryTitled(const QJsonObject &feed, const QString &title)
{
    for (const QJsonValue &e : feed.value(QLatin1String("entries")).toArray()) {
        if (e.toObject().value(QLatin1String("title")).toString() == title)
            return e.toObject();
    }
    return QJsonObject();
}

QList<qint32> entryIds(const QJsonObject &feed)
{
    QList<qint32> ids;
    for (const QJsonValue &e : feed.value(QLatin1String("entries")).toArray()) {
        const QString id = e.toObject().value(QLatin1String("id")).toString();
        if (id.startsWith(QLatin1String("urn:doradozuduzo:book:")))
            ids << id.mid(22).toInt();
    }
    return ids;
}

// The feed at path, checked as every feed must be: 200, OPDS's media type, valid against the
// schema, read by feedparser without complaint, at most 50 entries.
#define CHECKED_FEED(port, path, out)                                                                        \
    do {                                                                                                     \
        const Got got_ = fetch(port, path);                                                                  \
        QVERIFY2(got_.status == 200,                                                                         \
                 qPrintable(QString::fromUtf8(path) + QStringLiteral(": ") + QString::number(got_.status)    \
                            + QString::fromUtf8(got_.body)));                                                \
        QVERIFY2(QByteArray::fromStdString(got_.type).startsWith(                                            \
                         "application/atom+xml;profile=opds-catalog"),                                       \
                 got_.type.c_str());                                                                         \
        const QString faults_ = schemaFaults(got_.body);                                                     \
        QVERIFY2(faults_.isEmpty(), qPrintable(faults_));                                                    \
        out = atomReading(got_.body);                                                                        \
        QCOMPARE(out.value(QLatin1String("bozo")).toInt(), 0);                                               \
        QVERIFY(out.value(QLatin1String("entries")).toArray().size() <= 50);                                 \
    } while (false)

const QByteArray kPushkinText =
        "\xCC\xEE\xE9 \xE4\xFF\xE4\xFF \xF1\xE0\xEC\xFB\xF5 \xF7\xE5\xF1\xF2\xED\xFB\xF5 "
        "\xEF\xF0\xE0\xE2\xE8\xEB,\r\n\xCA\xEE\xE3\xE4\xE0 \xED\xE5 \xE2 \xF8\xF3\xF2\xEA\xF3 "
        "\xE7\xE0\xED\xE5\xEC\xEE\xE3\r\n"; // windows-1251

} // namespace

// The catalog server, real, on loopback: its feeds judged by the OPDS schema and by feedparser,
// its books by epubcheck, its bounds by clients that misbehave.
class TestOpdsServer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void walk_fromTheRootToABookThroughLinksAlone();
    void feeds_validAndRead_data();
    void feeds_validAndRead();
    void newest_pagesHoldEveryBookOnceNewestFirst();
    void authors_manyAreSplitByTheirNextLetters();
    void search_findsAuthorOrTitleAsTheWindowDoes_data();
    void search_findsAuthorOrTitleAsTheWindowDoes();
    void feeds_textsEscaped();
    void feeds_followTheCatalogsChanges();
    void search_takesYoForYeWhenTheOptionSaysSo();
    void acquisition_missingBookIsDownloaded();
    void stop_duringADownload_answersTheWaitingReader();
    void acquisition_unavailableBook_saysWhy_data();
    void acquisition_unavailableBook_saysWhy();
    void safety_pathTricksNeverReachAFile_data();
    void safety_pathTricksNeverReachAFile();
    void safety_malformedRequestsGet400_data();
    void safety_malformedRequestsGet400();
    void safety_slowClientsAreDroppedWhileOthersAreServed();
    void safety_hundredParallelRequests();
    void safety_passwordAskedOffLoopback();
    void serve_commandLinePrintsTheAddressAndServes();

private:
    void startServer(opds::ServerOptions options = {});
    QVector<FixtureBook> library() const;

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<opds::OpdsServer> m_server;
    std::unique_ptr<BookServer> m_books;
    quint16 m_port = 0;
};

QVector<FixtureBook> TestOpdsServer::library() const
{
    QVector<FixtureBook> books;
    books << FixtureBook{3,
                         str("Пушкин Александр"),
                         str("Евгений Онегин"),
                         str("Романы в стихах"),
                         2,
                         1700000000,
                         1234}
          << FixtureBook{4, str("Толстой Лев"), str("Война и мир"), QVariant(), 0, 1700000500, 999}
          << FixtureBook{5, str("пушкин александр"), str("Капитанская дочка"), QVariant(), 0, 1600000000, 5}
          << FixtureBook{6,
                         str("Лермонтов Михаил"),
                         str("Герой нашего времени"),
                         str("Романы в стихах"),
                         1,
                         1650000000,
                         77};
    // One author with 120 books (three pages), and 60 authors beginning with "А" (split by the next letter).
    for (int i = 0; i < 120; ++i)
        books << FixtureBook{1000 + i,
                             str("Иванов Иван"),
                             str("Том ") + QString::number(i + 1),
                             QVariant(),
                             0,
                             1500000000 + i,
                             10};
    for (int i = 0; i < 60; ++i)
        books << FixtureBook{2000 + i,
                             str("А") + QChar(0x0430 + i % 20) + str("втор ") + QString::number(i),
                             str("Книга ") + QString::number(i),
                             QVariant(),
                             0,
                             1400000000,
                             1};
    return books;
}

void TestOpdsServer::initTestCase()
{
    TestBook b;
    b.id = 7;
    b.author = str("Гоголь Николай");
    b.title = str("Нос");
    b.text = QByteArray("\xD0\x9D\xD0\xBE\xD1\x81\r\n"); // UTF-8 "Нос"
    m_books = std::make_unique<BookServer>(QList<TestBook>{b});
    QVERIFY2(m_books->isRunning(), qPrintable(m_books->errorString()));
}

void TestOpdsServer::init()
{
    m_env = std::make_unique<TestEnv>();
    // A download's attempts are polled every 20 ms, not every 200: the same steps, sooner.
    SaveSetting(QStringLiteral("Testing"), QStringLiteral("DownloadPollMs"), QStringLiteral("20"));
    QVector<FixtureBook> books = library();
    books << FixtureBook{7, str("Гоголь Николай"), str("Нос"), QVariant(), 0, 1700000900, 3};
    books << FixtureBook{8, str("Гоголь Николай"), str("Шинель"), QVariant(), 0, 1700000901, 3};
    QString error;
    QVERIFY2(makeCatalog(m_env->catalogPath(), books, &error), qPrintable(error));
    QDir().mkpath(m_env->booksDir());
    QFile f(m_env->booksDir() + str("/Пушкин Александр - Евгений Онегин.[3].txt"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(kPushkinText);
    f.close();
    QVERIFY(m_books->clearFaults());
    modTools::ResetConfigForTesting();
    modTools::SetHomeAddress(m_books->baseUrl());
}

void TestOpdsServer::cleanup()
{
    m_server.reset();
    modTools::ResetConfigForTesting();
    m_env.reset();
}

void TestOpdsServer::startServer(opds::ServerOptions options)
{
    options.port = 0;
    m_server = std::make_unique<opds::OpdsServer>();
    QString error;
    QVERIFY2(m_server->start(options, &error), qPrintable(error));
    m_port = m_server->port();
    QVERIFY(m_port > 0);
}

void TestOpdsServer::walk_fromTheRootToABookThroughLinksAlone()
{
    startServer();
    QCOMPARE(m_server->catalogUrls(), QStringList{QStringLiteral("http://127.0.0.1:%1/opds").arg(m_port)});
    QJsonObject feed;
    CHECKED_FEED(m_port, "/opds", feed);
    const QString authors = linkOf(entryTitled(feed, str("Авторы")), QStringLiteral("subsection"),
                                   QStringLiteral("kind=navigation"));
    QVERIFY(!authors.isEmpty());
    CHECKED_FEED(m_port, authors.toUtf8(), feed);
    const QString letterP = linkOf(entryTitled(feed, str("Авторы: П")), QStringLiteral("subsection"));
    QVERIFY2(!letterP.isEmpty(), qPrintable(QJsonDocument(feed).toJson()));
    CHECKED_FEED(m_port, letterP.toUtf8(), feed);
    // "Пушкин Александр" and "пушкин александр" are one author, letter case apart.
    const QJsonObject pushkin = entryTitled(feed, str("Пушкин Александр"));
    QCOMPARE(pushkin.value(QLatin1String("content")).toString(), str("2 книги"));
    CHECKED_FEED(m_port,
                 linkOf(pushkin, QStringLiteral("subsection"), QStringLiteral("kind=acquisition")).toUtf8(),
                 feed);
    QCOMPARE(entryIds(feed), (QList<qint32>{3, 5}));
    const QJsonObject onegin = entryTitled(feed, str("Евгений Онегин"));
    QCOMPARE(onegin.value(QLatin1String("id")).toString(), QStringLiteral("urn:doradozuduzo:book:3"));
    QCOMPARE(onegin.value(QLatin1String("author")).toString(), str("Пушкин Александр"));
    QVERIFY(onegin.value(QLatin1String("content")).toString().contains(str("Серия: Романы в стихах, № 2")));
    QVERIFY(onegin.value(QLatin1String("content")).toString().contains(str("Размер: 1234")));
    QVERIFY(onegin.value(QLatin1String("content")).toString().endsWith(str("Книга на диске.")));
    QVERIFY(entryTitled(feed, str("Капитанская дочка"))
                    .value(QLatin1String("content"))
                    .toString()
                    .endsWith(str("Книги нет на диске: она будет загружена с сервера библиотеки.")));
    QCOMPARE(onegin.value(QLatin1String("updated")).toString(), QStringLiteral("2023-11-14T22:13:20Z"));

    const Got text = fetch(
            m_port,
            linkOf(onegin, QString::fromLatin1(opds::AcquisitionRel), QStringLiteral("text/plain")).toUtf8());
    QCOMPARE(text.status, 200);
    QCOMPARE(text.body, kPushkinText);
    QCOMPARE(text.type, std::string("text/plain; charset=windows-1251"));
    // The name on the wire (the library's client decodes what it reads).
    const QByteArray wire =
            rawExchange(m_port, {"GET /opds/book/3.txt HTTP/1.1\r\nConnection: close\r\n\r\n"});
    QVERIFY2(wire.contains("\r\nContent-Disposition: attachment; filename=\"book3.txt\"; filename*=UTF-8''"
                           + QUrl::toPercentEncoding(str("Пушкин Александр - Евгений Онегин.[3].txt"))
                           + "\r\n"),
             wire.left(400).constData());
    const Got epub =
            fetch(m_port,
                  linkOf(onegin, QString::fromLatin1(opds::AcquisitionRel), QStringLiteral("epub")).toUtf8());
    QCOMPARE(epub.status, 200);
    QCOMPARE(epub.type, std::string("application/epub+zip"));
    const QString faults = epubcheckFaults(epub.body);
    QVERIFY2(faults.isEmpty(), qPrintable(faults));
    // Kept beside the text, and given again as it is.
    QVERIFY(QFile::exists(m_env->booksDir() + str("/Пушкин Александр - Евгений Онегин.[3].epub")));
    QCOMPARE(fetch(m_port, "/opds/book/3.epub").body, epub.body);
    // The series through the entry's own link.
    CHECKED_FEED(m_port, linkOf(onegin, QStringLiteral("related"), QString()).toUtf8(), feed);
}

void TestOpdsServer::feeds_validAndRead_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<int>("entries");
    QTest::newRow("root") << QByteArray("/opds") << 3;
    QTest::newRow("new") << QByteArray("/opds/new") << 50;
    QTest::newRow("new, last page") << QByteArray("/opds/new?page=3") << 186 - 150;
    QTest::newRow("authors") << QByteArray("/opds/authors") << -1;
    QTest::newRow("series") << QByteArray("/opds/series") << 1;
    QTest::newRow("a series") << QByteArray("/opds/series/6") << 2;
    QTest::newRow("an author, page 2") << QByteArray("/opds/author/1000?page=1") << 50;
    QTest::newRow("search") << QByteArray("/opds/search?q=%D0%BE%D0%BD%D0%B5%D0%B3") << 1;
    QTest::newRow("search, nothing") << QByteArray("/opds/search?q=zzzz") << 0;
    QTest::newRow("search, empty") << QByteArray("/opds/search?q=") << 0;
}

void TestOpdsServer::feeds_validAndRead()
{
    QFETCH(QByteArray, path);
    QFETCH(int, entries);
    startServer();
    QJsonObject feed;
    CHECKED_FEED(m_port, path, feed);
    if (entries >= 0)
        QCOMPARE(feed.value(QLatin1String("entries")).toArray().size(), entries);
    QCOMPARE(linkOf(feed, QStringLiteral("start")), QStringLiteral("/opds"));
    if (path == "/opds")
        QCOMPARE(linkOf(entryTitled(feed, str("Новые книги")), QString::fromLatin1(opds::SortNewRel),
                        QStringLiteral("kind=acquisition")),
                 QStringLiteral("/opds/new"));
    QVERIFY(!linkOf(feed, QStringLiteral("self")).isEmpty());
    QVERIFY(!linkOf(feed, QStringLiteral("search"), QStringLiteral("opensearch")).isEmpty());
    // Every book of an acquisition feed can be had as EPUB and as text.
    for (const QJsonValue &e : feed.value(QLatin1String("entries")).toArray()) {
        const QJsonObject entry = e.toObject();
        if (!entry.value(QLatin1String("id")).toString().startsWith(QLatin1String("urn:doradozuduzo:book:")))
            continue;
        QVERIFY(!linkOf(entry, QString::fromLatin1(opds::AcquisitionRel), QStringLiteral("epub")).isEmpty());
        QVERIFY(!linkOf(entry, QString::fromLatin1(opds::AcquisitionRel), QStringLiteral("text/plain"))
                         .isEmpty());
    }
}

void TestOpdsServer::newest_pagesHoldEveryBookOnceNewestFirst()
{
    startServer();
    QList<qint32> seen;
    QByteArray path = "/opds/new";
    QStringList pages;
    while (!path.isEmpty()) {
        QJsonObject feed;
        CHECKED_FEED(m_port, path, feed);
        seen += entryIds(feed);
        pages << QString::fromUtf8(path);
        if (pages.size() > 1) {
            QCOMPARE(linkOf(feed, QStringLiteral("previous")),
                     pages.at(pages.size() - 2) == QLatin1String("/opds/new") ? QStringLiteral("/opds/new")
                                                                              : pages.at(pages.size() - 2));
        }
        path = linkOf(feed, QStringLiteral("next")).toUtf8();
        QVERIFY(pages.size() < 10);
    }
    QCOMPARE(pages.size(), 4);
    QVector<FixtureBook> books = library();
    books << FixtureBook{7, {}, {}, {}, 0, 1700000900, 0} << FixtureBook{8, {}, {}, {}, 0, 1700000901, 0};
    std::sort(books.begin(), books.end(),
              [](const FixtureBook &x, const FixtureBook &y) { return x.d != y.d ? x.d > y.d : x.n > y.n; });
    QList<qint32> expected;
    for (const FixtureBook &b : books)
        expected << b.n;
    QCOMPARE(seen, expected);
    QCOMPARE(fetch(m_port, "/opds/new?page=4").status, 404);
    QCOMPARE(fetch(m_port, "/opds/new?page=-1").status, 400);
    QCOMPARE(fetch(m_port, "/opds/new?page=x").status, 400);
}

void TestOpdsServer::authors_manyAreSplitByTheirNextLetters()
{
    startServer();
    QJsonObject feed;
    CHECKED_FEED(m_port, "/opds/authors?prefix=%D0%B0", feed); // "а": 60 authors, more than a page
    const QJsonArray entries = feed.value(QLatin1String("entries")).toArray();
    QCOMPARE(entries.size(), 20);
    int total = 0;
    for (const QJsonValue &e : entries) {
        const QJsonObject entry = e.toObject();
        QVERIFY2(entry.value(QLatin1String("title")).toString().startsWith(str("Авторы: А")),
                 qPrintable(entry.value(QLatin1String("title")).toString()));
        total += entry.value(QLatin1String("content")).toString().section(QLatin1Char(' '), 0, 0).toInt();
        QJsonObject next;
        CHECKED_FEED(m_port, linkOf(entry, QStringLiteral("subsection")).toUtf8(), next);
        QCOMPARE(next.value(QLatin1String("entries")).toArray().size(), 3);
    }
    QCOMPARE(total, 60);
}

void TestOpdsServer::search_findsAuthorOrTitleAsTheWindowDoes_data()
{
    QTest::addColumn<QString>("terms");
    QTest::newRow("author, another case") << str("ПУШКИН");
    QTest::newRow("title, inside") << str("нашего");
    QTest::newRow("author or title") << str("ин");
    QTest::newRow("wildcard typed") << str("Том 1*");
    QTest::newRow("spaces around") << str("  гоголь ");
}

void TestOpdsServer::search_findsAuthorOrTitleAsTheWindowDoes()
{
    QFETCH(QString, terms);
    startServer();
    QList<qint32> expected;
    const QString pattern = QLatin1Char('*') + terms.trimmed() + QLatin1Char('*');
    for (const auto &rows :
         {modTools::SearchBooks(pattern, {}, {}, 0), modTools::SearchBooks({}, pattern, {}, 0)}) {
        for (int r = 0; rows && r < rows->rowCount(); ++r)
            expected << qint32((*rows)(0, r).toLongLong());
    }
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    QVERIFY(!expected.isEmpty());
    QList<qint32> seen;
    QByteArray path = "/opds/search?q=" + QUrl::toPercentEncoding(terms);
    while (!path.isEmpty()) {
        QJsonObject feed;
        CHECKED_FEED(m_port, path, feed);
        seen += entryIds(feed);
        path = linkOf(feed, QStringLiteral("next")).toUtf8();
    }
    QCOMPARE(seen, expected);
}

void TestOpdsServer::feeds_textsEscaped()
{
    QString error;
    const QString title = str("<b>&amp;\"'</b> ]]> \x01\x02 конец");
    QVERIFY(insertBooks(m_env->catalogPath(),
                        {FixtureBook{9, str("Smith & <Sons>"), title, str("S\"1\""), 1, 1800000000, 1}},
                        &error));
    startServer();
    QJsonObject feed;
    CHECKED_FEED(m_port, "/opds/new", feed);
    const QJsonObject entry = feed.value(QLatin1String("entries")).toArray().first().toObject();
    QCOMPARE(entry.value(QLatin1String("title")).toString(), str("<b>&amp;\"'</b> ]]>  конец"));
    QCOMPARE(entry.value(QLatin1String("author")).toString(), str("Smith & <Sons>"));
}

void TestOpdsServer::feeds_followTheCatalogsChanges()
{
    startServer();
    QJsonObject feed;
    CHECKED_FEED(m_port, "/opds/new", feed);
    QCOMPARE(entryIds(feed).first(), 8);
    // A writer of table b, as the synchronization writes: the change noted in its transaction.
    {
        modTools::CatalogRef conn = modTools::OpenCatalog();
        modTools::ExecuteSql(*conn, QStringLiteral("begin"));
        modTools::ExecuteSql(
                *conn, QStringLiteral("insert into b(n,a,t,s,p,d,z) values (9,?,?,null,0,1800000000,1)"),
                {str("Чехов Антон"), str("Дама с собачкой")});
        modTools::NoteCatalogChange(conn->handle(), {9});
        modTools::ExecuteSql(*conn, QStringLiteral("commit"));
        modTools::CloseCatalog(conn);
    }
    CHECKED_FEED(m_port, "/opds/new", feed);
    QCOMPARE(entryIds(feed).first(), 9);
    CHECKED_FEED(m_port, "/opds/authors?prefix=%D1%87", feed); // "ч"
    QCOMPARE(entryTitled(feed, str("Чехов Антон")).value(QLatin1String("content")).toString(),
             str("1 книга"));
}

void TestOpdsServer::search_takesYoForYeWhenTheOptionSaysSo()
{
    QString error;
    QVERIFY(insertBooks(m_env->catalogPath(),
                        {FixtureBook{9, str("Достоевский Фёдор"), str("Бесы"), {}, 0, 1, 1}}, &error));
    startServer();
    for (const bool yoAsYe : {false, true}) {
        modTools::SetSearchYoAsYe(yoAsYe);
        QJsonObject feed;
        CHECKED_FEED(m_port, "/opds/search?q=" + QUrl::toPercentEncoding(str("федор")), feed);
        QCOMPARE(entryIds(feed), yoAsYe ? QList<qint32>{9} : QList<qint32>{});
    }
    modTools::SetSearchYoAsYe(false);
}

void TestOpdsServer::stop_duringADownload_answersTheWaitingReader()
{
    QVERIFY(m_books->setFault(QStringLiteral("book"), QStringLiteral("silent")));
    QVERIFY(m_books->clearLog());
    startServer();
    auto reader =
            std::async(std::launch::async, [port = m_port] { return fetchNow(port, "/opds/book/8.txt"); });
    // The download has begun once the book server has the request.
    QTRY_VERIFY_WITH_TIMEOUT(m_books->requestLog().filter(QStringLiteral("book")).size() > 0, 60000);
    m_server->stop();
    const Got got = reader.get();
    QVERIFY2(got.status == 503 || got.status == -1, got.body.constData());
    QVERIFY(QDir(m_env->booksDir()).entryList(QDir::Files).filter(QStringLiteral(".tmp")).isEmpty());
}

void TestOpdsServer::acquisition_missingBookIsDownloaded()
{
    startServer();
    const Got text = fetch(m_port, "/opds/book/7.txt");
    QVERIFY2(text.status == 200, text.body.constData());
    QCOMPARE(text.body, QByteArray("\xD0\x9D\xD0\xBE\xD1\x81\r\n"));
    QCOMPARE(text.type, std::string("text/plain; charset=utf-8"));
    QVERIFY(QFile::exists(m_env->booksDir() + str("/Гоголь Николай - Нос.[7].txt")));
    const Got epub = fetch(m_port, "/opds/book/7.epub");
    QCOMPARE(epub.status, 200);
    QVERIFY(epubcheckFaults(epub.body).isEmpty());
}

void TestOpdsServer::acquisition_unavailableBook_saysWhy_data()
{
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    QTest::newRow("not in the catalog")
            << QByteArray("/opds/book/424242.epub") << QString() << 404 << str("Книга не найдена в каталоге");
    QTest::newRow("server fails") << QByteArray("/opds/book/8.txt") << QStringLiteral("500") << 503
                                  << str("Произошла ошибка");
    QTest::newRow("server lacks it") << QByteArray("/opds/book/8.epub") << QStringLiteral("404") << 503
                                     << str("Произошла ошибка");
}

void TestOpdsServer::acquisition_unavailableBook_saysWhy()
{
    QFETCH(QByteArray, path);
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(QString, reason);
    if (!fault.isEmpty())
        QVERIFY(m_books->setFault(QStringLiteral("book"), QStringLiteral("status"), -1, fault));
    startServer();
    const Got got = fetch(m_port, path);
    QCOMPARE(got.status, status);
    QVERIFY2(QString::fromUtf8(got.body).contains(reason), got.body.constData());
    QVERIFY(QDir(m_env->booksDir()).entryList(QDir::Files).filter(QStringLiteral(".tmp")).isEmpty());
}

void TestOpdsServer::safety_pathTricksNeverReachAFile_data()
{
    QTest::addColumn<QByteArray>("request");
    const char *paths[] = {"/opds/book/../../secret.txt",
                           "/opds/book/%2e%2e%2f%2e%2e%2fsecret.txt",
                           "/opds/book/..%2fsecret.txt",
                           "/opds/book/3.txt/../../../secret.txt",
                           "/opds/book/03.txt",
                           "/opds/book/0.txt",
                           "/opds/book/-3.txt",
                           "/opds/book/+3.txt",
                           "/opds/book/99999999999.txt",
                           "/opds/book/3.TXT",
                           "/opds/book/3.txt%00.epub",
                           "/opds/book/3",
                           "/secret.txt",
                           "//secret.txt",
                           "/BOOKS/secret.txt",
                           "/opds/author/../../secret.txt",
                           "/opds/series/0",
                           "/opds/book/3.txt?file=../secret.txt"};
    for (const char *p : paths)
        QTest::newRow(p) << QByteArray(p);
}

void TestOpdsServer::safety_pathTricksNeverReachAFile()
{
    QFETCH(QByteArray, request);
    for (const QString &dir : {m_env->dir(), m_env->booksDir()}) {
        QFile secret(dir + QStringLiteral("/secret.txt"));
        QVERIFY(secret.open(QIODevice::WriteOnly));
        secret.write("SECRET CONTENT");
    }
    startServer();
    const QByteArray answer =
            rawExchange(m_port, {"GET " + request + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"});
    const int status = statusOf(answer);
    QVERIFY2(status == 400 || status == 404 || (status == 200 && request.endsWith("?file=../secret.txt")),
             answer.constData());
    QVERIFY(!answer.contains("SECRET CONTENT"));
}

void TestOpdsServer::safety_malformedRequestsGet400_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<int>("status");
    QTest::newRow("garbage") << QByteArray("\x16\x03\x01 garbage\r\n\r\n") << 400;
    QTest::newRow("no version") << QByteArray("GET /opds\r\n\r\n") << 400;
    QTest::newRow("header over the limit") << "GET /opds HTTP/1.1\r\nX-Big: " + QByteArray(20000, 'a')
                    + "\r\n\r\n" << 400;
    QByteArray many = "GET /opds HTTP/1.1\r\n";
    for (int i = 0; i < 3000; ++i)
        many += "X-" + QByteArray::number(i) + ": v\r\n";
    QTest::newRow("too many header lines") << many + "\r\n" << 400;
    QTest::newRow("address over the limit") << "GET /opds/" + QByteArray(9000, 'a') + " HTTP/1.1\r\n\r\n"
                                            << 414;
    QTest::newRow("body too large") << QByteArray("POST /opds HTTP/1.1\r\nContent-Length: 100000000\r\n\r\n")
                                    << 413;
    QTest::newRow("method") << QByteArray("DELETE /opds/book/3.txt HTTP/1.1\r\n\r\n") << 404;
    QTest::newRow("percent") << QByteArray("GET /opds/search?q=%ZZ%D0 HTTP/1.1\r\nConnection: close\r\n\r\n")
                             << 200;
}

void TestOpdsServer::safety_malformedRequestsGet400()
{
    QFETCH(QByteArray, request);
    QFETCH(int, status);
    // Short waits for the body a request announces and for a next request: each exchange ends
    // when the server closes, and no row has to wait the seconds a reader is given.
    opds::ServerOptions options;
    options.limits.readTimeoutMs = 300;
    options.limits.keepAliveMs = 300;
    startServer(options);
    const QByteArray answer = rawExchange(m_port, {request});
    QVERIFY2(statusOf(answer) == status, answer.left(300).constData());
    // The server goes on serving, and the book is still there.
    QCOMPARE(fetch(m_port, "/opds").status, 200);
    QVERIFY(QFile::exists(m_env->booksDir() + str("/Пушкин Александр - Евгений Онегин.[3].txt")));
}

void TestOpdsServer::safety_slowClientsAreDroppedWhileOthersAreServed()
{
    opds::ServerOptions options;
    options.limits.workers = 2;
    options.limits.readTimeoutMs = 300;
    options.limits.requestTimeoutMs = 900;
    startServer(options);
    // Two clients hold both workers: one silent after half a request, one sending a byte every 50 ms.
    bool dripClosedEarly = false;
    auto silent = std::async(std::launch::async,
                             [port = m_port] { return rawExchange(port, {"GET /opds HTTP/1.1\r\nHo"}); });
    QList<QByteArray> drip;
    const QByteArray longRequest = "GET /opds HTTP/1.1\r\nX-Long: " + QByteArray(1000, 'a') + "\r\n\r\n";
    for (const char c : longRequest)
        drip << QByteArray(1, c);
    auto dripping = std::async(std::launch::async, [port = m_port, drip, &dripClosedEarly] {
        return rawExchange(port, drip, 50, &dripClosedEarly);
    });
    // A well-behaved reader is served once they are dropped, long before the drip would end.
    const Got got = fetch(m_port, "/opds");
    QCOMPARE(got.status, 200);
    const QByteArray silentAnswer = silent.get();
    QVERIFY(silentAnswer.isEmpty() || statusOf(silentAnswer) == 400);
    const QByteArray dripAnswer = dripping.get();
    QVERIFY2(dripClosedEarly || statusOf(dripAnswer) == 400, dripAnswer.constData());
}

void TestOpdsServer::safety_hundredParallelRequests()
{
    startServer();
    const QByteArray paths[] = {"/opds",
                                "/opds/new",
                                "/opds/author/1000?page=2",
                                "/opds/search?q=%D0%B8%D0%BD",
                                "/opds/book/3.txt",
                                "/opds/book/3.epub",
                                "/opds/authors"};
    const QList<int> statuses = whileLooping([&] {
        std::vector<std::future<int>> all;
        for (int i = 0; i < 100; ++i) {
            const std::string path = paths[i % std::size(paths)].toStdString();
            all.push_back(std::async(std::launch::async,
                                     [port = m_port, path] { return fetchNow(port, path).status; }));
        }
        QList<int> out;
        for (auto &f : all)
            out << f.get();
        return out;
    });
    QCOMPARE(statuses.count(200), 100);
}

void TestOpdsServer::safety_passwordAskedOffLoopback()
{
    opds::ServerOptions options;
    options.address = QStringLiteral("0.0.0.0");
    options.passwordHash = opds::hashPassword(str("секрет"));
    QVERIFY(!options.passwordHash.contains(str("секрет")));
    QVERIFY(opds::passwordMatches(str("секрет"), options.passwordHash));
    startServer(options);
    const Got none = fetch(m_port, "/opds");
    QCOMPARE(none.status, 401);
    const auto challenge = none.headers.find("WWW-Authenticate");
    QVERIFY(challenge != none.headers.end() && challenge->second.rfind("Basic", 0) == 0);
    const auto basic = [](const QString &userPassword) {
        return httplib::Headers{{"Authorization", "Basic " + userPassword.toUtf8().toBase64().toStdString()}};
    };
    QCOMPARE(fetch(m_port, "/opds/book/3.txt", basic(str("reader:неверно"))).status, 401);
    QCOMPARE(fetch(m_port, "/opds/book/3.txt", basic(str("reader:секрет"))).status, 200);
    QCOMPARE(fetch(m_port, "/opds/book/3.txt", basic(str("reader:секрет"))).status, 200);
    // On loopback the password is not asked.
    options.address = QStringLiteral("127.0.0.1");
    startServer(options);
    QCOMPARE(fetch(m_port, "/opds").status, 200);
}

void TestOpdsServer::serve_commandLinePrintsTheAddressAndServes()
{
    QProcess cli;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_env->dir());
    cli.setProcessEnvironment(env);
    cli.start(QStringLiteral(DZ_CLI),
              {QStringLiteral("serve"), QStringLiteral("--data"), m_env->dir(), QStringLiteral("--port"),
               QStringLiteral("0")});
    QVERIFY(cli.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(cli.canReadLine() || cli.state() != QProcess::Running, 60000);
    const QString url = QString::fromLocal8Bit(cli.readLine()).trimmed();
    const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("^http://127\\.0\\.0\\.1:(\\d+)/opds$")).match(url);
    QVERIFY2(m.hasMatch(), qPrintable(url + QString::fromLocal8Bit(cli.readAllStandardError())));
    const Got got = fetch(quint16(m.captured(1).toInt()), "/opds/search?q=%D0%BE%D0%BD%D0%B5%D0%B3");
    QCOMPARE(got.status, 200);
    QCOMPARE(entryIds(atomReading(got.body)), QList<qint32>{3});
    cli.terminate();
    QVERIFY(cli.waitForFinished(60000));

    // The password's hash is kept, never the password.
    QProcess set;
    set.setProcessEnvironment(env);
    set.start(QStringLiteral(DZ_CLI),
              {QStringLiteral("serve"), QStringLiteral("--data"), m_env->dir(),
               QStringLiteral("--set-password")});
    set.write("мойпароль\n");
    set.closeWriteChannel();
    QVERIFY(set.waitForFinished(60000));
    QCOMPARE(set.exitCode(), 0);
    QString settings;
    for (const QString &name : QDir(m_env->dir()).entryList({QStringLiteral("*.conf")}, QDir::Files)) {
        QFile f(m_env->dir() + QLatin1Char('/') + name);
        f.open(QIODevice::ReadOnly);
        settings += QString::fromUtf8(f.readAll());
    }
    QVERIFY2(settings.contains(QLatin1String("OpdsPasswordHash=\"pbkdf2-sha256:")), qPrintable(settings));
    QVERIFY(!settings.contains(str("мойпароль")));
}

QTEST_GUILESS_MAIN(TestOpdsServer)
#include "tst_opdsserver.moc"
