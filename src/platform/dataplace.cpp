#include "platform/dataplace.h"
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform {

const char *installedMarker()
{
    return DZ_INSTALLED_MARKER;
}

DataPlace chooseDataPlace(const DataFolderFacts &facts)
{
    if (facts.chosen)
        return DataPlace::Chosen;
    if (facts.catalogBesideExe)
        return DataPlace::Portable;
    if (facts.installedLayout)
        return DataPlace::User;
    return facts.exeDirWritable ? DataPlace::Portable : DataPlace::User;
}

DataFolderFacts dataFolderFacts(const std::string &exeDir, bool chosen)
{
    struct stat st;
    DataFolderFacts facts;
    facts.chosen = chosen;
    facts.catalogBesideExe = lstat((exeDir + "/tolvar.mdb").c_str(), &st) == 0;
    facts.installedLayout = stat((exeDir + "/" + installedMarker()).c_str(), &st) == 0;
    facts.exeDirWritable = access(exeDir.c_str(), W_OK) == 0;
    return facts;
}

std::string dataFolder(const std::string &chosen, const std::string &exeDir, const std::string &userDir)
{
    switch (chooseDataPlace(dataFolderFacts(exeDir, !chosen.empty()))) {
    case DataPlace::Chosen:
        return chosen;
    case DataPlace::Portable:
        return exeDir;
    case DataPlace::User:
        break;
    }
    // Without a home folder there is no user's data folder: the executable's is all there is.
    return userDir.empty() ? exeDir : userDir;
}

namespace {

std::string withoutFinalSeparator(std::string dir)
{
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    return dir;
}

} // namespace

std::string userDataFolder()
{
    const char *xdg = std::getenv("XDG_DATA_HOME");
    std::string base = xdg ? xdg : "";
    if (base.empty()) {
        const char *home = std::getenv("HOME");
        const std::string h = home && *home ? cleanPath(home) : std::string("/");
        base = h + "/.local/share";
    }
    return withoutFinalSeparator(base) + "/" + UserDataFolderName;
}

std::string cleanPath(const std::string &path)
{
    if (path.empty())
        return path;
    const bool absolute = path[0] == '/';
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        size_t next = path.find('/', at);
        if (next == std::string::npos)
            next = path.size();
        const std::string part = path.substr(at, next - at);
        if (part == "..") {
            // A ".." that climbs above the start is kept, at the root too.
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = next + 1;
    }
    std::string out;
    for (const std::string &part : parts)
        out += (out.empty() && !absolute ? "" : "/") + part;
    if (out.empty())
        out = absolute ? "/" : ".";
    return out;
}

std::string absolutePath(const std::string &path)
{
    if (!path.empty() && path[0] == '/')
        return cleanPath(path);
    char cwd[PATH_MAX];
    const std::string base = getcwd(cwd, sizeof cwd) ? cwd : "/";
    return cleanPath(path.empty() ? base : base + "/" + path);
}

std::string chosenDataFolder(const std::string &dir)
{
    return dir.empty() ? std::string() : absolutePath(dir);
}

} // namespace platform
