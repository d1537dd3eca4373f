#pragma once
// The structure of a catalog file as this version makes it, shared by the catalog maker and the
// migration of older files on open.
namespace modTools::schema {

inline const char *const TableSql = "create table b ("
                                    " n integer primary key,"
                                    " a text, t text, s text,"
                                    " p integer not null default 0,"
                                    " d integer not null default 0,"
                                    " z integer not null default 0)";

// The newest record (the caption, the synchronization's start) is read from it; searches by
// date are answered by the search store, so it carries nothing else.
inline const char *const DateIndexSql = "create index b_d on b(d)";

// The file's own ID and the number of changes written to table b so far: together they tell a
// search store (in memory or saved beside the file) whether it still shows this file's rows.
inline const char *const StateSql = "create table b_state (id text not null, g integer not null)";
// Every book whose row changed, with the generation of its last change: a store at generation
// G reads afresh only the books noted after G.
inline const char *const ChangedSql =
        "create table if not exists b_changed (n integer primary key, g integer not null)";

} // namespace modTools::schema
