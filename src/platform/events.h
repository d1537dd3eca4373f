#pragma once

// Lets the event loop process pending events once, then returns.
void DoEvents();
