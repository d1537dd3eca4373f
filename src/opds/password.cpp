#include "opds/password.h"
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace opds {

namespace {

constexpr int Iterations = 20000;
constexpr int HashBytes = 32;

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, iterations,
                                              HashBytes);
}

} // namespace

QString hashPassword(const QString &password)
{
    QByteArray salt(16, '\0');
    QRandomGenerator::system()->generate(salt.begin(), salt.end());
    return QStringLiteral("pbkdf2-sha256:%1:%2:%3")
            .arg(Iterations)
            .arg(QString::fromLatin1(salt.toBase64()),
                 QString::fromLatin1(derive(password, salt, Iterations).toBase64()));
}

bool passwordMatches(const QString &password, const QString &stored)
{
    const QStringList parts = stored.trimmed().split(QLatin1Char(':'));
    if (parts.size() != 4 || parts[0] != QLatin1String("pbkdf2-sha256"))
        return false;
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations < 1 || iterations > 10000000)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[2].toLatin1());
    const QByteArray expected = QByteArray::fromBase64(parts[3].toLatin1());
    if (salt.isEmpty() || expected.size() != HashBytes)
        return false;
    const QByteArray got = derive(password, salt, iterations);
    // Every byte compared, whatever the first difference.
    unsigned char diff = 0;
    for (int i = 0; i < HashBytes; ++i)
        diff |= static_cast<unsigned char>(got[i] ^ expected[i]);
    return diff == 0;
}

} // namespace opds
