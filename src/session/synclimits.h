#pragma once
#include <QString>

// How much a server may send: settings of section "Misc" with sound defaults, so that no answer
// can take the client's memory or fill the catalog with megabytes of text.
namespace modTools {

struct SyncLimits {
    qint64 configBytes = 1024 * 1024;       // MaxConfigBytes: the configuration document
    qint64 portionBytes = 64 * 1024 * 1024; // MaxPortionBytes: one update portion
    int fieldChars = 4096;                  // MaxFieldChars: "A", "T" or "S" of a record
};

// The limits as the settings give them; a missing, non-numeric or non-positive value is the default.
SyncLimits CurrentSyncLimits();

// Cuts text to maxChars characters (a surrogate pair is one character and never split);
// true when something was cut.
bool CutToChars(QString &text, int maxChars);

} // namespace modTools
