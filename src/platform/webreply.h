#pragma once
#include "platform/droptransfer.h"
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <utility>

// What the transfers of this folder ask of an address, a request and a reply.
namespace platform {

// Only web addresses: an address handed out by the server must not make us read local files.
bool isWebUrl(const QUrl &url);
QString badUrlReason(const QString &url);

// A request to target that gives up after the time-out and never answers from a cache.
QNetworkRequest webRequest(const QUrl &target);

// No answer to use: the connection failed, no status came, or an error came with a success
// status, so its body did not arrive whole (a compressed body whose unpacking was refused, say).
bool isNoAnswer(QNetworkReply::NetworkError error, const QVariant &status);

// A redirect that was not followed (to another scheme than the web's, or from https to http)
// is no answer: the reason names where it led. Empty for any other reply.
QString unfollowedRedirect(const QNetworkReply &reply, const QVariant &status);

// Lets go of the reply owner waits for, if any; afterwards it waits for none.
inline void dropReply(QNetworkReply *&reply, const QObject *owner)
{
    dropTransfer(std::exchange(reply, nullptr), owner);
}

} // namespace platform
