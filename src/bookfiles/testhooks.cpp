#include "bookfiles/testhooks.h"
#include "bookfiles/bookfiles.h"

namespace modTools {

void ResetBookFilesForTesting()
{
    SetBooksDirOverride(QString());
    SetBooksFolderSetting(QString());
}

} // namespace modTools
