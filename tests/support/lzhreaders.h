#pragma once
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The two LZH readers the project did not write, run as programs: libarchive's bsdtar and lhasa's
// lha. Each call is false, with what the reader said in *error, when the reader reports a problem.
namespace lzhreaders {

// Member names in archive order.
bool bsdtarList(const QString &archive, QStringList *names, QString *error);
// Extracts every member into dir (which must exist); libarchive checks each member's CRC.
bool bsdtarExtract(const QString &archive, const QString &dir, QString *error);

struct LhaMember {
    QByteArray name;   // as lha shows it: bytes outside ASCII as '?'
    QByteArray method; // "-lh5-", "-lh0-"
    quint64 size = 0;
    quint64 packed = 0;
    quint16 crc = 0;
};
// "lha -v": the members with their methods and CRCs.
bool lhaList(const QString &archive, QList<LhaMember> *members, QString *error);
// "lha -t": true when every member was tested without an error; *tested gets their names.
bool lhaTest(const QString &archive, QList<QByteArray> *tested, QString *error);
bool lhaExtract(const QString &archive, const QString &dir, QString *error);

// A name as lha shows it.
QByteArray lhaShown(const QString &name);
// The CRC-16 of LZH members, computed here bit by bit, apart from the converter's table.
quint16 crc16(const QByteArray &data);

} // namespace lzhreaders
