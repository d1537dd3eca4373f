#pragma once
#include <QByteArray>
#include <QString>

// The catalog server's password, kept only as a salted PBKDF2-SHA256 hash:
// "pbkdf2-sha256:<iterations>:<salt, base64>:<hash, base64>".
namespace opds {

QString hashPassword(const QString &password);
// Whether the password is the one the stored hash was made from; false for a malformed hash.
bool passwordMatches(const QString &password, const QString &stored);

} // namespace opds
