#pragma once
#include <QString>

// The rate a synchronization is held to: the engine alone writing the records of a library file
// (the book server's catalog.tsv) into a catalog, as fast as it can: records read into memory
// first (not timed), written in order of ID with "insert or replace" through one prepared
// statement, the page cache, mapping and log bound of the synchronization's connection, then
// the log checkpointed into the file. `portion` records to a transaction; 0: all in one. With
// serverOrder the transactions hold the records as the server sends them (time order), each
// transaction's records in order of ID, as a synchronization writes its portions.
// With ownNotes the writer notes its changes as the program's own writer does (the file's
// noting triggers passed over, the changed books noted once per transaction after the rows)
// instead of through those triggers, one note per row as another program's change.
struct PlainWrite {
    int records = 0;
    double seconds = 0;
    double logPeakMb = 0; // the write-ahead log at its largest, looked at every 256 records
};

PlainWrite writePlain(const QString &catalog, const QString &library, int portion, bool serverOrder = false,
                      bool ownNotes = false);
