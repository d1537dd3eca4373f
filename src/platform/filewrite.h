#pragma once
#include <QFileDevice>
#include <QString>

// Writing a file so that a failure says why, and the Russian text of that why.
namespace platform {

// Writes all size bytes, again after a short write, so that a failure leaves the device's error
// set (a full disk: QFileDevice::ResourceError). False when not everything was written. On a
// buffered device a short write only shows at the flush, without a reason: open it Unbuffered.
bool writeAll(QFileDevice &file, const char *data, qint64 size);

// "Недостаточно места на диске: не удалось записать файл "path"".
QString diskFullText(const QString &path);

// Why file could not be opened or written, in Russian (fileErrorReason). A file whose folder is
// missing fails as "no such file"; the cause is that the folder could not be made (a read-only
// disk, no permission), and that is named with the folder.
QString writeFailureReason(const QFileDevice &file);

// Why a write to file failed, for the user, with the file's path: a full disk is named as such.
QString writeFailureText(const QFileDevice &file);

} // namespace platform
