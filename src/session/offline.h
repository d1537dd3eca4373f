#pragma once

// True while the program works off-line and while a version check runs.
extern bool g_bOffline;
