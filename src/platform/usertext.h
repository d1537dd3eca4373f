#pragma once
#include <QNetworkReply>
#include <QString>

// The one table of texts the user sees in place of what Qt and the C library say in English:
// reasons of network and file failures, and amounts of data. Whoever shows such a reason writes
// the original to stderr (shownReason), so nothing is lost for a bug report.
namespace platform {

// The reason of a transfer that got no usable answer, e.g. "Сервер закрыл соединение".
QString networkErrorText(QNetworkReply::NetworkError error);
// The same, told more exactly by Qt's reason where it names what the code does not, e.g.
// "Decompression failed: ..." as a compressed answer that was not unpacked.
QString networkErrorText(QNetworkReply::NetworkError error, const QString &reason);

// A reason from Qt's file classes or from the C library (QFile::errorString(), strerror()), e.g.
// "Cannot open destination file: File name too long" or "No space left on device". Paths
// inside a known phrase stay as they are; an unknown text with Cyrillic letters (the C library
// of a Russian system) is returned unchanged, an unknown English one gives a general Russian text.
QString fileErrorText(const QString &reason);

// A reason of Qt's XML reader, e.g. "Encountered incorrectly encoded content." as "Текст документа
// не в объявленной кодировке."; an unknown English one gives a general Russian text.
QString xmlErrorText(const QString &reason);

// An HTTP answer with a failure status, e.g. "Сервер временно недоступен (HTTP 503)"; a status
// without a Russian text keeps the server's phrase after the code: "HTTP 418 I'm a teapot".
QString httpStatusText(int status, const QString &phrase);

// The above for one reply, one file reason or one status, with the original text on stderr.
QString networkErrorReason(const QNetworkReply &reply);
QString fileErrorReason(const QString &reason);
QString httpStatusReason(int status, const QString &phrase);
QString xmlErrorReason(const QString &reason);

// "0 байт", "1 байт", "2 байта", "5 байт", "1023 байта", then one decimal and a unit of 1024:
// "1,0 КБ", "286,1 МБ", "1,5 ГБ".
QString sizeText(qint64 bytes);
// An amount per second, to the nearest unit shown: "512 байт/с", "1 байт/с" for 0,6, "1,2 МБ/с".
QString rateText(double bytesPerSecond);

} // namespace platform
