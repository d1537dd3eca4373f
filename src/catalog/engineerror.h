#pragma once
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// An error of the engine, or of our own work on the catalog, without Qt: the Qt-free parts
// (the search store's making, the command line's search) raise it, and the rest of the program
// turns it into AppError where it calls them.
namespace modTools {

struct EngineError : std::runtime_error {
    EngineError(int code, std::string where, const std::string &text)
        : std::runtime_error(text), rc(code), source(std::move(where))
    {}
    int rc;             // the engine's result code
    std::string source; // where it happened
};

// Raises the engine's error rc with the connection's message (or the code's own without one).
[[noreturn]] void ThrowEngineError(sqlite3 *db, int rc, const char *source);

// A prepared statement of the Qt-free parts, finalized with its owner; a failing call raises
// EngineError with the connection's message.
class EngineStatement {
public:
    EngineStatement(sqlite3 *db, const char *sql, const char *source);
    ~EngineStatement();
    EngineStatement(const EngineStatement &) = delete;
    EngineStatement &operator=(const EngineStatement &) = delete;
    // True for a row, false when done.
    bool step();
    void bindText(int i, const std::string &text);
    int intAt(int col) const;
    sqlite3_stmt *handle() const { return m_st; }

private:
    sqlite3 *m_db;
    const char *m_source;
    sqlite3_stmt *m_st = nullptr;
};

} // namespace modTools
