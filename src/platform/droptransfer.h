#pragma once
#include <QObject>

namespace platform {

// Lets go of a transfer that may still be running (a QNetworkReply, an HttpRequest, an
// XmlDocument): its signals to receiver are cut first, so its own abort reaches nobody, and it
// is deleted later, as it may be the sender of the signal being handled. Null does nothing.
template<class Transfer>
void dropTransfer(Transfer *transfer, const QObject *receiver)
{
    if (!transfer)
        return;
    QObject::disconnect(transfer, nullptr, receiver, nullptr);
    transfer->abort();
    transfer->deleteLater();
}

} // namespace platform
