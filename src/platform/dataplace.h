#pragma once

// The rule that places the catalog and BOOKS, without Qt: the command line's quick search
// follows it before Qt is loaded (platform/datafolder.h gathers the facts for the rest).
namespace platform {

// The folder in the user's data folder (named as the settings' application).
inline constexpr char UserDataFolderName[] = "DoradoZuduzoApp";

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

// Where an installed tree keeps the desktop entry, from the executable's folder: an executable
// with it there is an installed copy.
const char *installedMarker();

// The rule: a folder named for the run wins; a catalog beside the executable makes a portable
// copy; an installed tree keeps its data with the user, even where the user may write into it
// (root, or a prefix in the home folder); otherwise a writable executable folder is portable
// and a read-only one is not.
DataPlace chooseDataPlace(const DataFolderFacts &facts);

} // namespace platform
