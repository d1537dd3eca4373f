#pragma once
#include <QString>

// The one table of texts the user sees in place of what Qt and the C library say in English:
// reasons of network and file failures, and amounts of data. Whoever shows such a reason writes
// the original to stderr (logShownReason), so nothing is lost for a bug report.
namespace platform {

// Qt's reason of a failed transfer where it tells more than the error's code (networktext.h),
// e.g. "Decompression failed: ..." as a compressed answer that was not unpacked; empty for any other.
QString transferReasonText(const QString &reason);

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

// Writes the original reason to stderr beside the text shown for it (nothing when they are alike).
void logShownReason(const QString &original, const QString &shown);

// The above for one file reason, one status or one XML reason, with the original text on stderr.
QString fileErrorReason(const QString &reason);
QString httpStatusReason(int status, const QString &phrase);
QString xmlErrorReason(const QString &reason);

// "0 байт", "1 байт", "2 байта", "5 байт", "1023 байта", then one decimal and a unit of 1024:
// "1,0 КБ", "286,1 МБ", "1,5 ГБ".
QString sizeText(qint64 bytes);
// An amount per second, to the nearest unit shown: "512 байт/с", "1 байт/с" for 0,6, "1,2 МБ/с".
QString rateText(double bytesPerSecond);

} // namespace platform
