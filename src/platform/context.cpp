#include "platform/context.h"

namespace platform {

Context &context()
{
    static Context instance;
    return instance;
}

} // namespace platform
