#include "lzhwriter.h"
#include "crc16.h"
#include "lh5encoder.h"
#include "platform/filewrite.h"
#include <QFileDevice>
#include <QIODevice>
#include <algorithm>
#include <vector>

namespace {

constexpr qint64 ChunkSize = 1 << 16;
// With 230 name bytes the base header is 257 bytes long, and its size field, which leaves out the
// first two, holds 255. One more name byte would overflow it.
constexpr int NameInBaseHeader = 230; // the base header's size is one byte
constexpr uint8_t ExtFileName = 0x01;

// Appends the lowest bytes of v, least significant first; bits above the given byte count are
// dropped.
void putLe(QByteArray &b, quint64 v, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        b += char((v >> (8 * i)) & 0xFF);
}

// MS-DOS time and date in one 32-bit word (time in the low half); before 1980 counts as 1980.
quint32 dosTime(const QDateTime &when)
{
    // A member without a valid date gets the current time.
    QDateTime t = when.isValid() ? when.toLocalTime() : QDateTime::currentDateTime();
    const QDate d = t.date();
    const QTime tm = t.time();
    if (d.year() < 1980)
        return (1u << 5 | 1u) << 16;
    // The year has seven bits, counted from 1980, so 2107 is the last that fits.
    const int year = std::min(d.year(), 2107);
    const quint32 date = quint32((year - 1980) << 9 | d.month() << 5 | d.day());
    // Seconds are halved to fit five bits. 2024-03-15 12:30:44 gives date 0x586F and time 0x63D6,
    // together 0x586F63D6.
    const quint32 time = quint32(tm.hour() << 11 | tm.minute() << 5 | tm.second() / 2);
    return date << 16 | time;
}

} // namespace

// The length of the result depends on the name alone, not on method, sizes or CRC. add() relies on
// this when it writes the final header over the provisional one.
QByteArray lzhHeader(const LzhWriter::Member &member, const char *method, quint64 dataSize)
{
    const bool nameInExt = member.name.size() > NameInBaseHeader;
    const QByteArray baseName = nameInExt ? QByteArray() : member.name;
    QByteArray ext;
    if (nameInExt) {
        putLe(ext, quint64(1 + member.name.size() + 2), 2); // its size: type, name, next size
        ext += char(ExtFileName);
        ext += member.name;
        putLe(ext, 0, 2);
    }
    // Level 1: the packed size counts the extended headers that follow the base header.
    const quint64 extSize = nameInExt ? quint64(ext.size() - 2) : 0;
    QByteArray h;
    h += char(0); // header size, set below
    h += char(0); // checksum, set below
    h += method;
    // The extended header's first two bytes belong to the base header and are not counted here: a
    // 300-byte name makes ext 305 bytes long, so 1000 bytes of data are recorded as 1303.
    putLe(h, dataSize + extSize, 4);
    putLe(h, member.size, 4);
    putLe(h, dosTime(member.modified), 4);
    h += char(0x20); // attribute: archive
    h += char(1);    // header level
    h += char(baseName.size());
    h += baseName;
    putLe(h, member.crc, 2);
    h += 'M'; // made on MS-DOS: no attributes of other systems
    if (nameInExt)
        h += ext; // starts with the next header's size, which ends the base header
    else
        putLe(h, 0, 2);
    // 27 is every fixed byte of the base header, including the two-byte size of the next header.
    // The checksum covers all of it after the first two bytes, modulo 256, but not the rest of
    // ext.
    const int baseSize = 27 + baseName.size();
    h[0] = char(baseSize - 2);
    quint8 sum = 0;
    for (int i = 2; i < baseSize; ++i)
        sum = quint8(sum + quint8(h.at(i)));
    h[1] = char(sum);
    return h;
}

LzhWriter::LzhWriter(QFileDevice *out, quint64 limit) : m_out(out), m_limit(limit) {}

bool LzhWriter::writeAt(qint64 pos, const QByteArray &bytes, QString *error)
{
    if (m_out->pos() != pos && !m_out->seek(pos)) {
        *error = m_out->errorString();
        return false;
    }
    if (!platform::writeAll(*m_out, bytes.constData(), bytes.size())) {
        *error = m_out->errorString();
        return false;
    }
    return true;
}

bool LzhWriter::rollBack(qint64 pos, QString *error)
{
    // Buffered bytes must reach the file before it is cut, and the seek leaves the next write
    // starting at the new end.
    if (!m_out->flush() || !m_out->resize(pos) || !m_out->seek(pos)) {
        *error = m_out->errorString();
        return false;
    }
    return true;
}

LzhWriter::Result LzhWriter::add(Member *member, QIODevice *source, QString *error)
{
    const qint64 headerPos = qint64(m_end);
    const quint64 expected = quint64(source->size());
    if (expected > m_limit || expected > FormatLimit) {
        *error = QStringLiteral("больше %1 байт, предела формата").arg(std::min(m_limit, FormatLimit));
        return Result::TooLarge;
    }
    member->size = expected;
    // Size and CRC are not known yet; this header only reserves its space, so that the data can
    // follow at its final offset.
    const QByteArray header = lzhHeader(*member, "-lh5-", 0);
    if (!writeAt(headerPos, header, error))
        return Result::OutputFailed;
    const qint64 dataPos = headerPos + header.size();

    Result r = pack(member, source, dataPos, error);
    // An empty member always passes this test, since its size is 0, and so ends up stored.
    if (r == Result::Added && member->packed >= member->size) {
        // Coding did not pay: the member is stored instead, over what was written.
        if (!source->seek(0)) {
            *error = source->errorString();
            r = Result::SourceFailed;
        } else {
            r = store(member, source, dataPos, error);
        }
    }
    if (r == Result::SourceFailed || r == Result::TooLarge) {
        // A separate string keeps the original reason in *error when the roll back succeeds.
        QString why;
        if (!rollBack(headerPos, &why)) {
            *error = why;
            return Result::OutputFailed;
        }
        return r;
    }
    if (r != Result::Added)
        return r;

    const QByteArray final = lzhHeader(*member, member->stored ? "-lh0-" : "-lh5-", member->packed);
    const qint64 end = dataPos + qint64(member->packed);
    // The extra byte keeps room for the end mark that finish() adds.
    if (quint64(end) + 1 > m_limit) {
        *error = QStringLiteral("архив больше %1 байт, предела формата").arg(m_limit);
        return Result::OutputFailed;
    }
    if (!writeAt(headerPos, final, error) || !m_out->seek(end)) {
        // writeAt() reports its own failure but a failed seek does not, so this relies on *error
        // being empty when add() is called.
        if (error->isEmpty())
            *error = m_out->errorString();
        return Result::OutputFailed;
    }
    m_end = quint64(end);
    return Result::Added;
}

qint64 LzhWriter::readChunk(QIODevice *source, char *chunk, quint64 *read, Result *failed,
                            QString *error) const
{
    const qint64 n = source->read(chunk, ChunkSize);
    if (n < 0) {
        *error = source->errorString();
        *failed = Result::SourceFailed;
        return -1;
    }
    *read += quint64(n);
    if (*read > FormatLimit || *read > m_limit) {
        *error = QStringLiteral("больше %1 байт, предела формата").arg(std::min(m_limit, FormatLimit));
        *failed = Result::TooLarge;
        return -1;
    }
    return n;
}

LzhWriter::Result LzhWriter::pack(Member *member, QIODevice *source, qint64 dataPos, QString *error)
{
    Lh5Encoder encoder;
    std::vector<uint8_t> chunk(ChunkSize);
    quint16 crc = 0;
    quint64 read = 0, packed = 0;
    bool gaveUp = false;
    auto drain = [&]() {
        std::vector<uint8_t> &out = encoder.output();
        if (!out.empty() && !gaveUp) {
            if (!platform::writeAll(*m_out, reinterpret_cast<const char *>(out.data()), qint64(out.size()))) {
                *error = m_out->errorString();
                out.clear();
                return false;
            }
            packed += out.size();
        }
        out.clear();
        // Once the coded data reaches the member's size, storing it is smaller: stop coding.
        if (packed >= member->size && member->size > 0)
            gaveUp = true;
        return true;
    };
    if (m_out->pos() != dataPos && !m_out->seek(dataPos)) {
        *error = m_out->errorString();
        return Result::OutputFailed;
    }
    for (;;) {
        Result failed = Result::Added;
        const qint64 n = readChunk(source, reinterpret_cast<char *>(chunk.data()), &read, &failed, error);
        if (n < 0)
            return failed;
        if (n == 0)
            break;
        crc = crc16Update(crc, chunk.data(), size_t(n));
        if (!gaveUp) {
            encoder.feed(chunk.data(), size_t(n));
            if (!drain())
                return Result::OutputFailed;
        }
    }
    if (!gaveUp) {
        encoder.finish();
        if (!drain())
            return Result::OutputFailed;
    }
    member->size = read; // the file may have changed since its size was asked
    member->crc = crc;
    member->stored = false;
    member->packed = gaveUp ? std::max(packed, read) : packed;
    return Result::Added;
}

LzhWriter::Result LzhWriter::store(Member *member, QIODevice *source, qint64 dataPos, QString *error)
{
    // Whatever coded bytes went past the stored data's end are cut off first.
    if (!rollBack(dataPos, error))
        return Result::OutputFailed;
    std::vector<char> chunk(ChunkSize);
    quint16 crc = 0;
    quint64 read = 0;
    for (;;) {
        Result failed = Result::Added;
        const qint64 n = readChunk(source, chunk.data(), &read, &failed, error);
        if (n < 0)
            return failed;
        if (n == 0)
            break;
        crc = crc16Update(crc, reinterpret_cast<const uint8_t *>(chunk.data()), size_t(n));
        if (!platform::writeAll(*m_out, chunk.data(), n)) {
            *error = m_out->errorString();
            return Result::OutputFailed;
        }
    }
    member->size = read;
    member->crc = crc;
    member->stored = true;
    member->packed = read;
    return Result::Added;
}

bool LzhWriter::finish(QString *error)
{
    if (m_end + 1 > m_limit) {
        *error = QStringLiteral("архив больше %1 байт, предела формата").arg(m_limit);
        return false;
    }
    // A zero byte where the next header's size would stand ends the archive; bytesWritten() then
    // includes it.
    if (!writeAt(qint64(m_end), QByteArray(1, '\0'), error))
        return false;
    ++m_end;
    if (!m_out->flush()) {
        *error = m_out->errorString();
        return false;
    }
    return true;
}
