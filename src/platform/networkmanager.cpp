#include "platform/networkmanager.h"
#include "platform/testhooks.h"
#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxyFactory>
#include <QNetworkReply>
#include <QPointer>

namespace platform {

namespace {

// Owned by the application so that it goes before the network stack does.
QPointer<QNetworkAccessManager> g_networkManager;

} // namespace

QNetworkAccessManager &networkManager()
{
    if (!g_networkManager) {
        QNetworkProxyFactory::setUseSystemConfiguration(true);
        g_networkManager = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return *g_networkManager;
}

void resetNetworkManager()
{
    // A transfer still under way keeps the manager it runs on, which goes with the application.
    if (g_networkManager && g_networkManager->findChildren<QNetworkReply *>().isEmpty())
        delete g_networkManager.data();
    g_networkManager = nullptr;
}

} // namespace platform
