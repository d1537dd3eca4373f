// The catalog server on the synthetic 1,000,000-book catalog: each feed a reader asks for,
// timed from the request to the last byte of the answer over loopback, an EPUB made from a 1 MB
// text, and 100 clients at once. Every figure beside its bound.
#include "benchtiming.h"
#include "bookfiles/bookfiles.h"
#include "catalog/catalog.h"
#include "opds/catalogfeeds.h"
#include "opds/catalogindex.h"
#include "opds/epubbook.h"
#include "opds/opdsserver.h"
#include "searchstore/searchstorekeeper.h"
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QUrl>
#include <atomic>
#include <cstdio>
#include <future>
#include <httplib.h>

namespace {

struct Bound {
    QString what;
    QByteArray path;
    double bound;
};

QVector<double> timeRequests(httplib::Client &client, const QByteArray &path, int runs, int *status)
{
    QVector<double> samples;
    for (int i = 0; i < runs; ++i) {
        samples << bench::timeMs([&] {
            const auto res = client.Get(path.toStdString());
            *status = res ? res->status : -1;
        });
    }
    return samples;
}

void line(const QString &what, double ms, double bound)
{
    std::printf("%-58s %9.2f ms   <= %6.0f ms   %s\n", qPrintable(what), ms, bound,
                ms <= bound ? "yes" : "NO");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const bench::ScratchProgram scratch;
    const bench::CatalogRun run =
            bench::prepareCatalog(app, QStringLiteral("timed runs of each request"), 21);
    QTemporaryDir books;
    modTools::SetBooksDirOverride(books.path());
    // A BOOKS folder of 10,000 books, read for every acquisition feed (which books are on disk).
    for (int i = 1; i <= 10000; ++i) {
        QFile f(books.path() + QStringLiteral("/Автор - Книга.[%1].txt").arg(i * 97));
        if (!f.open(QIODevice::WriteOnly))
            bench::die(QStringLiteral("cannot write the BOOKS folder"));
    }

    const double storeMs = bench::timeMs([] {
        modTools::StartSearchStore();
        modTools::WaitForSearchStore();
    });
    std::printf("search store made: %.0f ms\n", storeMs);

    opds::ServerOptions options;
    options.port = 0;
    options.limits.maxConnections = 256;
    opds::OpdsServer server;
    QString error;
    if (!server.start(options, &error))
        bench::die(error);
    httplib::Client client("127.0.0.1", server.port());
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_read_timeout(120, 0);

    int status = 0;
    const double rssBefore = bench::rssMb();
    const QVector<double> first = timeRequests(client, "/opds/new", 1, &status);
    std::printf(
            "first request, waiting for the feeds' index made at the start: %.0f ms, RSS %.0f -> %.0f MB\n",
            first.first(), rssBefore, bench::rssMb());

    // The author with the most books, and one with a page of books or so.
    opds::CatalogFeeds feeds(nullptr);
    const auto index = feeds.index();
    const auto &authors = index->groups(opds::CatalogIndex::Authors);
    size_t most = 0, typical = 0;
    for (size_t i = 0; i < authors.size(); ++i) {
        if (authors[i].count > authors[most].count)
            most = i;
        if (authors[i].count >= 40 && authors[i].count <= 60)
            typical = i;
    }
    const QByteArray mostId = QByteArray::number(*index->members(opds::CatalogIndex::Authors, authors[most]));
    const QByteArray typicalId =
            QByteArray::number(*index->members(opds::CatalogIndex::Authors, authors[typical]));
    std::printf("%zu books, %zu authors, %zu series; the largest author has %u books\n\n", index->bookCount(),
                authors.size(), index->groups(opds::CatalogIndex::Series).size(), authors[most].count);

    const Bound feedsTimed[] = {
            {QStringLiteral("root"), "/opds", 20},
            {QStringLiteral("new books, first page"), "/opds/new", 20},
            {QStringLiteral("new books, page 1000"), "/opds/new?page=999", 20},
            {QStringLiteral("authors by first letter"), "/opds/authors", 20},
            {QStringLiteral("authors beginning with \"к\""),
             "/opds/authors?prefix=" + QUrl::toPercentEncoding(QStringLiteral("к")), 20},
            {QStringLiteral("series by first letter"), "/opds/series", 20},
            {QStringLiteral("an author's page (%1 books)").arg(authors[typical].count),
             "/opds/author/" + typicalId, 20},
            {QStringLiteral("the largest author's page 2 (%1 books)").arg(authors[most].count),
             "/opds/author/" + mostId + "?page=1", 20},
            {QStringLiteral("search \"пушкин\""),
             "/opds/search?q=" + QUrl::toPercentEncoding(QStringLiteral("пушкин")), 30},
            {QStringLiteral("search \"ов\""),
             "/opds/search?q=" + QUrl::toPercentEncoding(QStringLiteral("ов")), 30},
            {QStringLiteral("search \"а\", page 2"),
             "/opds/search?q=" + QUrl::toPercentEncoding(QStringLiteral("а")) + "&page=1", 30},
            {QStringLiteral("search \"фёдор\""),
             "/opds/search?q=" + QUrl::toPercentEncoding(QStringLiteral("фёдор")), 30},
            {QStringLiteral("search matching nothing"), "/opds/search?q=zzzqqq", 30},
    };
    std::printf("%-58s %12s   %10s   %s\n", "request (median)", "measured", "bound", "met");
    bool allMet = true;
    for (const Bound &b : feedsTimed) {
        const double ms = bench::median(timeRequests(client, b.path, run.runs, &status));
        if (status != 200)
            bench::die(QStringLiteral("%1: status %2").arg(QString::fromUtf8(b.path)).arg(status));
        line(b.what, ms, b.bound);
        allMet = allMet && ms <= b.bound;
    }

    // A 1 MB text in the BOOKS folder; the EPUB made afresh each time (the kept one removed).
    const qint32 bookId = *index->members(opds::CatalogIndex::Authors, authors[typical]);
    QByteArray text;
    for (int i = 0; text.size() < 1024 * 1024; ++i)
        text += QStringLiteral(
                        "Строка %1 текста книги, в которой довольно много слов, как в обычной прозе.\r\n")
                        .arg(i)
                        .toLocal8Bit();
    const QString textPath =
            books.path() + QStringLiteral("/book.[") + QString::number(bookId) + QStringLiteral("].txt");
    QFile f(textPath);
    if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
        bench::die(QStringLiteral("cannot write the text"));
    f.close();
    QVector<double> epubSamples;
    for (int i = 0; i < run.runs; ++i) {
        QFile::remove(books.path() + QStringLiteral("/book.[") + QString::number(bookId)
                      + QStringLiteral("].epub"));
        epubSamples << bench::timeMs([&] {
            const auto res = client.Get("/opds/book/" + std::to_string(bookId) + ".epub");
            status = res ? res->status : -1;
        });
        if (status != 200)
            bench::die(QStringLiteral("EPUB: status %1").arg(status));
    }
    const double epubMs = bench::median(epubSamples);
    line(QStringLiteral("EPUB of a 1 MB text, made and sent"), epubMs, 200);
    allMet = allMet && epubMs <= 200;
    const double keptMs = bench::median(
            timeRequests(client, "/opds/book/" + QByteArray::number(bookId) + ".epub", run.runs, &status));
    line(QStringLiteral("... the EPUB kept beside the text, sent again"), keptMs, 200);

    // 100 clients at once, each asking ten feeds on a connection of its own.
    const QByteArray mix[] = {"/opds", "/opds/new?page=3", "/opds/author/" + typicalId,
                              "/opds/search?q=" + QUrl::toPercentEncoding(QStringLiteral("ов")),
                              "/opds/authors"};
    std::atomic<int> failures{0}, served{0};
    const double parallelMs = bench::timeMs([&] {
        std::vector<std::future<void>> clients;
        for (int c = 0; c < 100; ++c) {
            clients.push_back(std::async(std::launch::async, [&, c] {
                httplib::Client one("127.0.0.1", server.port());
                one.set_read_timeout(120, 0);
                one.set_tcp_nodelay(true);
                for (int r = 0; r < 10; ++r) {
                    const auto res = one.Get(mix[(c + r) % std::size(mix)].toStdString());
                    (res && res->status == 200 ? served : failures)++;
                }
            }));
        }
        for (auto &c : clients)
            c.get();
    });
    std::printf("%-58s %9.0f ms   %d served, %d failed   %s\n", "100 parallel clients x 10 requests",
                parallelMs, served.load(), failures.load(), failures == 0 ? "yes" : "NO");
    allMet = allMet && failures == 0;
    server.stop();
    modTools::StopSearchStore();
    std::printf("\nevery bound met: %s\n", allMet ? "yes" : "NO");
    return allMet ? 0 : 1;
}
