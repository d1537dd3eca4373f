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
// w is 1 only inside a transaction of the program's own writer, which notes its changes itself.
inline const char *const StateSql =
        "create table b_state (id text not null, g integer not null, w integer not null default 0)";
inline const char *const StateWriterColumnSql = "alter table b_state add column w integer not null default 0";
// Every book whose row changed, with the generation of its last change: a store at generation
// G reads afresh only the books noted after G.
inline const char *const ChangedSql =
        "create table if not exists b_changed (n integer primary key, g integer not null)";

// A change of table b by any other program (a script, the engine's own shell, a repair) is
// noted as the program's own writer notes its changes: the generation goes up and the book is
// noted, in the same transaction. The program's writer sets w and is passed over.
// How many of those triggers the file has: all three, or it notes nothing of other programs.
inline const char *const NotingTriggerCountSql =
        "(select count(*) from sqlite_master where type = 'trigger' and tbl_name = 'b'"
        " and name in ('b_noted_insert', 'b_noted_update', 'b_noted_delete'))";
inline const char *const NotingTriggersSql =
        "create trigger b_noted_insert after insert on b when (select w from b_state) = 0 begin"
        " update b_state set g = g + 1;"
        " insert or replace into b_changed (n, g) select new.n, g from b_state; end;"
        "create trigger b_noted_update after update on b when (select w from b_state) = 0 begin"
        " update b_state set g = g + 1;"
        " insert or replace into b_changed (n, g) select old.n, g from b_state;"
        " insert or replace into b_changed (n, g) select new.n, g from b_state; end;"
        "create trigger b_noted_delete after delete on b when (select w from b_state) = 0 begin"
        " update b_state set g = g + 1;"
        " insert or replace into b_changed (n, g) select old.n, g from b_state; end";

} // namespace modTools::schema
