#pragma once
#include "platform/columnsort.h"
#include <QRect>
#include <QString>

class QHeaderView;
class QWidget;

// A window's size and place, its list's column widths and sort, kept from one run to the next in
// section "Layout" of the settings, under the window's name; only while Misc/RememberLayout is on.
namespace platform {

bool rememberLayout();

void saveWindowLayout(const QString &name, const QWidget *window, const QHeaderView *header,
                      const ColumnSort &sort);
// Size and place of the last run, kept on a screen that can be seen; false when none was saved.
bool restoreWindowPlace(const QString &name, QWidget *window);
// The column widths, and the sort through sorter, of the last run.
void restoreListLayout(const QString &name, QHeaderView *header, ColumnSort &sort,
                       const ColumnSort::Sorter &sorter);
// Only the sort: a list filled after its window was made sorts then.
void restoreListSort(const QString &name, QHeaderView *header, ColumnSort &sort,
                     const ColumnSort::Sorter &sorter);

// The rectangle moved, and shrunk where it must be, into the available area of the screen it
// mostly lies on (the primary screen when it lies on none).
QRect keptOnScreen(const QRect &wanted);

} // namespace platform
