#pragma once
#include <QStringList>

// Subcommands of doradozuduzo-cli that need Qt. Each gets the arguments after its own name and
// returns the process exit status; messages go to stderr. climain.cpp lists them in its table.
int runGet(const QStringList &args);
int runSync(const QStringList &args);
int runServe(const QStringList &args);
