#pragma once
#include <QString>
#include <functional>

class QNetworkReply;

// How long and how slowly a transfer (a document load or an HTTP request) may run, and the
// reasons, for the user, of one that is given up.
namespace platform {

// The slowest a transfer may be: once it has run for windowMs, fewer than bytesPerSecond ×
// windowMs / 1000 bytes in the last windowMs (but some: no bytes at all is silence, for the
// time-out) give it up, as a server that drips its answer would otherwise hold it for ever. A
// rate of 0: no minimum. Applies to the transfers started afterwards.
void setMinimumTransferRate(qint64 bytesPerSecond, int windowMs);

// For the transfers of this folder.
// A server silent for longer than the time-out: "Сервер не ответил за 30 с".
QString silenceReason();
// A transfer over its deadline of ms; what names the setting.
QString deadlineReason(int ms, const QString &what);
// Calls over once, when the reply is still there ms after now (0: never).
void watchDeadline(QNetworkReply *reply, int ms, std::function<void()> over);
// Calls tooSlow once with the reason when the reply stays under the minimum rate (none set:
// nothing is watched). The watch goes with the reply.
void watchRate(QNetworkReply *reply, std::function<void(const QString &reason)> tooSlow);

} // namespace platform
