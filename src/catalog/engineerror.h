#pragma once
#include <stdexcept>
#include <string>

struct sqlite3;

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

} // namespace modTools
