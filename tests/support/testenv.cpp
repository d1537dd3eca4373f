#include "testenv.h"
#include "platform/context.h"
#include "searchstore/searchstorekeeper.h"

TestEnv::TestEnv()
{
    platform::Context &context = platform::context();
    context.exeDir = m_dir.path();
    context.settingsFile = m_dir.path() + QStringLiteral("/settings.ini");
}

void resetProcessState()
{
    // The settings stay off the user's own store: what a later step writes goes nowhere.
    const QString settings = platform::context().settingsFile;
    // No worker goes on reading a catalog whose folder is about to go.
    modTools::StopSearchStore();
    modTools::ResetSessionForTesting();
    platform::resetContext();
    platform::context().settingsFile = settings;
}

TestEnv::~TestEnv()
{
    resetProcessState();
}
