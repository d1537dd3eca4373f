#pragma once
#include "opds/catalogindex.h"
#include <QByteArray>
#include <QString>
#include <memory>
#include <mutex>

// The answers of the catalog server, without HTTP: each request's feed, or the book file to
// send. Any thread may ask; every answer reads the catalog as it is at that moment.
namespace opds {

class BookFetcher;

// At most this many entries in one feed; longer lists go on further pages.
constexpr qint64 PageSize = 50;

struct Reply {
    int status = 200;
    QByteArray type;
    QByteArray body;
    QByteArray fileName;  // the name a download is offered under, UTF-8
    QByteArray asciiName; // the same for readers that know only ASCII names
};

class CatalogFeeds {
public:
    explicit CatalogFeeds(BookFetcher *fetcher);

    Reply root();
    Reply newest(qint64 page);
    // The authors or series whose folded texts begin with prefix: themselves when few, else the
    // next letters.
    Reply groups(CatalogIndex::Kind kind, const QString &prefix, qint64 page);
    // The books of the author or the series of that book.
    Reply groupBooks(CatalogIndex::Kind kind, qint32 bookId, qint64 page);
    // Books whose author or title holds the terms, as the window's "*terms*" finds them.
    Reply search(const QString &terms, qint64 page);
    Reply openSearch(const QByteArray &base);
    Reply text(qint32 bookId);
    Reply epub(qint32 bookId);

    // The index of the catalog as it is now (made afresh when the catalog changed). Raises AppError.
    std::shared_ptr<const CatalogIndex> index();

    static Reply error(int status, const QString &reason);

private:
    std::shared_ptr<const CatalogIndex> indexFor(sqlite3 *db);

    BookFetcher *m_fetcher;
    std::mutex m_mutex; // one index made at a time
    std::shared_ptr<const CatalogIndex> m_index;
};

} // namespace opds
