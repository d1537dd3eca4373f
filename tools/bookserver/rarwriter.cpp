#include "rarwriter.h"

#include <array>

namespace {

constexpr quint8 kMainHead = 0x73;
constexpr quint8 kFileHead = 0x74;
constexpr quint8 kEndHead = 0x7b;

constexpr quint16 kLongBlock = 0x8000; // ADD_SIZE (here: the packed size) follows the header
constexpr quint16 kPassword = 0x0004;
constexpr quint16 kUnicodeName = 0x0200;
constexpr quint16 kDirectory = 0x00e0; // all dictionary bits set

constexpr quint8 kHostWin32 = 2;
constexpr quint8 kHostUnix = 3;
constexpr quint8 kMethodStore = 0x30;
constexpr quint8 kUnpackVersion = 29;

const std::array<quint32, 256> &crcTable()
{
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xedb88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

void put16(QByteArray &out, quint16 v)
{
    out.append(char(v & 0xff));
    out.append(char(v >> 8));
}

void put32(QByteArray &out, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        out.append(char((v >> (8 * i)) & 0xff));
}

// A block: CRC16 (low half of the CRC-32 over everything after the CRC field), type, flags,
// size, then the type's own fields.
QByteArray block(quint8 type, quint16 flags, const QByteArray &fields)
{
    QByteArray head;
    head.append(char(type));
    put16(head, flags);
    put16(head, quint16(2 + 1 + 2 + 2 + fields.size()));
    head.append(fields);
    QByteArray out;
    put16(out, quint16(rarCrc32(head) & 0xffff));
    out.append(head);
    return out;
}

quint32 dosTime(const QDateTime &when)
{
    const QDateTime t = when.isValid() ? when : QDateTime(QDate(2024, 1, 1), QTime(12, 0));
    const QDate d = t.date();
    const QTime c = t.time();
    const int year = qBound(1980, d.year(), 2107);
    return quint32(year - 1980) << 25 | quint32(d.month()) << 21 | quint32(d.day()) << 16
            | quint32(c.hour()) << 11 | quint32(c.minute()) << 5 | quint32(c.second() / 2);
}

bool isAscii(const QString &s)
{
    for (const QChar ch : s) {
        if (ch.unicode() >= 0x80)
            return false;
    }
    return true;
}

// The name field of a non-ASCII name: an 8-bit name ('_' for every character outside ASCII), a
// zero byte, then the UTF-16 form packed as: one "high byte", then groups of up to four
// characters, each group led by a byte of 2-bit codes (first character in the top bits):
// 0 = low byte only (high byte 0), 1 = low byte with the shared high byte, 2 = low and high byte.
QByteArray encodeUnicodeName(const QString &name)
{
    QByteArray out;
    for (const QChar ch : name)
        out.append(ch.unicode() < 0x80 ? char(ch.unicode()) : '_');
    out.append('\0');

    quint8 high = 0;
    for (const QChar ch : name) {
        if (ch.unicode() >> 8) {
            high = quint8(ch.unicode() >> 8);
            break;
        }
    }
    out.append(char(high));

    for (int i = 0; i < name.size(); i += 4) {
        const int flagsAt = out.size();
        out.append('\0');
        quint8 flags = 0;
        for (int k = 0; k < 4 && i + k < name.size(); ++k) {
            const quint16 u = name.at(i + k).unicode();
            const quint8 lo = quint8(u & 0xff);
            const quint8 hi = quint8(u >> 8);
            quint8 code;
            if (hi == 0) {
                code = 0;
                out.append(char(lo));
            } else if (hi == high) {
                code = 1;
                out.append(char(lo));
            } else {
                code = 2;
                out.append(char(lo));
                out.append(char(hi));
            }
            flags |= quint8(code << (6 - 2 * k));
        }
        out[flagsAt] = char(flags);
    }
    return out;
}

QByteArray fileBlock(const RarEntry &e)
{
    const bool dir = e.kind == RarEntry::Kind::Directory;
    const QByteArray data = dir ? QByteArray() : e.data;
    const qint64 unpacked = dir ? 0 : (e.declaredSize >= 0 ? e.declaredSize : data.size());

    quint16 flags = kLongBlock;
    if (dir)
        flags |= kDirectory;
    if (e.encrypted)
        flags |= kPassword;

    QByteArray name;
    if (isAscii(e.name)) {
        name = e.name.toLatin1();
    } else {
        flags |= kUnicodeName;
        name = encodeUnicodeName(e.name);
    }

    quint8 host = kHostWin32;
    quint32 attributes = dir ? 0x10 : 0x20;
    if (e.kind == RarEntry::Kind::Symlink) {
        host = kHostUnix;
        attributes = 0120777;
    }

    QByteArray fields;
    put32(fields, quint32(data.size())); // packed size
    put32(fields, quint32(unpacked));
    fields.append(char(host));
    put32(fields, rarCrc32(data));
    put32(fields, dosTime(e.modified));
    fields.append(char(kUnpackVersion));
    fields.append(char(kMethodStore));
    put16(fields, quint16(name.size()));
    put32(fields, attributes);
    fields.append(name);

    return block(kFileHead, flags, fields) + data;
}

} // namespace

quint32 rarCrc32(const QByteArray &data)
{
    const auto &table = crcTable();
    quint32 c = 0xffffffffu;
    for (const char b : data)
        c = table[(c ^ quint8(b)) & 0xff] ^ (c >> 8);
    return c ^ 0xffffffffu;
}

QByteArray makeRar(const QList<RarEntry> &entries)
{
    QByteArray out("Rar!\x1a\x07\x00", 7);
    out.append(block(kMainHead, 0, QByteArray(6, '\0'))); // two reserved fields
    for (const RarEntry &e : entries)
        out.append(fileBlock(e));
    out.append(block(kEndHead, 0, QByteArray()));
    return out;
}
