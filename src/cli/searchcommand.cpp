#include "cli/searchcommand.h"
#include "bookfiles/bookfileids.h"
#include "catalog/catalogfile.h"
#include "catalog/engineerror.h"
#include "cli/jsonline.h"
#include "cli/optiontable.h"
#include "cli/searchprint.h"
#include "platform/dataplace.h"
#include "platform/filephrases.h"
#include "platform/filesystem.h"
#include "platform/loadmodule.h"
#include "searchstore/savedstore.h"
#include "searchstore/searchcondition.h"
#include "searchstore/storedata.h"
#include "searchstore/storefile.h"
#include "text/unicodelike.h"
#include <algorithm>
#include <cerrno>
#include <limits>
#include <memory>
#include <new>
#include <sqlite3.h>

namespace cli {

using modTools::EngineError;
using modTools::StoreData;
using modTools::StoreView;

bool readSinceDay(const std::string &s, int32_t &seconds)
{
    const auto digits = [&](size_t from, size_t count, int &value) {
        value = 0;
        for (size_t i = from; i < from + count; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return false;
            value = value * 10 + (s[i] - '0');
        }
        return true;
    };
    int y = 0, m = 0, d = 0;
    if (s.size() != 10)
        return false;
    const bool russian = s[2] == '.' && s[5] == '.' && digits(0, 2, d) && digits(3, 2, m) && digits(6, 4, y);
    if (!russian && !(s[4] == '-' && s[7] == '-' && digits(0, 4, y) && digits(5, 2, m) && digits(8, 2, d)))
        return false;
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (y < 1 || m < 1 || m > 12 || d < 1 || d > monthDays[m - 1] + (m == 2 && leap))
        return false;
    // Days since 1970-01-01 in the proleptic Gregorian calendar.
    const int64_t yy = m <= 2 ? y - 1 : y;
    const int64_t era = yy / 400;
    const int64_t yoe = yy - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = era * 146097 + doe - 719468;
    seconds = int32_t(std::clamp<int64_t>(days * 86400, std::numeric_limits<int32_t>::min(),
                                          std::numeric_limits<int32_t>::max()));
    return true;
}

namespace {

// Runs a statement without rows; an error is the catalog's, named with its path.
void execute(sqlite3 *db, const char *sql, const std::string &catalog)
{
    const int rc = sqlite3_exec(db, sql, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw EngineError(rc, "ExecuteSql", modTools::CatalogErrorMessage(rc, catalog, sqlite3_errmsg(db)));
}

EngineValue valueAt(sqlite3_stmt *st, int col)
{
    EngineValue v;
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
        v.integer = true;
        v.value = sqlite3_column_int64(st, col);
        v.shown = std::to_string(v.value);
        break;
    case SQLITE_FLOAT:
        v.shown = shownFraction(sqlite3_column_double(st, col));
        break;
    case SQLITE_TEXT:
        v.shown = shownText(sqlite3_column_text(st, col), size_t(sqlite3_column_bytes(st, col)));
        break;
    case SQLITE_BLOB:
        v.shown = shownText(static_cast<const unsigned char *>(sqlite3_column_blob(st, col)),
                            size_t(sqlite3_column_bytes(st, col)));
        break;
    default:
        break;
    }
    return v;
}

// The columns of the books the store cannot show as stored, from the engine, in their order.
std::vector<EngineBook> readFromEngine(sqlite3 *db, const StoreView &view, const std::vector<size_t> &rows,
                                       const std::string &catalog)
{
    std::vector<EngineBook> books;
    sqlite3_stmt *st = nullptr;
    for (const size_t i : rows) {
        if (!(view.nulls[i] & StoreView::FromEngine))
            continue;
        if (!st) {
            const std::string sql =
                    std::string("select a, t, s, ") + modTools::ShownNumberSql + ", z from b where n = ?";
            const int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
            if (rc != SQLITE_OK)
                throw EngineError(rc, "QueryBookRows",
                                  modTools::CatalogErrorMessage(rc, catalog, sqlite3_errmsg(db)));
        }
        EngineBook book;
        book.id = view.ids[i];
        sqlite3_bind_int64(st, 1, book.id);
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_ROW) {
            for (int f = 0; f < StoreView::FieldCount; ++f)
                book.texts[f] = valueAt(st, f);
            book.number = valueAt(st, 3);
            book.size = valueAt(st, 4);
        } else if (rc != SQLITE_DONE) {
            const std::string text = sqlite3_errmsg(db);
            sqlite3_finalize(st);
            throw EngineError(rc, "QueryBookRows", modTools::CatalogErrorMessage(rc, catalog, text));
        }
        sqlite3_reset(st);
        books.push_back(std::move(book));
    }
    sqlite3_finalize(st);
    return books;
}

struct Found {
    std::shared_ptr<const StoreData> store;
    bool remade = false; // made or brought up to date here: saved for the next search
    std::vector<size_t> rows;
};

// The store of the catalog as it is now and the books it finds: the saved copy when it shows
// this state (each of its blocks checked when first read), brought up to date when behind, made
// afresh when missing or damaged. Inside the read transaction.
Found findIn(sqlite3 *db, const std::string &catalog, const std::string (&patterns)[StoreView::FieldCount],
             int32_t since, bool yoAsYe)
{
    // One book past the limit tells whether there are more.
    const size_t limit = modTools::MaxSearchRowCount + 1;
    const modTools::CatalogStamp now = modTools::ReadStoreStamp(db);
    Found found;
    // A file that notes no outside change proves no store current: the engine answers.
    if (!now.tracked())
        return found;
    std::shared_ptr<const modTools::MappedFile> file;
    StoreView view;
    modTools::CatalogStamp saved;
    file = modTools::MappedFile::map(modTools::SavedStorePath(catalog));
    // Its blocks are checked as the search and the rows first read them.
    if (file && modTools::ViewSavedStore(file->data(), file->size(), view, saved, false, true)) {
        if (saved == now) {
            try {
                found.rows = view.find(patterns, since, limit, yoAsYe);
                // Each row's bytes are checked before the first line goes out.
                bool shown = true;
                modTools::PassedPages passed(view);
                for (size_t k = 0; shown && k < found.rows.size() && k < modTools::MaxSearchRowCount; ++k) {
                    passed.passing(found.rows[k]);
                    shown = view.canShow(found.rows[k]);
                }
                passed.finish();
                if (shown) {
                    found.store = StoreData::over(view, saved, file);
                    return found;
                }
            } catch (const modTools::DamagedStore &) {}
        } else if (modTools::ViewSavedStore(file->data(), file->size(), view, saved, true, true)
                   && modTools::CheckSavedStore(view)) {
            found.store = StoreData::over(view, saved, file)->refreshed(db);
        }
    }
    if (!found.store)
        found.store = StoreData::load(db);
    found.remade = true;
    found.rows = found.store->view().find(patterns, since, limit, yoAsYe);
    return found;
}

// As findIn, an error of the engine told as the catalog's.
Found find(sqlite3 *db, const std::string &catalog, const std::string (&patterns)[StoreView::FieldCount],
           int32_t since, bool yoAsYe)
{
    try {
        return findIn(db, catalog, patterns, since, yoAsYe);
    } catch (const EngineError &e) {
        throw EngineError(e.rc, e.source, modTools::CatalogErrorMessage(e.rc, catalog, e.what()));
    }
}

// The first books that match, one past the most shown, by the engine with our like: every row
// of table b checked, as the window's plain scan does.
std::vector<EngineBook> plainScan(sqlite3 *db, const std::string (&patterns)[StoreView::FieldCount],
                                  int32_t since, bool yoAsYe, const std::string &catalog)
{
    int rc = modTools::RegisterUnicodeLike(db, yoAsYe);
    if (rc != SQLITE_OK)
        throw EngineError(rc, "SearchBooks", modTools::CatalogErrorMessage(rc, catalog, sqlite3_errmsg(db)));
    // The window's condition.
    const bool used[StoreView::FieldCount] = {!patterns[0].empty(), !patterns[1].empty(),
                                              !patterns[2].empty()};
    std::vector<int> bound;
    const std::string where = modTools::SearchConditionSql(used, since, bound);
    const std::string sql = std::string("select n, a, t, s, ") + modTools::ShownNumberSql + ", z from b"
            + where + " order by n limit " + std::to_string(modTools::MaxSearchRowCount + 1);
    sqlite3_stmt *st = nullptr;
    rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
    for (size_t k = 0; rc == SQLITE_OK && k < bound.size(); ++k)
        rc = sqlite3_bind_text(st, int(k + 1), patterns[bound[k]].data(), int(patterns[bound[k]].size()),
                               SQLITE_STATIC);
    std::vector<EngineBook> books;
    while (rc == SQLITE_OK && (rc = sqlite3_step(st)) == SQLITE_ROW) {
        EngineBook book;
        book.id = int32_t(sqlite3_column_int64(st, 0));
        for (int f = 0; f < StoreView::FieldCount; ++f)
            book.texts[f] = valueAt(st, 1 + f);
        book.number = valueAt(st, 4);
        book.size = valueAt(st, 5);
        books.push_back(std::move(book));
        rc = SQLITE_OK;
    }
    const std::string text = sqlite3_errmsg(db);
    sqlite3_finalize(st);
    if (rc != SQLITE_DONE)
        throw EngineError(rc, "QueryRows", modTools::CatalogErrorMessage(rc, catalog, text));
    return books;
}

int searchFailed(const std::string &text)
{
    noteLine(text);
    return Failure;
}

} // namespace

int runSearch(const std::vector<std::string> &args)
{
    ParsedLine line;
    std::string text;
    switch (readCommandLine(*findCommand("search"), args, line, text)) {
    case LineEnd::Invalid:
        noteLine(text);
        return UsageError;
    case LineEnd::Answer:
        std::fputs(text.c_str(), stdout);
        std::fflush(stdout);
        return 0;
    case LineEnd::Run:
        break;
    }
    if (!line.positional().empty()) {
        noteLine("Лишний аргумент: " + line.positional().front());
        return UsageError;
    }
    int32_t since = 0;
    if (line.isSet("since") && !readSinceDay(line.value("since"), since)) {
        noteLine("Неверная дата в --since: \"" + line.value("since")
                 + "\" (нужна ДД.ММ.ГГГГ или ГГГГ-ММ-ДД)");
        return UsageError;
    }

    std::string catalog = line.value("catalog");
    std::string books = line.value("books");
    if (catalog.empty() || books.empty()) {
        std::string error;
        std::string exe = platform::executableFolder(error);
        if (exe.empty())
            return searchFailed(error);
        if (exe.size() > 1)
            exe.pop_back();
        const std::string dir = platform::dataFolder(platform::chosenDataFolder(line.value("data")), exe,
                                                     platform::userDataFolder());
        if (catalog.empty())
            catalog = dir + "/tolvar.mdb";
        if (books.empty())
            books = dir + "/BOOKS";
    }
    if (const int error = platform::pathInfo(catalog).error) {
        if (error == ENOENT || error == ENOTDIR)
            return searchFailed("Каталог " + platform::absolutePath(catalog) + " не найден");
        return searchFailed("Не удалось открыть каталог " + platform::absolutePath(catalog) + ": "
                            + platform::systemErrorText(error));
    }

    std::string patterns[StoreView::FieldCount];
    const char *const names[StoreView::FieldCount] = {"author", "title", "series"};
    for (int f = 0; f < StoreView::FieldCount; ++f)
        patterns[f] = modTools::LikePatternOf(line.value(names[f]));
    Found found;
    std::vector<EngineBook> engine;
    try {
        // The stamp, the store's books and the engine's rows from one state of the file.
        modTools::EngineRef db = modTools::OpenCatalogFile(catalog);
        execute(db.get(), "begin", catalog);
        found = find(db.get(), catalog, patterns, since, line.isSet("yo-as-ye"));
        if (found.store)
            found.rows.resize(std::min(found.rows.size(), modTools::MaxSearchRowCount + 1));
        else
            engine = plainScan(db.get(), patterns, since, line.isSet("yo-as-ye"), catalog);
        const bool more = (found.store ? found.rows.size() : engine.size()) > modTools::MaxSearchRowCount;
        if (more && found.store)
            found.rows.pop_back();
        else if (more)
            engine.pop_back();
        if (found.store)
            engine = readFromEngine(db.get(), found.store->view(), found.rows, catalog);
        execute(db.get(), "commit", catalog);
        db.reset();
        // Without the copy the next search only takes longer.
        if (found.remade)
            modTools::SaveStoreFile(found.store->view(), found.store->stamp(),
                                    modTools::SavedStorePath(catalog));

        // The folder is read after the file is closed, so the catalog is not held meanwhile.
        std::vector<int32_t> onDisk;
        modTools::ForEachBookFileIn(books.c_str(), [&](int32_t id, const char *, size_t) {
            onDisk.push_back(id);
            return true;
        });
        std::sort(onDisk.begin(), onDisk.end());
        const bool json = line.isSet("json");
        const bool written = found.store
                ? printRows(stdout, found.store->view(), found.rows, engine, onDisk, json)
                : printEngineRows(stdout, engine, onDisk, json);
        if (more)
            std::fputs(moreBooksNote(), stderr);
        return std::fflush(stdout) == 0 && written ? 0 : Failure;
    } catch (const EngineError &e) {
        return searchFailed(e.what());
    } catch (const modTools::DamagedStore &) {
        return searchFailed("Сохраненная копия поиска \""
                            + platform::absolutePath(modTools::SavedStorePath(catalog)) + "\" повреждена");
    } catch (const std::bad_alloc &) {
        return searchFailed("Недостаточно памяти для поиска в каталоге \"" + catalog + '"');
    } catch (const std::exception &e) {
        return searchFailed("Ошибка поиска в каталоге \"" + catalog + "\" (" + e.what() + ')');
    }
}

} // namespace cli
