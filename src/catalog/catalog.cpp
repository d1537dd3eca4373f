#include "catalog/catalog.h"
#include "catalog/catalogchanges.h"
#include "catalog/catalogfile.h"
#include "catalog/engineerror.h"
#include "catalog/statement.h"
#include "platform/apperror.h"
#include "platform/datafolder.h"
#include "text/unicodelike.h"
#include <QDir>
#include <QFile>
#include <algorithm>
#include <limits>
#include <sqlite3.h>

namespace modTools {

QString CatalogErrorText(int rc, const QString &engineText)
{
    return QString::fromStdString(CatalogErrorMessage(
            rc, QDir::toNativeSeparators(CatalogPath()).toStdString(), engineText.toStdString()));
}

namespace {

[[noreturn]] void raise(sqlite3 *db, int rc, const char *source)
{
    RaiseEngineError(db, rc, source, &CatalogErrorText);
}

// The statement of sql at offset; rest gets where the next one begins.
Statement prepareAt(sqlite3 *db, const QByteArray &sql, int offset, const char **rest, const char *source)
{
    return Statement(db, sql.constData() + offset, int(sql.size() - offset), rest, source, &CatalogErrorText);
}

int offsetOf(const QByteArray &sql, const char *rest)
{
    return int(rest - sql.constData());
}

void bindAll(Statement &st, const QVariantList &params, int *next, const char *source)
{
    const int count = st.parameterCount();
    if (*next + count > params.size())
        throw AppError(SQLITE_RANGE, QString::fromLatin1(source),
                       QStringLiteral("The statement has more parameters than values were given"));
    for (int i = 1; i <= count; ++i)
        st.bindValue(i, params.at((*next)++));
}

bool onlyBlanks(const QByteArray &sql, int offset)
{
    for (int i = offset; i < sql.size(); ++i) {
        const char c = sql.at(i);
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n' && c != ';')
            return false;
    }
    return true;
}

} // namespace

CatalogRows::CatalogRows(int columns, QVector<QVariant> values)
    : m_columns(columns), m_values(std::move(values))
{}

CatalogRows::CatalogRows(int columns, QVector<QVariant> values, std::shared_ptr<const RowFiller> filler,
                         quint32 lazyColumns)
    : m_columns(columns), m_values(std::move(values)), m_filler(std::move(filler)), m_lazyColumns(lazyColumns)
{
    if (m_filler && m_lazyColumns)
        m_pending.assign(size_t((rowCount() + FillBlock - 1) / FillBlock), true);
    else
        m_lazyColumns = 0;
}

void CatalogRows::fillBlock(int block) const
{
    const int first = block * FillBlock;
    const int count = qMin(FillBlock, rowCount() - first);
    m_filler->fill(first, count, m_columns, m_values.data() + qsizetype(first) * m_columns);
    m_pending[size_t(block)] = false;
}

CatalogConnection::~CatalogConnection()
{
    sqlite3_close_v2(m_db);
}

namespace {

// The front end's --catalog FILE; empty: the data folder's.
QString &catalogOverride()
{
    static QString path;
    return path;
}

} // namespace

QString CatalogPath()
{
    const QString &named = catalogOverride();
    if (!named.isEmpty())
        return named;
    return platform::dataDir() + QStringLiteral("/tolvar.mdb");
}

void SetCatalogPathOverride(const QString &path)
{
    catalogOverride() = path;
}

CatalogRef OpenCatalog()
{
    return OpenCatalogAt(CatalogPath());
}

CatalogRef OpenCatalogAt(const QString &path)
{
    EngineRef db;
    try {
        db = OpenCatalogFile(EngineFileName(path).toStdString());
    } catch (const EngineError &e) {
        RaiseAppError(e);
    }
    CatalogRef ref = std::make_unique<CatalogConnection>(db.release());
    // After the schema was read: registering like reads the file's encoding.
    const int rc = RegisterUnicodeLike(ref->handle());
    if (rc != SQLITE_OK)
        raise(ref->handle(), rc, "OpenCatalog");
    return ref;
}

void CloseCatalog(CatalogRef &ref)
{
    ref.reset();
}

std::optional<CatalogRows> QueryRows(CatalogConnection &conn, const QString &sql, const QVariantList &params)
{
    static const char source[] = "QueryRows";
    sqlite3 *db = conn.handle();
    const QByteArray text = sql.toUtf8();
    int offset = 0;
    const char *rest = nullptr;
    Statement st = prepareAt(db, text, 0, &rest, source);
    offset = offsetOf(text, rest);
    if (st.isEmpty() || !onlyBlanks(text, offset))
        throw AppError(SQLITE_MISUSE, QString::fromLatin1(source),
                       QStringLiteral("Expected exactly one statement"));
    int next = 0;
    bindAll(st, params, &next, source);

    const int columns = st.columnCount();
    QVector<QVariant> values;
    while (st.step()) {
        if (values.size() == values.capacity())
            values.reserve(qMax<qsizetype>(values.size() * 2, columns * 256));
        for (int c = 0; c < columns; ++c)
            values.emplaceBack(st.columnValue(c));
    }
    if (values.isEmpty() || columns == 0)
        return std::nullopt;
    return CatalogRows(columns, std::move(values));
}

std::optional<CatalogRows> QueryBookRows(CatalogConnection &conn, const QString &selectFromB,
                                         const std::vector<qint32> &ids)
{
    static const char source[] = "QueryBookRows";
    // A gap this wide costs less read through than a lookup of its own.
    constexpr qint64 ReadThrough = 3;
    if (ids.empty())
        return std::nullopt;
    sqlite3 *db = conn.handle();
    const QByteArray text = (selectFromB + QLatin1String(" where n >= ? and n <= ? order by n")).toUtf8();
    Statement st(db, text.constData(), source, &CatalogErrorText);
    const int columns = st.columnCount();
    QVector<QVariant> values;
    values.reserve(qsizetype(ids.size()) * columns);
    size_t i = 0;
    while (i < ids.size()) {
        size_t j = i + 1;
        while (j < ids.size() && qint64(ids[j]) - ids[j - 1] <= ReadThrough)
            ++j;
        st.bindInt(1, ids[i]);
        st.bindInt(2, ids[j - 1]);
        size_t next = i; // the wanted book not yet met
        while (st.step()) {
            const qint64 n = sqlite3_column_int64(st.handle(), 0);
            while (next < j && ids[next] < n)
                ++next;
            if (next == j)
                break;
            if (ids[next] != n)
                continue;
            for (int c = 0; c < columns; ++c)
                values.emplaceBack(st.columnValue(c));
        }
        st.reset();
        i = j;
    }
    if (values.isEmpty())
        return std::nullopt;
    return CatalogRows(columns, std::move(values));
}

void ExecuteSql(CatalogConnection &conn, const QString &sql, const QVariantList &params)
{
    static const char source[] = "ExecuteSql";
    sqlite3 *db = conn.handle();
    const QByteArray text = sql.toUtf8();
    int offset = 0;
    int next = 0;
    // Several statements may follow one another; the values go to their "?" in order.
    while (!onlyBlanks(text, offset)) {
        const char *rest = nullptr;
        Statement st = prepareAt(db, text, offset, &rest, source);
        offset = offsetOf(text, rest);
        if (st.isEmpty())
            break;
        bindAll(st, params, &next, source);
        if (onlyBlanks(text, offset) && next != params.size())
            break; // values left over: refused before the last statement runs
        st.run();
    }
    if (next != params.size())
        throw AppError(SQLITE_RANGE, QString::fromLatin1(source),
                       QStringLiteral("More values were given than the statement has parameters"));
}

QString SqlLiteral(const QVariant &value)
{
    if (value.isNull())
        return QStringLiteral("NULL");
    QString text = value.toString();
    text.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

qint32 GetLastUpdate(CatalogConnection &conn)
{
    const std::optional<CatalogRows> rows = QueryRows(conn, QStringLiteral("select max(d) from b"));
    if (!rows || (*rows)(0, 0).isNull())
        return 0;
    const qlonglong d = (*rows)(0, 0).toLongLong();
    return qint32(
            std::clamp<qlonglong>(d, std::numeric_limits<qint32>::min(), std::numeric_limits<qint32>::max()));
}

qint32 DateToUnix(const QDate &day)
{
    if (!day.isValid())
        return 0;
    const qint64 seconds = (day.toJulianDay() - QDate(1970, 1, 1).toJulianDay()) * 86400;
    // The date picker allows days whose count does not fit; saturating keeps a bound that far
    // out above every record instead of wrapping into the past.
    return qint32(std::clamp<qint64>(seconds, std::numeric_limits<qint32>::min(),
                                     std::numeric_limits<qint32>::max()));
}

qint32 DateToUnix(const QDateTime &moment)
{
    return DateToUnix(moment.date());
}

QDateTime UnixToDateTime(qint64 seconds)
{
    return QDateTime(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC).addSecs(seconds);
}

} // namespace modTools
