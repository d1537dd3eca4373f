#pragma once
#include "platform/context.h"
#include <QString>

// Message boxes with the classic styles and result codes. Engines call MsgBox without knowing
// who answers: the GUI installs the widget implementation, the CLI a non-interactive one, tests
// a scripted responder.
enum MsgBoxStyle {
    MsgWarningOk = 48,     // warning icon, OK
    MsgErrorOkCancel = 17, // error icon, OK and Cancel
    MsgWarningAbortRetryIgnore = 50,
    MsgErrorYesNo = 20,
    MsgWarningOkOpenFolder = 1048, // ours: a notice about a file, with OK and "Открыть папку"
};

enum MsgBoxResult {
    MsgOk = 1,
    MsgCancel = 2,
    MsgAbort = 3,
    MsgRetry = 4,
    MsgIgnore = 5,
    MsgYes = 6,
    MsgNo = 7,
    MsgOpenFolder = 100, // "Открыть папку" of MsgWarningOkOpenFolder
};

using MsgBoxHandler = platform::MsgBoxHandler;

int MsgBox(const QString &text, int style, const QString &title);

// Replaces the answering party; returns the previous one. An empty handler restores the
// non-interactive default (prints to stderr; answers OK, Cancel, Abort or No).
MsgBoxHandler setMsgBoxHandler(MsgBoxHandler handler);
