#pragma once

class QNetworkAccessManager;

namespace platform {

// The one network manager of the process; it uses the system's proxy settings.
QNetworkAccessManager &networkManager();

} // namespace platform
