#include "settings/testhooks.h"
#include "opds/windowserver.h"
#include "settings/options.h"

namespace settings {

void ResetOptionsForTesting()
{
    opds::StopWindowServer();
    SetSearchAsYouType(false);
}

} // namespace settings
