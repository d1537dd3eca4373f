/*
 * Picks the data place from facts already gathered, without touching the disk; the tests run in
 * order of precedence and the first that holds decides.
 */
#include "platform/dataplace.h"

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

} // namespace platform
