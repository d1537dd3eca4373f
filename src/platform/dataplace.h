#pragma once
#include <string>

// The rule that places the catalog and BOOKS, without Qt: the command line's search follows it
// before anything of Qt is loaded, and platform/datafolder.h answers the rest of the program
// through it.
namespace platform {

// The folder in the user's data folder (named as the settings' application).
inline constexpr char UserDataFolderName[] = "DoradoZuduzoApp";

enum class DataPlace {
    Chosen,   // a folder named for the run (--data DIR)
    Portable, // beside the executable
    User,     // the user's data folder (XDG data home on Linux)
};

// What the choice depends on, gathered from the disk by dataFolderFacts().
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

// The facts of an executable in exeDir (its folder, without a final "/"); chosen as given.
DataFolderFacts dataFolderFacts(const std::string &exeDir, bool chosen);

// The folder of the catalog and of BOOKS, without a final separator: chosen (already as
// chosenDataFolder makes it) when not empty, else by the rule; the user's data folder where
// the system names one (userDir not empty), the executable's otherwise.
std::string dataFolder(const std::string &chosen, const std::string &exeDir, const std::string &userDir);

// The user's own data folder of the program: $XDG_DATA_HOME/DoradoZuduzoApp, else
// $HOME/.local/share/DoradoZuduzoApp (the root folder for an empty HOME).
std::string userDataFolder();

// --data DIR as the rule takes it: absolute (from the working folder), "." and ".." and doubled
// "/" taken out, no final "/"; empty stays empty.
std::string chosenDataFolder(const std::string &dir);

// The path with "." and ".." taken out and no doubled or final "/" (the root stays "/"); a
// ".." that climbs above the path's start stays.
std::string cleanPath(const std::string &path);
// The path from the working folder when relative, then cleaned.
std::string absolutePath(const std::string &path);

} // namespace platform
