#include "cli/commands.h"
#include "cli/options.h"
#include "opds/opdsserver.h"
#include "opds/password.h"
#include "platform/settings.h"
#include "platform/tempfiles.h"
#include "searchstore/searchstorekeeper.h"
#include "settings/options.h"
#include <QEventLoop>
#include <cstdio>
#include <iostream>
#include <string>

namespace {

using cli::note;

} // namespace

// Serves the catalog to reading devices as OPDS until the process is ended (Ctrl+C, SIGTERM).
int runServe(const QStringList &args)
{
    cli::CommandLine line("serve");
    if (!line.parse(args) || !line.noPositional())
        return cli::UsageError;
    const cli::CommandLine &p = line;

    if (p.isSet("set-password")) {
        std::string typed;
        std::getline(std::cin, typed);
        if (!typed.empty() && typed.back() == '\r')
            typed.pop_back();
        if (typed.empty()) {
            note(QStringLiteral("Пароль не указан: в stdin пусто."));
            return cli::UsageError;
        }
        SaveSetting(QStringLiteral("Misc"), QStringLiteral("OpdsPasswordHash"),
                    opds::hashPassword(QString::fromLocal8Bit(typed.c_str())));
        return 0;
    }
    if (p.isSet("clear-password")) {
        SaveSetting(QStringLiteral("Misc"), QStringLiteral("OpdsPasswordHash"), QString());
        return 0;
    }

    // A catalog that is not there is an error: the server only reads it.
    line.applyShared(cli::CommandLine::ExistingCatalog);
    opds::ServerOptions options = opds::savedServerOptions();
    if (p.isSet("port")) {
        bool ok = false;
        const int port = p.value("port").toInt(&ok);
        if (!ok || port < 0 || port > 65535) {
            note(QStringLiteral("Неверный порт: ") + p.value("port"));
            return cli::UsageError;
        }
        options.port = quint16(port);
    }
    if (p.isSet("bind"))
        options.address = p.value("bind").trimmed();
    // Without a window nobody turns the program off-line: a missing book is fetched, as get does.
    options.mayDownload = [] { return true; };

    platform::removeTempFilesOnSignals();
    // The search options of section Misc hold for the catalog's search feed as for the window.
    settings::ApplyOptions();
    modTools::StartSearchStore();
    opds::OpdsServer server;
    QString error;
    if (!server.start(options, &error)) {
        note(error);
        return cli::Failure;
    }
    if (!opds::isLoopback(options.address) && options.passwordHash.isEmpty())
        note(QStringLiteral("Внимание: каталог открыт для всей сети без пароля (serve --set-password)"));
    for (const QString &url : server.catalogUrls())
        std::printf("%s\n", url.toLocal8Bit().constData());
    std::fflush(stdout);
    QEventLoop loop;
    loop.exec();
    return 0;
}
