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
    settings::ResetOptionsForTesting();
    modTools::ResetSessionForTesting();
    modTools::ResetCatalogForTesting();
    modTools::ResetBookFilesForTesting();
    platform::resetNetworkManager();
    platform::resetContext();
    platform::context().settingsFile = settings;
}

TestEnv::~TestEnv()
{
    resetProcessState();
}
