#pragma once
#include <QString>

// What the version check needs of the main window.
class OnlineHost {
public:
    virtual ~OnlineHost() = default;
    virtual void setStatusText(const QString &text) = 0;                             // panel "kStatus"
    virtual void setSyncCommand(const QString &caption, const QString &tooltip) = 0; // cmdSync
    virtual void closeMainWindow() = 0;                                              // normal closing
};

// The version check and the switch between on-line and off-line (sets g_bOffline).
void GoOnline(OnlineHost &host);
