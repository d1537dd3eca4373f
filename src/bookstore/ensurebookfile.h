#pragma once
#include <QString>
#include <functional>

class QWidget;

namespace modTools {

// The bare name of the book's file in the BOOKS folder, fetched first through the download
// window (owned by owner) when it is missing and the program is on-line; empty when there is
// none. setIcon, when given, receives the list mark: 2 on disk, 1 not (left alone off-line).
QString EnsureBookFile(qint32 id, std::function<void(int icon)> setIcon, QWidget *owner);

} // namespace modTools
