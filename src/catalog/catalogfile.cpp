#include "catalog/catalogfile.h"
#include "catalog/catalogschemasql.h"
#include "catalog/engineerror.h"
#include "platform/dataplace.h"
#include "platform/filesystem.h"
#include <chrono>
#include <random>
#include <sqlite3.h>
#include <thread>

namespace modTools {

namespace {

// How long a statement waits for another process's write lock before it fails.
constexpr int BusyTimeoutMs = 5000;

void exec(sqlite3 *db, const char *sql, const char *source)
{
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        ThrowEngineError(db, rc, source);
}

bool exists(sqlite3 *db, const char *sql, const char *source)
{
    EngineStatement st(db, sql, source);
    return st.step();
}

// What the file holds that this version does not keep, or lacks: nothing when it is current.
bool needsUpgrade(sqlite3 *db, const char *source)
{
    const std::string current =
            std::string("select (select count(*) from sqlite_master where"
                        "         type = 'table' and name in ('b_state', 'b_changed'))"
                        "     + (select count(*) from pragma_table_info('b_state') where name = 'w') + ")
            + schema::NotingTriggerCountSql;
    EngineStatement st(db, current.c_str(), source);
    EngineStatement old(
            db,
            "select count(*) from sqlite_master where"
            " (type = 'trigger' and tbl_name = 'b' and name in ('b_fts_ai', 'b_fts_ad', 'b_fts_au'))"
            " or (type = 'table' and name = 'b_fts')"
            " or (type = 'index' and name = 'b_d' and (select count(*) from pragma_index_info('b_d')) > 1)",
            source);
    if (!st.step() || !old.step())
        throw EngineError(SQLITE_ERROR, source, "A count gave no row");
    return st.intAt(0) != 6 || old.intAt(0) != 0;
}

bool hasNotingTriggers(sqlite3 *db, const char *source)
{
    EngineStatement st(db, (std::string("select ") + schema::NotingTriggerCountSql).c_str(), source);
    return st.step() && st.intAt(0) == 3;
}

void setCatalogId(sqlite3 *db, const char *sql, const char *source)
{
    EngineStatement st(db, sql, source);
    st.bindText(1, NewCatalogId());
    st.step();
}

} // namespace

std::string NewCatalogId()
{
    // A version 4 GUID: 122 random bits.
    std::random_device random;
    unsigned char b[16];
    for (int i = 0; i < 16; i += 4) {
        const unsigned v = random();
        for (int k = 0; k < 4; ++k)
            b[i + k] = static_cast<unsigned char>(v >> (8 * k));
    }
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
    static const char hex[] = "0123456789abcdef";
    std::string id;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            id += '-';
        id += hex[b[i] >> 4];
        id += hex[b[i] & 0xF];
    }
    return id;
}

std::string CatalogErrorMessage(int rc, const std::string &path, const std::string &engineText)
{
    const char *what;
    switch (rc & 0xFF) {
    case SQLITE_NOTADB:
        what = "Файл \"%\" не является каталогом или поврежден";
        break;
    case SQLITE_CORRUPT:
        what = "Файл каталога \"%\" поврежден";
        break;
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        what = "Каталог \"%\" занят другой программой";
        break;
    case SQLITE_READONLY:
        what = "Каталог \"%\" доступен только для чтения: изменения не записаны";
        break;
    case SQLITE_CANTOPEN:
        what = "Не удалось открыть файл каталога \"%\"";
        break;
    case SQLITE_FULL:
        what = "Недостаточно места на диске для каталога \"%\"";
        break;
    case SQLITE_IOERR:
        what = "Ошибка чтения или записи файла каталога \"%\"";
        break;
    case SQLITE_PERM:
    case SQLITE_AUTH:
        what = "Нет доступа к файлу каталога \"%\"";
        break;
    default:
        what = "Ошибка в каталоге \"%\"";
        break;
    }
    std::string text = what;
    text.replace(text.find('%'), 1, path);
    return text + " (" + engineText + ')';
}

void BuildCatalogSchema(sqlite3 *db, const CatalogRowsFiller &fill, const char *source)
{
    exec(db, schema::TableSql, source);
    std::string error;
    if (fill && !fill(db, &error))
        throw EngineError(SQLITE_ERROR, source, error);
    // The index is built after a bulk load: many times faster than kept up during it.
    exec(db, schema::DateIndexSql, source);
    exec(db, schema::StateSql, source);
    exec(db, schema::ChangedSql, source);
    exec(db, schema::NotingTriggersSql, source);
    setCatalogId(db, "insert into b_state (id, g) values (?, 0)", source);
}

bool SetUpEmptyCatalog(const std::string &path, std::string *error)
{
    static const char source[] = "setUpEmptyCatalogFile";
    const platform::PathInfo file = platform::pathInfo(path, false);
    if (!file.exists() || !file.regular || file.size != 0)
        return false;
    sqlite3 *db = nullptr;
    bool madeHere = false;
    std::string why;
    // No SQLITE_OPEN_CREATE: the empty file is there, or nothing is done.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        why = db ? sqlite3_errmsg(db) : "out of memory";
    } else {
        try {
            // The exclusive lock and the look inside it: another program that began to fill the
            // file meanwhile keeps what it made. A rollback journal keeps a half-made one from
            // ever being seen.
            exec(db, "pragma journal_mode=delete; begin exclusive", source);
            bool empty = false;
            {
                EngineStatement look(db, "select count(*) from sqlite_master", source);
                empty = look.step() && look.intAt(0) == 0;
            }
            if (empty)
                BuildCatalogSchema(db, CatalogRowsFiller(), source);
            exec(db, "commit", source);
            if (empty)
                exec(db, "pragma journal_mode=wal", source);
            madeHere = empty;
        } catch (const EngineError &e) {
            why = e.what();
            if (!sqlite3_get_autocommit(db))
                sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
        }
    }
    sqlite3_close(db);
    if (!why.empty() && error)
        *error = why;
    return madeHere;
}

void UpgradeCatalog(sqlite3 *db)
{
    static const char source[] = "UpgradeCatalogFile";
    if (!needsUpgrade(db, source))
        return;
    // Freed pages need not be overwritten: the dropped index is hundreds of megabytes.
    exec(db, "pragma secure_delete = off; begin immediate", source);
    try {
        // Another program may have done it meanwhile.
        if (needsUpgrade(db, source)) {
            exec(db,
                 "drop trigger if exists b_fts_ai; drop trigger if exists b_fts_ad;"
                 " drop trigger if exists b_fts_au; drop table if exists b_fts",
                 source);
            if (exists(db, "select 1 from sqlite_master where type = 'index' and name = 'b_d'", source)) {
                exec(db, "drop index b_d", source);
                exec(db, schema::DateIndexSql, source);
            }
            if (!exists(db, "select 1 from sqlite_master where type = 'table' and name = 'b_state'",
                        source)) {
                exec(db, schema::StateSql, source);
                setCatalogId(db, "insert into b_state (id, g) values (?, 0)", source);
            } else if (!exists(db, "select 1 from pragma_table_info('b_state') where name = 'w'", source)) {
                exec(db, schema::StateWriterColumnSql, source);
            }
            exec(db, schema::ChangedSql, source);
            if (!hasNotingTriggers(db, source)) {
                exec(db,
                     "drop trigger if exists b_noted_insert; drop trigger if exists b_noted_update;"
                     " drop trigger if exists b_noted_delete",
                     source);
                exec(db, schema::NotingTriggersSql, source);
                // Until now another program's changes went unnoticed: no store made before may
                // be taken for this file.
                setCatalogId(db, "update b_state set id = ?", source);
            }
        }
        exec(db, "commit", source);
    } catch (...) {
        if (!sqlite3_get_autocommit(db))
            sqlite3_exec(db, "rollback", nullptr, nullptr, nullptr);
        throw;
    }
}

void CloseEngine::operator()(sqlite3 *db) const
{
    sqlite3_close_v2(db);
}

namespace {

// An error of the file, told as the catalog's.
[[noreturn]] void raiseForFile(sqlite3 *db, int rc, const std::string &path)
{
    throw EngineError(rc, "OpenCatalog",
                      CatalogErrorMessage(rc, path, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

// One opening of the catalog under name (a path, or a URI with SQLITE_OPEN_URI) and the
// reading of its schema.
EngineRef openAndCheck(const std::string &name, int flags, const std::string &path)
{
    sqlite3 *handle = nullptr;
    const int rc = sqlite3_open_v2(name.c_str(), &handle, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    EngineRef db(handle);
    if (rc != SQLITE_OK)
        raiseForFile(handle, rc, path);
    sqlite3_extended_result_codes(handle, 0);
    const int timeout = sqlite3_busy_timeout(handle, BusyTimeoutMs);
    if (timeout != SQLITE_OK)
        raiseForFile(handle, timeout, path);
    // Reading the schema here makes a damaged file or one without table b fail now rather than
    // in the middle of the search. The first read of a connection that finds no other one open
    // rebuilds the journal's index, and a second connection opened meanwhile is told "busy"
    // without waiting: it tries again.
    const auto started = std::chrono::steady_clock::now();
    for (;;) {
        const int check = sqlite3_exec(handle, "select 1 from b limit 0; pragma synchronous=NORMAL", nullptr,
                                       nullptr, nullptr);
        if (check == SQLITE_OK)
            break;
        if (check != SQLITE_BUSY
            || std::chrono::steady_clock::now() - started > std::chrono::milliseconds(BusyTimeoutMs))
            raiseForFile(handle, check, path);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // A read-only catalog keeps the structure it has: the search does not depend on it.
    if (!(flags & SQLITE_OPEN_READONLY))
        UpgradeCatalog(handle);
    return db;
}

// The catalog as a read-only URI; immutable: the engine neither locks nor looks for the
// shared-memory file, which a WAL catalog in a folder nobody may write to cannot have.
std::string readOnlyUri(const std::string &path, bool immutable)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char c : platform::absolutePath(path)) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || c == '/' || c == '-'
            || c == '.' || c == '_' || c == '~') {
            uri += c;
        } else {
            uri += '%';
            uri += hex[b >> 4];
            uri += hex[b & 0xF];
        }
    }
    return uri + (immutable ? "?mode=ro&immutable=1" : "?mode=ro");
}

std::string folderOf(const std::string &path)
{
    const std::string absolute = platform::absolutePath(path);
    const size_t slash = absolute.rfind('/');
    return slash == 0 ? std::string("/") : absolute.substr(0, slash);
}

} // namespace

EngineRef OpenCatalogFile(const std::string &path)
{
    const platform::PathInfo file = platform::pathInfo(path);
    // Never SQLITE_OPEN_CREATE: a missing catalog is an error, not a new empty file.
    if (!file.exists() || (platform::mayWrite(path) && platform::mayWrite(folderOf(path)))) {
        // An empty file (made by hand, or by a copy that failed) is a new catalog, set up as
        // on first start; why it could not be set up is the open's to tell.
        if (file.exists() && file.regular && file.size == 0)
            SetUpEmptyCatalog(path, nullptr);
        return openAndCheck(path, SQLITE_OPEN_READWRITE, path);
    }
    // A file or folder we may not write to: searches work, writes are refused as read-only.
    try {
        return openAndCheck(readOnlyUri(path, false), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, path);
    } catch (const EngineError &e) {
        if (e.rc != SQLITE_CANTOPEN && e.rc != SQLITE_READONLY)
            throw;
    }
    return openAndCheck(readOnlyUri(path, true), SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, path);
}

} // namespace modTools
