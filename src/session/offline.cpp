/*
 * Defines the program-wide off-line flag, which starts out false.
 */
#include "session/offline.h"

bool g_bOffline = false;
