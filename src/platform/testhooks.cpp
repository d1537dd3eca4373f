#include "platform/testhooks.h"

namespace platform {

void resetContext()
{
    context() = Context();
}

void setExeDirForTesting(const QString &dir)
{
    QString cleaned = dir;
    while (cleaned.size() > 1 && (cleaned.endsWith(QLatin1Char('/')) || cleaned.endsWith(QLatin1Char('\\'))))
        cleaned.chop(1);
    context().exeDir = cleaned;
}

void setGuidSourceForTesting(std::function<QUuid()> source)
{
    context().newGuid = std::move(source);
}

void setViewerForTesting(std::function<bool(const QString &path)> fn)
{
    context().viewer = std::move(fn);
}

void setStartDetachedForTesting(StartDetachedFn fn)
{
    context().startDetached = std::move(fn);
}

void setShowInFolderForTesting(std::function<bool(const QString &filePath)> fn)
{
    context().showInFolder = std::move(fn);
}

} // namespace platform

void setSettingsFileForTesting(const QString &iniPath)
{
    platform::context().settingsFile = iniPath;
}
