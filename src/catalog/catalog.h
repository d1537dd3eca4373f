#pragma once
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>
#include <QVector>
#include <memory>
#include <optional>
#include <vector>

struct sqlite3;

// The catalog: the file tolvar.mdb in the data folder, table b.
namespace modTools {

// Result of a catalog query, addressed by (column, row) from 0. Values are null QVariant,
// qlonglong, QString or bool. Never empty: a query without rows gives nothing.
// Some columns may be filled only when first read, a block of rows at a time, by a RowFiller:
// a result list paints a few dozen of its 4096 rows, and only those are made.
class RowFiller {
public:
    virtual ~RowFiller() = default;
    // Sets the filler's columns of rows [first, first + count); cells holds every column of
    // those rows, row after row.
    virtual void fill(int first, int count, int columns, QVariant *cells) const = 0;
};

class CatalogRows {
public:
    CatalogRows(int columns, QVector<QVariant> values);
    // lazyColumns: bit c set when column c is the filler's; the other columns are in values.
    CatalogRows(int columns, QVector<QVariant> values, std::shared_ptr<const RowFiller> filler,
                quint32 lazyColumns);
    int columnCount() const { return m_columns; }
    int rowCount() const { return m_columns ? m_values.size() / m_columns : 0; }
    QVariant &operator()(int column, int row)
    {
        ready(column, row);
        return m_values[row * m_columns + column];
    }
    const QVariant &operator()(int column, int row) const
    {
        ready(column, row);
        return m_values[row * m_columns + column];
    }

    static constexpr int FillBlock = 32;

private:
    void ready(int column, int row) const
    {
        if ((m_lazyColumns >> column & 1u) && m_pending[size_t(row / FillBlock)])
            fillBlock(row / FillBlock);
    }
    void fillBlock(int block) const;

    int m_columns;
    mutable QVector<QVariant> m_values;
    std::shared_ptr<const RowFiller> m_filler;
    quint32 m_lazyColumns = 0;
    mutable std::vector<bool> m_pending; // per block of FillBlock rows
};

// One open connection; it belongs to the operation that opened it.
class CatalogConnection {
public:
    explicit CatalogConnection(sqlite3 *db) : m_db(db) {}
    ~CatalogConnection();
    CatalogConnection(const CatalogConnection &) = delete;
    CatalogConnection &operator=(const CatalogConnection &) = delete;
    sqlite3 *handle() const { return m_db; }

private:
    sqlite3 *m_db;
};
using CatalogRef = std::unique_ptr<CatalogConnection>;

// The most rows that a catalog select asks for, as the statement text carries it.
inline const QString MaxSearchRows = QStringLiteral("0004096");

// Path of the catalog file: "tolvar.mdb" in the data folder (platform::dataDir), unless
// overridden (the command-line front end's --catalog).
QString CatalogPath();
void SetCatalogPathOverride(const QString &path); // empty: back to the data folder

// What an engine error means for the catalog file, for the user: a Russian text naming the
// file's path, the engine's own text after it in parentheses.
QString CatalogErrorText(int rc, const QString &engineText);

// Opens the existing file read-write (read-only when the file or its folder may not be
// written; then every write fails with SQLITE_READONLY); never creates it. Raises AppError
// with CatalogErrorText.
// A file of an earlier catalog maker opened for writing is brought to this version's structure first.
CatalogRef OpenCatalog();
// The same for the file at path (a worker thread must not read CatalogPath()).
CatalogRef OpenCatalogAt(const QString &path);
// Closes and clears the reference; a clear reference is left alone.
void CloseCatalog(CatalogRef &ref);

// Runs a select; parameters bind to "?" in order. Nothing when no row came back.
std::optional<CatalogRows> QueryRows(CatalogConnection &conn, const QString &sql,
                                     const QVariantList &params = {});
// The rows of the given books (IDs ascending) from "select <columns> from b" whose first column
// is n, in ID order. IDs lying close together are read as one range of the table, which is
// several times faster than looking each up.
std::optional<CatalogRows> QueryBookRows(CatalogConnection &conn, const QString &selectFromB,
                                         const std::vector<qint32> &ids);
// Runs a statement without results (delete, insert, begin, commit).
void ExecuteSql(CatalogConnection &conn, const QString &sql, const QVariantList &params = {});

// "NULL" for null; otherwise the text in apostrophes, each apostrophe doubled.
QString SqlLiteral(const QVariant &value);
// The largest d of table b, or 0.
qint32 GetLastUpdate(CatalogConnection &conn);
// Seconds from 1970-01-01 to the start of that day, no time zone; past 2038-01-19 saturates.
qint32 DateToUnix(const QDate &day);
qint32 DateToUnix(const QDateTime &moment);
// 1970-01-01 00:00:00 plus the seconds, no time zone.
QDateTime UnixToDateTime(qint64 seconds);

// Search by the user's patterns ("*" the wildcard) and a lower bound on d (0 or less: none).
// Columns: n, a, t, s, number text, on disk (bool), z. Errors rise unchanged.
std::optional<CatalogRows> SearchBooks(const QString &author, const QString &title, const QString &series,
                                       qint32 sinceUnix);

} // namespace modTools
