#include "session/testhooks.h"
#include "session/homeaddress.h"
#include "session/offline.h"
#include "session/selectionlist.h"

namespace modTools {

void ResetSessionForTesting()
{
    ResetConfigForTesting();
    g_sSelectedBooks.clear();
    g_bOffline = false;
    SetHomeAddress(QString());
    SetFeedbackAddress(QString());
}

} // namespace modTools
