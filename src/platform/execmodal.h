#pragma once

class QDialog;
class QWidget;

namespace platform {

// Shows the dialog modally; once it has closed, the window that opened it (its parent's window)
// is made active again and the control that had the focus there gets it back. A window manager
// may do that on its own; without one, and offscreen, nobody would, and the keys would go nowhere.
int execModal(QDialog &dialog);

// Brings the window up from the task bar and in front of the others, or the modal window that
// it has open over it, which is where the keys go.
void bringToFront(QWidget *window);

} // namespace platform
