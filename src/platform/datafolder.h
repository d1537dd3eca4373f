#pragma once
#include <QString>

// Where the catalog (tolvar.mdb) and the BOOKS folder live. Every part asks here.
namespace platform {

enum class DataPlace {
    Chosen,   // a folder named for the run (--data DIR)
    Portable, // beside the executable
    User,     // the user's data folder (XDG data home on Linux)
};

// What the choice depends on, gathered from the disk by dataPlace().
struct DataFolderFacts {
    bool chosen = false;           // a folder was named for the run
    bool catalogBesideExe = false; // tolvar.mdb (or any entry of that name) beside the executable
    bool installedLayout = false;  // the executable sits in an installed tree (PREFIX/bin with
                                   // its desktop entry in PREFIX/share/applications)
    bool exeDirWritable = false;
};

// The rule: a folder named for the run wins; a catalog beside the executable makes a portable
// copy; an installed tree keeps its data with the user, even where the user may write into it
// (root, or a prefix in the home folder); otherwise a writable executable folder is portable
// and a read-only one is not.
DataPlace chooseDataPlace(const DataFolderFacts &facts);

DataPlace dataPlace();
// The folder of the catalog and of BOOKS, without a final separator.
QString dataDir();
// The user's own data folder of the program: ~/.local/share/DoradoZuduzoApp on Linux; empty
// where the system names none (then dataDir() stays with the executable's folder).
QString userDataDir();

// --data DIR: the catalog and BOOKS in dir for this run; empty returns to the rule.
void setChosenDataDir(const QString &dir);

} // namespace platform
