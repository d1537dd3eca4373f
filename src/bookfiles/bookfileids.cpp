#include "bookfiles/bookfileids.h"
#include "platform/decimal.h"
#include <cstring>
#include <string_view>
#ifndef _WIN32
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace modTools {

std::optional<int32_t> BookIdOfName(const char *name, size_t len)
{
    static const char tail[] = "].txt";
    constexpr size_t tailLen = sizeof tail - 1;
    if (len < tailLen + 3)
        return std::nullopt;
    const char *end = name + len - tailLen;
    for (size_t i = 0; i < tailLen; ++i) {
        char c = end[i];
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
        if (c != tail[i])
            return std::nullopt;
    }
    const char *open = end;
    while (open > name && open[-1] != '[')
        --open;
    if (open - name < 2 || open[-2] != '.')
        return std::nullopt;
    const std::string_view id(open, size_t(end - open));
    // A plus sign, a leading zero and "-0" pass the number rules, but no name carries them.
    const size_t first = id.substr(0, 1) == "-" ? 1 : 0;
    if (id.size() > first && (id[first] == '+' || (id[first] == '0' && id != "0")))
        return std::nullopt;
    return platform::parseDecimal32(id);
}

#ifndef _WIN32
void ForEachBookFileIn(const char *dir, const std::function<bool(int32_t, const char *, size_t)> &visit)
{
    // The folder is read directly: a 10,000-file folder takes a few milliseconds this way,
    // several times less than through a Qt iterator.
    DIR *d = opendir(dir);
    if (!d)
        return;
    while (const dirent *e = readdir(d)) {
        const size_t len = std::strlen(e->d_name);
        const std::optional<int32_t> id = BookIdOfName(e->d_name, len);
        if (!id)
            continue;
        bool isFolder = e->d_type == DT_DIR;
        if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
            struct stat st;
            isFolder = fstatat(dirfd(d), e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        if (!isFolder && !visit(*id, e->d_name, len))
            break;
    }
    closedir(d);
}
#endif

} // namespace modTools
