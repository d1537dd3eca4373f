#include "opds/windowserver.h"
#include "opds/opdsserver.h"
#include "platform/settings.h"
#include "session/offline.h"
#include <memory>

namespace opds {

namespace {

struct WindowServer {
    std::unique_ptr<OpdsServer> server;
    QString address;
    quint16 port = 0;
    QString error;
};

WindowServer &windowServer()
{
    static WindowServer s;
    return s;
}

} // namespace

void ApplyWindowServer()
{
    WindowServer &s = windowServer();
    const bool on =
            GetSetting(QStringLiteral("Misc"), QStringLiteral("OpdsServer")).trimmed() == QLatin1String("1");
    ServerOptions options = savedServerOptions();
    if (!on) {
        StopWindowServer();
        return;
    }
    if (s.server && s.server->isRunning() && s.address == options.address && s.port == options.port)
        return;
    StopWindowServer();
    // While the program works off-line a missing book is not fetched.
    options.mayDownload = [] { return !g_bOffline; };
    s.server = std::make_unique<OpdsServer>();
    s.address = options.address;
    s.port = options.port;
    if (!s.server->start(options, &s.error))
        s.server.reset();
}

void StopWindowServer()
{
    WindowServer &s = windowServer();
    s.server.reset();
    s.error.clear();
}

QString WindowServerNote()
{
    const WindowServer &s = windowServer();
    if (s.server)
        return QStringLiteral("Адрес каталога для читалки: ")
                + s.server->catalogUrls().join(QStringLiteral(", "));
    return s.error;
}

} // namespace opds
