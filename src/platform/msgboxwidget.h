#pragma once

namespace platform {

// Installs the QMessageBox-based answerer of MsgBox (the GUI program calls it once).
void installWidgetMsgBox();

} // namespace platform
