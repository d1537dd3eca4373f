#include "serverlink/portionapply.h"
#include "bookfiles/bookfiles.h"
#include "bookstore/renamefile.h"
#include "catalog/catalog.h"
#include "catalog/catalogchanges.h"
#include "catalog/statement.h"
#include "platform/apperror.h"
#include "session/synclimits.h"
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStringEncoder>
#include <algorithm>
#include <sqlite3.h>

namespace modTools {

namespace {

const char kSource[] = "ApplyPortion";

void exec(sqlite3 *db, const char *sql)
{
    ExecuteScript(db, sql, kSource, &CatalogErrorText);
}

} // namespace

qint64 ResumeAfter(qint32 newestD, bool empty)
{
    return empty ? 0 : qint64(newestD) - 1;
}

struct PortionWriter::Impl {
    CatalogRef conn;
    std::unique_ptr<Statement> upsert;
};

PortionWriter::PortionWriter() : d(std::make_unique<Impl>())
{
    d->conn = OpenCatalog();
    sqlite3 *db = d->conn->handle();
    // Zeroing every freed page doubles the writes of a replaced row; the catalog holds nothing
    // secret. A 16 MB page cache and up to 256 MB of the file mapped keep the pages that the
    // portions touch at hand without copying them.
    exec(db, "pragma secure_delete=off; pragma cache_size=-16384; pragma mmap_size=268435456");
    // The log is folded into the file whenever it holds MaxLogBytes, so that a disk that holds
    // the catalog also holds the run (the log grows only by the portion that crosses the mark);
    // one left large by a run that ended early goes first, before anything is written.
    const QFileInfo log(CatalogPath() + QStringLiteral("-wal"));
    if (log.size() > MaxLogBytes)
        checkpoint();
    const std::optional<CatalogRows> pageSize = QueryRows(*d->conn, QStringLiteral("pragma page_size"));
    const qint64 pages = MaxLogBytes / qMax<qint64>(512, pageSize ? (*pageSize)(0, 0).toLongLong() : 4096);
    exec(db, QByteArray("pragma wal_autocheckpoint=" + QByteArray::number(pages)).constData());
    // The record's row in place of the book's one (n is the key), unless that row holds the
    // record's values already: then nothing is written, and the engine counts no change. One
    // statement, one look-up: a changed row is updated where it stands instead of deleted and
    // inserted again.
    d->upsert = std::make_unique<Statement>(
            db,
            "insert into b (n,a,t,s,p,d,z) values (?1,?2,?3,?4,?5,?6,?7) on conflict(n) do update set"
            " a=excluded.a, t=excluded.t, s=excluded.s, p=excluded.p, d=excluded.d, z=excluded.z"
            " where not (a is excluded.a and t is excluded.t and s is excluded.s and p is excluded.p"
            " and d is excluded.d and z is excluded.z)",
            kSource, &CatalogErrorText);
}

PortionWriter::~PortionWriter()
{
    d->upsert.reset();
    CloseCatalog(d->conn);
}

qint32 PortionWriter::newestD(bool *empty)
{
    const std::optional<CatalogRows> rows =
            QueryRows(*d->conn, QStringLiteral("select exists(select 1 from b)"));
    *empty = !rows || (*rows)(0, 0).toLongLong() == 0;
    return *empty ? 0 : GetLastUpdate(*d->conn);
}

void PortionWriter::checkpoint()
{
    sqlite3_exec(d->conn->handle(), "pragma wal_checkpoint(truncate)", nullptr, nullptr, nullptr);
}

PortionRecords::Text PortionRecords::addText(QStringView text, int fieldChars)
{
    QString cutText;
    if (text.size() > fieldChars) {
        cutText = text.toString();
        if (CutToChars(cutText, fieldChars)) {
            ++m_cut;
            text = cutText;
        }
    }
    // Encoded straight into the buffer: a reader's texts are whole, with no state between them.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    Text t;
    t.offset = qint32(m_texts.size());
    m_texts.resize(m_texts.size() + encoder.requiredSpace(text.size()));
    char *end = encoder.appendToBuffer(m_texts.data() + t.offset, text);
    m_texts.resize(end - m_texts.constData());
    t.length = qint32(m_texts.size() - t.offset);
    return t;
}

PortionOutcome PortionWriter::write(PortionRecords portion, const AfterRecord &afterRecord)
{
    PortionOutcome outcome;
    outcome.cut = portion.cut();
    std::vector<PortionRecords::Record> &records = portion.records();
    // In order of n the rows and index entries of a portion are written page after page.
    std::stable_sort(
            records.begin(), records.end(),
            [](const PortionRecords::Record &x, const PortionRecords::Record &y) { return x.n < y.n; });

    // One listing of BOOKS for the whole portion; a book renamed here is looked up afresh if
    // the portion carries it again.
    const BookFileIndex index = BookFileIndex::scan();
    QSet<qint32> renamed;
    const QString booksDir = GetBooksDir(false);

    sqlite3 *db = d->conn->handle();
    Statement &upsert = *d->upsert;
    bool inTransaction = false;
    std::vector<qint32> changed;
    changed.reserve(records.size());
    try {
        exec(db, "begin immediate");
        inTransaction = true;
        BeginOwnChanges(db);

        for (const PortionRecords::Record &r : records) {
            const std::optional<QByteArrayView> a = portion.text(r.a), t = portion.text(r.t);
            const QString stored = renamed.contains(r.n) ? FindBookFile(r.n) : index.find(r.n);
            // Without both author and title no name can be built: the file keeps its name.
            if (!stored.isEmpty() && a && t) {
                const QString wanted = BookFileName(r.n, QString::fromUtf8(*a), QString::fromUtf8(*t));
                if (stored.compare(wanted, Qt::CaseInsensitive) != 0) {
                    RenameFile(booksDir + QDir::separator() + stored, booksDir + QDir::separator() + wanted);
                    renamed.insert(r.n);
                }
            }

            upsert.bindInt(1, r.n);
            upsert.bindUtf8(2, a);
            upsert.bindUtf8(3, t);
            upsert.bindUtf8(4, portion.text(r.s));
            upsert.bindInt(5, r.p);
            upsert.bindInt(6, r.d);
            upsert.bindInt(7, r.z);
            upsert.run();
            // The server sends the records of the newest second again on every run, and may send
            // any record again: one that matches its row is neither written nor counted.
            if (sqlite3_changes(db) > 0) {
                changed.push_back(r.n);
                ++outcome.applied;
            }
            if (afterRecord)
                afterRecord(outcome.applied);
        }
        NoteCatalogChange(db, changed);
        exec(db, "commit");
        inTransaction = false;
    } catch (...) {
        // Rollback only fails when the engine has already undone the transaction itself.
        if (inTransaction && !sqlite3_get_autocommit(db))
            sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
        throw;
    }
    return outcome;
}

} // namespace modTools
