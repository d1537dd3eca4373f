#pragma once
#include <QString>

namespace mainwindow {

// The main window's two status panels: their keys, which are also their object names.
inline const QString kStatusKey = QStringLiteral("kStatus"); // the search's and on-line state's text
inline const QString kBooksKey = QStringLiteral("kBooks");   // the count of chosen books

} // namespace mainwindow
