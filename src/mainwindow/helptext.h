#pragma once
#include <QString>

namespace mainwindow {

// The help shown while the result list is hidden: fifteen lines joined by CR LF, no line break
// after the last one, which is the feedback address.
QString HelpText(const QString &feedbackAddress);
// The help as a screen reader reads it: its lines without the separator lines, one per line.
QString SpokenHelpText(const QString &helpText);

} // namespace mainwindow
