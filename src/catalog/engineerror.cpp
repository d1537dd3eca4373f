#include "catalog/engineerror.h"
#include <sqlite3.h>

namespace modTools {

void ThrowEngineError(sqlite3 *db, int rc, const char *source)
{
    throw EngineError(rc, source, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
}

EngineStatement::EngineStatement(sqlite3 *db, const char *sql, const char *source)
    : m_db(db), m_source(source)
{
    const int rc = sqlite3_prepare_v2(db, sql, -1, &m_st, nullptr);
    if (rc != SQLITE_OK)
        ThrowEngineError(db, rc, source);
}

EngineStatement::~EngineStatement()
{
    sqlite3_finalize(m_st);
}

bool EngineStatement::step()
{
    const int rc = sqlite3_step(m_st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        ThrowEngineError(m_db, rc, m_source);
    return rc == SQLITE_ROW;
}

void EngineStatement::bindText(int i, const std::string &text)
{
    const int rc = sqlite3_bind_text(m_st, i, text.data(), int(text.size()), SQLITE_TRANSIENT);
    if (rc != SQLITE_OK)
        ThrowEngineError(m_db, rc, m_source);
}

int EngineStatement::intAt(int col) const
{
    return sqlite3_column_int(m_st, col);
}

} // namespace modTools
