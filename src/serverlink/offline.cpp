/*
 * Stores the off-line flag that GoOnline switches.
 */
#include "serverlink/offline.h"

// Starts false; GoOnline holds it true while checking.
bool g_bOffline = false;
