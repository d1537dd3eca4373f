#include "opds/catalogfeeds.h"
#include "bookfiles/bookfiles.h"
#include "catalog/catalog.h"
#include "catalog/catalogchanges.h"
#include "opds/bookfetch.h"
#include "opds/epubbook.h"
#include "opds/feedwriter.h"
#include "opds/namespaces.h"
#include "opds/textcharset.h"
#include "platform/apperror.h"
#include "platform/memoryhint.h"
#include "platform/replacefile.h"
#include "searchstore/searchbooks.h"
#include "session/serverconfig.h"
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <map>

namespace opds {

namespace {

using Kind = CatalogIndex::Kind;

const QByteArray Root = "/opds";

// "1 книга", "2 книги", "5 книг"; the same for the other words by their three forms.
QString counted(qint64 n, const char *one, const char *few, const char *many)
{
    const qint64 tens = n % 100, units = n % 10;
    const char *word = (tens >= 11 && tens <= 14) ? many
            : units == 1                          ? one
            : (units >= 2 && units <= 4)          ? few
                                                  : many;
    return QString::number(n) + QLatin1Char(' ') + QString::fromUtf8(word);
}

QString booksCount(qint64 n)
{
    return counted(n, "книга", "книги", "книг");
}

const char *groupPath(Kind kind)
{
    return kind == CatalogIndex::Authors ? "/author/" : "/series/";
}

const char *indexPath(Kind kind)
{
    return kind == CatalogIndex::Authors ? "/authors" : "/series";
}

QString kindTitle(Kind kind)
{
    return kind == CatalogIndex::Authors ? QStringLiteral("Авторы") : QStringLiteral("Серии");
}

// A page's address: the path with its query and page=N.
QByteArray pageHref(const QByteArray &path, const QByteArray &query, qint64 page)
{
    QByteArray href = Root + path;
    QByteArray q = query;
    if (page > 0)
        q += (q.isEmpty() ? "" : "&") + QByteArray("page=") + QByteArray::number(page);
    if (!q.isEmpty())
        href += '?' + q;
    return href;
}

// The next, previous and first pages of a list of total items.
void pageLinks(FeedWriter &feed, const QByteArray &path, const QByteArray &query, qint64 page, qint64 total,
               const QByteArray &type)
{
    const qint64 pages = std::max<qint64>(1, (total + PageSize - 1) / PageSize);
    if (page > 0) {
        feed.link("first", pageHref(path, query, 0), type);
        feed.link("previous", pageHref(path, query, std::min(page - 1, pages - 1)), type);
    }
    if (page + 1 < pages) {
        feed.link("next", pageHref(path, query, page + 1), type);
        feed.link("last", pageHref(path, query, pages - 1), type);
    }
    feed.pageFigures(total, std::min(page * PageSize, total), PageSize);
}

QString pageTitle(const QString &title, qint64 page)
{
    return page > 0 ? title + QStringLiteral(", страница ") + QString::number(page + 1) : title;
}

// The entries of these books, in the order given.
std::vector<BookEntry> readBooks(modTools::CatalogConnection &conn, const CatalogIndex &index,
                                 const std::vector<qint32> &ids)
{
    std::vector<qint32> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    std::map<qint32, BookEntry> byId;
    const modTools::BookFileIndex files = modTools::BookFileIndex::scan();
    if (const auto rows =
                modTools::QueryBookRows(conn, QStringLiteral("select n,a,t,s,p,z,d from b"), sorted)) {
        for (int r = 0; r < rows->rowCount(); ++r) {
            BookEntry b;
            b.id = qint32((*rows)(0, r).toLongLong());
            b.author = (*rows)(1, r).toString();
            b.title = (*rows)(2, r).toString();
            b.series = (*rows)(3, r).toString();
            b.number = (*rows)(4, r).toLongLong();
            b.size = (*rows)(5, r).toLongLong();
            b.updated = (*rows)(6, r).toLongLong();
            b.onDisk = !files.find(b.id).isEmpty();
            for (const Kind kind : {CatalogIndex::Authors, CatalogIndex::Series}) {
                const long g = index.groupOf(kind, b.id);
                long &link = kind == CatalogIndex::Authors ? b.authorLink : b.seriesLink;
                if (g >= 0) {
                    const CatalogIndex::Group &group = index.groups(kind)[size_t(g)];
                    link = *index.members(kind, group);
                }
            }
            byId.emplace(b.id, std::move(b));
        }
    }
    std::vector<BookEntry> out;
    for (const qint32 id : ids) {
        const auto it = byId.find(id);
        if (it != byId.end())
            out.push_back(it->second);
    }
    return out;
}

qint64 newestTime(const std::vector<BookEntry> &books, qint64 otherwise)
{
    qint64 t = books.empty() ? otherwise : 0;
    for (const BookEntry &b : books)
        t = std::max(t, b.updated);
    return t;
}

// One read of the catalog: a connection in a read transaction, closed on every way out.
class Reading {
public:
    Reading() : m_conn(modTools::OpenCatalog()) { modTools::ExecuteSql(*m_conn, QStringLiteral("begin")); }
    ~Reading()
    {
        try {
            modTools::ExecuteSql(*m_conn, QStringLiteral("commit"));
        } catch (const AppError &) {}
        modTools::CloseCatalog(m_conn);
    }
    modTools::CatalogConnection &conn() { return *m_conn; }

private:
    modTools::CatalogRef m_conn;
};

// The page of a list, or nothing when the page lies past its end (the first page always exists).
bool pageOf(qint64 total, qint64 page, qint64 *first, qint64 *end)
{
    *first = page * PageSize;
    if (page > 0 && *first >= total)
        return false;
    *end = std::min(total, *first + PageSize);
    return true;
}

Reply feedReply(QByteArray body, bool acquisition)
{
    Reply r;
    r.type = (acquisition ? AcquisitionType : NavigationType) + ";charset=utf-8";
    r.body = std::move(body);
    return r;
}

const QString NoPage = QStringLiteral("Такой страницы нет");

} // namespace

CatalogFeeds::CatalogFeeds(BookFetcher *fetcher) : m_fetcher(fetcher) {}

Reply CatalogFeeds::error(int status, const QString &reason)
{
    Reply r;
    r.status = status;
    r.type = "text/plain; charset=utf-8";
    r.body = reason.toUtf8() + '\n';
    return r;
}

std::shared_ptr<const CatalogIndex> CatalogFeeds::indexFor(sqlite3 *db)
{
    const modTools::CatalogStamp stamp = modTools::ReadCatalogStamp(db);
    const std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_index || m_index->stamp() != stamp) {
        m_index.reset();
        m_index = CatalogIndex::build(db);
        // The reading of the table left freed blocks behind on this thread's heap.
        platform::releaseFreeMemory();
    }
    return m_index;
}

std::shared_ptr<const CatalogIndex> CatalogFeeds::index()
{
    Reading reading;
    return indexFor(reading.conn().handle());
}

Reply CatalogFeeds::root()
{
    Reading reading;
    const qint64 updated = modTools::GetLastUpdate(reading.conn());
    FeedWriter feed(FeedWriter::Navigation, urnOf(QStringLiteral("root")),
                    QStringLiteral("Онлайн-библиотека"), Root, updated);
    feed.navigationEntry(urnOf(QStringLiteral("new")), QStringLiteral("Новые книги"),
                         QStringLiteral("Книги по времени записи, новые первыми"), Root + "/new",
                         AcquisitionType, updated, SortNewRel);
    feed.navigationEntry(urnOf(QStringLiteral("authors")), QStringLiteral("Авторы"),
                         QStringLiteral("Авторы по первым буквам"), Root + "/authors", NavigationType,
                         updated);
    feed.navigationEntry(urnOf(QStringLiteral("series")), QStringLiteral("Серии"),
                         QStringLiteral("Серии по первым буквам"), Root + "/series", NavigationType, updated);
    return feedReply(feed.finish(), false);
}

Reply CatalogFeeds::newest(qint64 page)
{
    Reading reading;
    const auto index = indexFor(reading.conn().handle());
    const std::vector<qint32> &all = index->newest();
    qint64 first = 0, end = 0;
    if (!pageOf(qint64(all.size()), page, &first, &end))
        return error(404, NoPage);
    const std::vector<BookEntry> books =
            readBooks(reading.conn(), *index, std::vector<qint32>(all.begin() + first, all.begin() + end));
    FeedWriter feed(FeedWriter::Acquisition, urnOf(QStringLiteral("new:") + QString::number(page)),
                    pageTitle(QStringLiteral("Новые книги"), page), pageHref("/new", {}, page),
                    newestTime(books, 0));
    feed.link("up", Root, NavigationType);
    pageLinks(feed, "/new", {}, page, qint64(all.size()), AcquisitionType);
    for (const BookEntry &b : books)
        feed.bookEntry(b);
    return feedReply(feed.finish(), true);
}

Reply CatalogFeeds::groups(Kind kind, const QString &prefix, qint64 page)
{
    // The prefix is kept as folded, spaces and all: a name's beginning, not a name.
    std::string folded;
    {
        const QByteArray utf8 = prefix.toUtf8();
        folded = CatalogIndex::foldAsIs(utf8.constData(), size_t(utf8.size()));
    }
    Reading reading;
    const auto index = indexFor(reading.conn().handle());
    const qint64 updated = modTools::GetLastUpdate(reading.conn());
    const std::vector<CatalogIndex::Group> &all = index->groups(kind);
    const auto [begin, end] = index->prefixRange(kind, folded);
    const QString shownPrefix = QString::fromStdString(folded);
    const QString capitalized =
            shownPrefix.isEmpty() ? QString() : shownPrefix.left(1).toUpper() + shownPrefix.mid(1);

    // Few enough, or a beginning long enough: the names themselves. Else the next letters,
    // and the names that end where the prefix does.
    struct Item {
        QString title, content, id;
        QByteArray href, type;
    };
    std::vector<Item> items;
    const bool names = end - begin <= size_t(PageSize) || prefix.size() >= 6;
    size_t i = begin;
    while (i < end) {
        const CatalogIndex::Group &g = all[i];
        if (names || g.key.size() == folded.size()) {
            items.push_back({CatalogIndex::shownText(g), booksCount(g.count),
                             urnOf(QLatin1String(kind == CatalogIndex::Authors ? "author:" : "series:")
                                   + QString::number(*index->members(kind, g))),
                             Root + groupPath(kind) + QByteArray::number(*index->members(kind, g)),
                             AcquisitionType});
            ++i;
            continue;
        }
        // The next character's bytes (UTF-8: a lead byte and its continuations).
        size_t len = 1;
        while (folded.size() + len < g.key.size()
               && (static_cast<unsigned char>(g.key[folded.size() + len]) & 0xC0) == 0x80)
            ++len;
        const std::string next(g.key.substr(0, folded.size() + len));
        size_t j = i;
        while (j < end && all[j].key.compare(0, next.size(), next) == 0)
            ++j;
        const qint64 count = qint64(j - i);
        const QString shown = QString::fromStdString(next);
        items.push_back({kindTitle(kind) + QStringLiteral(": ") + shown.left(1).toUpper() + shown.mid(1),
                         kind == CatalogIndex::Authors ? counted(count, "автор", "автора", "авторов")
                                                       : counted(count, "серия", "серии", "серий"),
                         urnOf(QLatin1String(kind == CatalogIndex::Authors ? "authors:" : "series-index:")
                               + QString::fromLatin1(QUrl::toPercentEncoding(shown))),
                         Root + indexPath(kind) + "?prefix=" + QUrl::toPercentEncoding(shown),
                         NavigationType});
        i = j;
    }

    qint64 first = 0, last = 0;
    if (!pageOf(qint64(items.size()), page, &first, &last))
        return error(404, NoPage);
    const QByteArray query = folded.empty() ? QByteArray() : "prefix=" + QUrl::toPercentEncoding(shownPrefix);
    FeedWriter feed(FeedWriter::Navigation,
                    urnOf(QLatin1String(kind == CatalogIndex::Authors ? "authors:" : "series-index:")
                          + QString::fromLatin1(QUrl::toPercentEncoding(shownPrefix)) + QLatin1Char(':')
                          + QString::number(page)),
                    pageTitle(capitalized.isEmpty() ? kindTitle(kind)
                                                    : kindTitle(kind) + QStringLiteral(": ") + capitalized,
                              page),
                    pageHref(indexPath(kind), query, page), updated);
    feed.link("up", Root, NavigationType);
    pageLinks(feed, indexPath(kind), query, page, qint64(items.size()), NavigationType);
    for (qint64 k = first; k < last; ++k) {
        const Item &item = items[size_t(k)];
        feed.navigationEntry(item.id, item.title, item.content, item.href, item.type, updated);
    }
    return feedReply(feed.finish(), false);
}

Reply CatalogFeeds::groupBooks(Kind kind, qint32 bookId, qint64 page)
{
    Reading reading;
    const auto index = indexFor(reading.conn().handle());
    const long g = index->groupOf(kind, bookId);
    if (g < 0)
        return error(404,
                     kind == CatalogIndex::Authors ? QStringLiteral("Автор не найден")
                                                   : QStringLiteral("Серия не найдена"));
    const CatalogIndex::Group &group = index->groups(kind)[size_t(g)];
    qint64 first = 0, end = 0;
    if (!pageOf(qint64(group.count), page, &first, &end))
        return error(404, NoPage);
    const qint32 *members = index->members(kind, group);
    const std::vector<BookEntry> books =
            readBooks(reading.conn(), *index, std::vector<qint32>(members + first, members + end));
    const QByteArray path = groupPath(kind) + QByteArray::number(bookId);
    FeedWriter feed(FeedWriter::Acquisition,
                    urnOf(QLatin1String(kind == CatalogIndex::Authors ? "author:" : "series:")
                          + QString::number(*members) + QLatin1Char(':') + QString::number(page)),
                    pageTitle(CatalogIndex::shownText(group), page), pageHref(path, {}, page),
                    newestTime(books, 0));
    feed.link("up", Root + indexPath(kind), NavigationType);
    pageLinks(feed, path, {}, page, qint64(group.count), AcquisitionType);
    for (const BookEntry &b : books)
        feed.bookEntry(b);
    return feedReply(feed.finish(), true);
}

Reply CatalogFeeds::search(const QString &typed, qint64 page)
{
    // What a reader's search box sends, spaces at its ends left out.
    const QString terms = typed.trimmed();
    std::vector<qint32> ids;
    const QString pattern = QLatin1Char('*') + terms + QLatin1Char('*');
    if (!modTools::PreparePattern(terms).isEmpty()) {
        // The window's search, by author and by title, through the same store.
        for (const bool byAuthor : {true, false}) {
            const auto rows = byAuthor ? modTools::SearchBooks(pattern, QString(), QString(), 0)
                                       : modTools::SearchBooks(QString(), pattern, QString(), 0);
            if (!rows)
                continue;
            for (int r = 0; r < rows->rowCount(); ++r)
                ids.push_back(qint32((*rows)(0, r).toLongLong()));
        }
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    }
    qint64 first = 0, end = 0;
    if (!pageOf(qint64(ids.size()), page, &first, &end))
        return error(404, NoPage);
    Reading reading;
    const auto index = indexFor(reading.conn().handle());
    const std::vector<BookEntry> books =
            readBooks(reading.conn(), *index, std::vector<qint32>(ids.begin() + first, ids.begin() + end));
    const QByteArray query = "q=" + QUrl::toPercentEncoding(terms);
    FeedWriter feed(FeedWriter::Acquisition,
                    urnOf(QStringLiteral("search:") + QString::fromLatin1(QUrl::toPercentEncoding(terms))
                          + QLatin1Char(':') + QString::number(page)),
                    pageTitle(QStringLiteral("Поиск: ") + terms, page), pageHref("/search", query, page),
                    newestTime(books, modTools::GetLastUpdate(reading.conn())));
    feed.link("up", Root, NavigationType);
    pageLinks(feed, "/search", query, page, qint64(ids.size()), AcquisitionType);
    for (const BookEntry &b : books)
        feed.bookEntry(b);
    return feedReply(feed.finish(), true);
}

Reply CatalogFeeds::openSearch(const QByteArray &base)
{
    Reply r;
    r.type = OpenSearchType + ";charset=utf-8";
    r.body = openSearchDescription(base);
    return r;
}

namespace {

QByteArray offeredName(const QString &path, const char *suffix)
{
    // The book file's own name, as the reader saves it.
    QString name = QFileInfo(path).fileName();
    if (name.endsWith(QLatin1String(".txt"), Qt::CaseInsensitive))
        name.chop(4);
    return (name + QLatin1String(suffix)).toUtf8();
}

bool readWhole(const QString &path, QByteArray *bytes, QString *reason)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        *reason = QStringLiteral("Файл книги не читается: ") + f.errorString();
        return false;
    }
    *bytes = f.readAll();
    return true;
}

} // namespace

Reply CatalogFeeds::text(qint32 bookId)
{
    const FetchResult file = m_fetcher->fetch(bookId);
    if (file.status != 200)
        return error(file.status, file.reason);
    Reply r;
    QString reason;
    if (!readWhole(file.path, &r.body, &reason))
        return error(503, reason);
    r.type = "text/plain; charset=" + charsetName(detectCharset(r.body));
    r.fileName = offeredName(file.path, ".txt");
    r.asciiName = "book" + QByteArray::number(bookId) + ".txt";
    return r;
}

Reply CatalogFeeds::epub(qint32 bookId)
{
    const FetchResult file = m_fetcher->fetch(bookId);
    if (file.status != 200)
        return error(file.status, file.reason);
    const QFileInfo textInfo(file.path);
    QString cached = file.path;
    cached.chop(4);
    cached += QLatin1String(".epub");
    Reply r;
    r.type = EpubType;
    r.fileName = offeredName(file.path, ".epub");
    r.asciiName = "book" + QByteArray::number(bookId) + ".epub";
    QString reason;
    // Made again when the text is newer than the EPUB made from it.
    const QFileInfo cachedInfo(cached);
    if (cachedInfo.isFile() && cachedInfo.size() > 0 && cachedInfo.lastModified() >= textInfo.lastModified()
        && readWhole(cached, &r.body, &reason))
        return r;

    QByteArray bytes;
    if (!readWhole(file.path, &bytes, &reason))
        return error(503, reason);
    EpubInfo info;
    info.identifier = urnOf(QStringLiteral("book:") + QString::number(bookId));
    info.modified = textInfo.lastModified();
    try {
        Reading reading;
        if (const auto rows = modTools::QueryRows(
                    reading.conn(), QStringLiteral("select a,t from b where n=?"), {QVariant(bookId)})) {
            info.author = (*rows)(0, 0).toString();
            info.title = (*rows)(1, 0).toString();
        }
    } catch (const AppError &e) {
        return error(503, e.description());
    }
    r.body = makeEpub(info, decodeText(bytes, detectCharset(bytes)), &reason);
    if (r.body.isEmpty())
        return error(503, QStringLiteral("Не удалось собрать EPUB: ") + reason);
    // Kept beside the text for the next time; a failure to keep it only costs the next reader time.
    const QString temp = QFileInfo(cached).absolutePath() + QStringLiteral("/doradozuduzo")
            + modTools::NewInstallID() + QStringLiteral(".tmp");
    QFile out(temp);
    if (out.open(QIODevice::WriteOnly) && out.write(r.body) == r.body.size() && out.flush()) {
        out.close();
        if (!platform::replaceFile(temp, cached))
            QFile::remove(temp);
    } else {
        out.close();
        QFile::remove(temp);
    }
    return r;
}

} // namespace opds
