#pragma once
#include <QNetworkReply>
#include <QString>

// Russian texts for the reasons of failed transfers, with the other user texts (usertext.h).
namespace platform {

// The reason of a transfer that got no usable answer, e.g. "Сервер закрыл соединение".
QString networkErrorText(QNetworkReply::NetworkError error);
// The same, told more exactly by Qt's reason where it names what the code does not, e.g.
// "Decompression failed: ..." as a compressed answer that was not unpacked.
QString networkErrorText(QNetworkReply::NetworkError error, const QString &reason);

// The above for one reply, with the original text on stderr.
QString networkErrorReason(const QNetworkReply &reply);

} // namespace platform
