#include "catalog/statement.h"
#include "catalog/engineerror.h"
#include "platform/apperror.h"
#include "text/utf8.h"
#include <QFile>
#include <sqlite3.h>

namespace modTools {

void RaiseEngineError(sqlite3 *db, int rc, const char *source, EngineErrorText describe)
{
    // sqlite3_errmsg tells of the connection's latest call, so raise before using the connection
    // for anything else.
    const QString text = db ? QString::fromUtf8(sqlite3_errmsg(db)) : QString::fromUtf8(sqlite3_errstr(rc));
    throw AppError(rc, QString::fromLatin1(source), describe ? describe(rc, text) : text);
}

void RaiseAppError(const EngineError &e)
{
    throw AppError(e.rc, QString::fromStdString(e.source), QString::fromUtf8(e.what()));
}

void ExecuteScript(sqlite3 *db, const char *sql, const char *source, EngineErrorText describe)
{
    // Execution stops at the first failing statement; the ones before it keep their effect unless
    // a surrounding transaction is rolled back.
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        RaiseEngineError(db, rc, source, describe);
}

Statement::Statement(sqlite3 *db, const char *sql, const char *source, EngineErrorText describe)
    : m_db(db), m_source(source), m_describe(describe)
{
    // When this throws, the destructor does not run, but nothing leaks: SQLite sets the handle to
    // null if preparing fails.
    check(sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr));
}

Statement::Statement(sqlite3 *db, const char *sql, int bytes, const char **rest, const char *source,
                     EngineErrorText describe)
    : m_db(db), m_source(source), m_describe(describe)
{
    check(sqlite3_prepare_v2(db, sql, bytes, &m_stmt, rest));
}

Statement::~Statement()
{
    sqlite3_finalize(m_stmt);
}

int Statement::parameterCount() const
{
    // This is the largest parameter index, not a count of places: a statement whose only parameter
    // is ?5 gives 5.
    return sqlite3_bind_parameter_count(m_stmt);
}

int Statement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

void Statement::bindNull(int index)
{
    check(sqlite3_bind_null(m_stmt, index));
}

void Statement::bindInt(int index, qint64 value)
{
    check(sqlite3_bind_int64(m_stmt, index, value));
}

void Statement::bindDouble(int index, double value)
{
    check(sqlite3_bind_double(m_stmt, index, value));
}

void Statement::bindBlob(int index, const QByteArray &bytes)
{
    // A null pointer would bind NULL: an empty blob stays a blob.
    static const char none = 0;
    check(sqlite3_bind_blob64(m_stmt, index, bytes.isEmpty() ? &none : bytes.constData(),
                              sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT));
}

void Statement::bindUtf8(int index, const char *text, qsizetype bytes)
{
    // A null pointer would bind NULL: "" stays "".
    check(sqlite3_bind_text64(m_stmt, index, text && bytes > 0 ? text : "",
                              sqlite3_uint64(bytes > 0 ? bytes : 0), SQLITE_TRANSIENT, SQLITE_UTF8));
}

void Statement::bindUtf8(int index, const std::optional<QByteArrayView> &text)
{
    if (!text) {
        bindNull(index);
        return;
    }
    check(sqlite3_bind_text64(m_stmt, index, text->isEmpty() ? "" : text->data(),
                              sqlite3_uint64(text->size()), SQLITE_STATIC, SQLITE_UTF8));
}

void Statement::bindText(int index, const QString &text)
{
    if (text.isNull()) {
        bindNull(index);
        return;
    }
    // The bytes die with this function, which is why bindUtf8 has SQLite take a copy.
    const QByteArray bytes = text.toUtf8();
    bindUtf8(index, bytes.constData(), bytes.size());
}

void Statement::bindText(int index, const std::optional<QStringView> &text)
{
    if (!text) {
        bindNull(index);
        return;
    }
    // An empty view may have no data: "" keeps '' distinct from NULL.
    static const char16_t none[] = u"";
    const void *data =
            text->isEmpty() ? static_cast<const void *>(none) : static_cast<const void *>(text->utf16());
    check(sqlite3_bind_text16(m_stmt, index, data, int(text->size() * 2), SQLITE_STATIC));
}

void Statement::bindValue(int index, const QVariant &v)
{
    switch (v.isNull() ? QMetaType::UnknownType : v.typeId()) {
    case QMetaType::UnknownType:
    case QMetaType::Nullptr:
        bindNull(index);
        break;
    case QMetaType::Bool:
        bindInt(index, v.toBool() ? 1 : 0);
        break;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        bindInt(index, v.toLongLong());
        break;
    case QMetaType::ULongLong:
        // SQLite integers are signed, so values above 9223372036854775807 wrap:
        // 18446744073709551615 is stored as -1.
        bindInt(index, qint64(v.toULongLong()));
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        bindDouble(index, v.toDouble());
        break;
    case QMetaType::QByteArray:
        bindBlob(index, v.toByteArray());
        break;
    // QString values come here too. They go to bindUtf8 because bindText would turn a null text
    // into NULL.
    default: {
        // A value that reads as a null text is still a text here: ''.
        const QByteArray bytes = v.toString().toUtf8();
        bindUtf8(index, bytes.constData(), bytes.size());
        break;
    }
    }
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        raise(rc);
    return false;
}

void Statement::reset()
{
    // The result is ignored because sqlite3_reset only repeats the failure of the last step. It
    // leaves the bound values in place, so they are cleared separately; otherwise a parameter left
    // unbound next time would reuse its old value.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

void Statement::run()
{
    int rc;
    while ((rc = sqlite3_step(m_stmt)) == SQLITE_ROW) {}
    // Resetting before the raise leaves the statement ready for reuse even when it failed.
    reset();
    if (rc != SQLITE_DONE)
        raise(rc);
}

QString Statement::columnText(int col) const
{
    // The text must be fetched before its length: this call may convert the column to UTF-8, and
    // sqlite3_column_bytes then counts the converted bytes. A NULL column gives no pointer and 0
    // bytes, and so reads as an empty text.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, col));
    return TextFromUtf8(text, sqlite3_column_bytes(m_stmt, col));
}

QVariant Statement::columnValue(int col) const
{
    // The type is asked before any value is read, since SQLite leaves it undefined after a
    // conversion.
    switch (sqlite3_column_type(m_stmt, col)) {
    case SQLITE_INTEGER:
        return QVariant(qlonglong(sqlite3_column_int64(m_stmt, col)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, col));
    case SQLITE_TEXT:
        return QVariant(columnText(col));
    case SQLITE_BLOB: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(m_stmt, col));
        // The QByteArray takes its own copy, as SQLite's pointer holds only until the next step or
        // reset.
        return QVariant(QByteArray(data, sqlite3_column_bytes(m_stmt, col)));
    }
    default:
        return QVariant();
    }
}

void Statement::raise(int rc) const
{
    RaiseEngineError(m_db, rc, m_source, m_describe);
}

void Statement::check(int rc) const
{
    // Meant for calls whose one good result is SQLITE_OK; step and run judge SQLITE_ROW and
    // SQLITE_DONE themselves.
    if (rc != SQLITE_OK)
        raise(rc);
}

QByteArray EngineFileName(const QString &path)
{
#ifdef Q_OS_WIN
    return path.toUtf8(); // the engine converts UTF-8 names itself there
#else
    return QFile::encodeName(path);
#endif
}

// A search hands over up to 16,384 texts and the general converter takes more than twice as
// long. Anything but characters of one to three bytes (four-byte characters, malformed bytes, a
// byte order mark) goes to the general one, which has its own way with them.
QString TextFromUtf8(const char *text, qsizetype bytes)
{
    const auto *s = reinterpret_cast<const unsigned char *>(text);
    const unsigned char *end = s + bytes;
    if (bytes >= 3 && s[0] == 0xEF && s[1] == 0xBB && s[2] == 0xBF)
        return QString::fromUtf8(text, bytes);
    // One unit per byte is always enough, as each character kept here takes at least one byte and
    // gives one unit. The bytes D0 AF 61 reserve 3 units, fill 2, and the truncate below cuts the
    // rest.
    QString out(bytes, Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    char16_t *const begin = d;
    while (s < end) {
        // A character from 0x10000 up needs two UTF-16 units, which this loop does not write. On
        // meeting one, the units written so far are dropped and the whole text is converted again
        // from its start.
        const char32_t c = DecodeUtf8(s, end);
        if (c >= 0x10000 || (c >= 0xD800 && c < 0xE000))
            return QString::fromUtf8(text, bytes);
        *d++ = char16_t(c);
    }
    out.truncate(qsizetype(d - begin));
    return out;
}

} // namespace modTools
