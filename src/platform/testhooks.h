#pragma once
// For tests and benchmarks only (the program's own files include it only where they define its
// hooks): the platform's services and paths replaced, and the program context put back.
#include "platform/context.h"
#include <QString>
#include <QUuid>
#include <functional>

namespace platform {

// Everything of the context back to its defaults (context.h).
void resetContext();
// The next request gets a new network manager: no connection, cookie or cache of an earlier one.
void resetNetworkManager();

void setExeDirForTesting(const QString &dir);                // empty restores the real folder
void setGuidSourceForTesting(std::function<QUuid()> source); // empty restores QUuid::createUuid
void setViewerForTesting(std::function<bool(const QString &path)> viewer);
void setStartDetachedForTesting(StartDetachedFn fn);
void setShowInFolderForTesting(std::function<bool(const QString &filePath)> fn);

} // namespace platform

// Points the settings store at a file of the test's own, so a user's real settings are never
// touched.
void setSettingsFileForTesting(const QString &iniPath);
