#pragma once

namespace platform {

// Mouse pointer: busy (11) or default (0), for the whole application.
enum MousePointer { PointerDefault = 0, PointerBusy = 11 };
void setMousePointer(int pointer);

} // namespace platform
