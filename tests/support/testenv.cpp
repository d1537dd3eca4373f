#include "testenv.h"
#include "platform/settings.h"
#include "platform/system.h"

TestEnv::TestEnv()
{
    platform::setExeDirForTesting(m_dir.path());
    setSettingsFileForTesting(m_dir.path() + QStringLiteral("/settings.ini"));
}

TestEnv::~TestEnv()
{
    platform::setExeDirForTesting(QString());
}
