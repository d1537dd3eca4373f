#pragma once
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QVariant>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace modTools {

// The text an AppError carries for the engine's code and message; a null one keeps the engine's
// message as it stands.
using EngineErrorText = QString (*)(int rc, const QString &engineText);

// Raises AppError(rc, source, …) with the connection's last message (the code's own text
// without a connection).
[[noreturn]] void RaiseEngineError(sqlite3 *db, int rc, const char *source,
                                   EngineErrorText describe = nullptr);

// Raises AppError with the code, source and text of an error of the Qt-free parts.
[[noreturn]] void RaiseAppError(const struct EngineError &e);

// Runs sql, one statement or several, with no parameters and no rows wanted.
void ExecuteScript(sqlite3 *db, const char *sql, const char *source, EngineErrorText describe = nullptr);

// One prepared statement, finalized with its owner. Every failing call raises AppError with the
// engine's message; the binds keep a NULL apart from an empty text.
class Statement {
public:
    Statement(sqlite3 *db, const char *sql, const char *source, EngineErrorText describe = nullptr);
    // The first statement of sql[0, bytes); *rest points past it. A text of only blanks and
    // comments leaves the statement empty (isEmpty()).
    Statement(sqlite3 *db, const char *sql, int bytes, const char **rest, const char *source,
              EngineErrorText describe = nullptr);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    bool isEmpty() const { return m_stmt == nullptr; }
    sqlite3_stmt *handle() const { return m_stmt; }
    int parameterCount() const;
    int columnCount() const;

    void bindNull(int index);
    void bindInt(int index, qint64 value);
    void bindDouble(int index, double value);
    void bindBlob(int index, const QByteArray &bytes);           // copied
    void bindUtf8(int index, const char *text, qsizetype bytes); // copied
    void bindText(int index, const QString &text);               // copied; a null QString: NULL
    // Not copied: the characters must stay where they are until the next reset().
    void bindText(int index, const std::optional<QStringView> &text);
    // UTF-8, not copied: the bytes must stay where they are until the next reset(); nullopt: NULL.
    void bindUtf8(int index, const std::optional<QByteArrayView> &text);
    // By the value's type: null, integer, real, bytes as a blob, anything else as text.
    void bindValue(int index, const QVariant &value);

    // One step: true with a row to read, false at the end.
    bool step();
    // Back to the start with no values bound.
    void reset();
    // Steps to the end, passing over any rows, and resets.
    void run();

    // The engine's text of a column as a QString.
    QString columnText(int col) const;
    // A column by its type: integer, real, text, blob, or a null QVariant.
    QVariant columnValue(int col) const;

    [[noreturn]] void raise(int rc) const;

private:
    void check(int rc) const;

    sqlite3 *m_db;
    sqlite3_stmt *m_stmt = nullptr;
    const char *m_source;
    EngineErrorText m_describe;
};

// A file's path as the engine's open wants it.
QByteArray EngineFileName(const QString &path);

// UTF-8 to a QString, quicker than the general converter for the characters of one to three
// bytes, which are nearly all a catalog holds.
QString TextFromUtf8(const char *text, qsizetype bytes);

} // namespace modTools
