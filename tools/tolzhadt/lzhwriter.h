#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QString>

class QFileDevice;
class QIODevice;

// An LZH archive written member after member into a file: level-1 headers with the member's
// CRC-16, -lh5- data, or -lh0- (stored) where coding would not make the member smaller, and the
// end mark. Every size of the format is 32 bits wide: a member or an archive past that is refused.
class LzhWriter {
public:
    static constexpr quint64 FormatLimit = 0xFFFFFFFFull;

    // limit: the largest archive (and member) in bytes; tests lower it.
    explicit LzhWriter(QFileDevice *out, quint64 limit = FormatLimit);

    struct Member {
        QByteArray name; // as stored: the bare file name in the list's encoding
        QDateTime modified;
        quint64 size = 0;   // bytes read
        quint64 packed = 0; // bytes of data in the archive
        bool stored = false;
        quint16 crc = 0;
    };

    enum class Result {
        Added,
        SourceFailed, // the member's file could not be read: nothing of it is in the archive
        TooLarge,     // the member is past the format's sizes: nothing of it is in the archive
        OutputFailed, // writing the archive failed, or it would grow past the limit: the archive is lost
    };

    // Reads source from its start to its end. On anything but Added, *error tells why.
    Result add(Member *member, QIODevice *source, QString *error);
    // The end mark; false (with the reason) when it cannot be written.
    bool finish(QString *error);

    quint64 bytesWritten() const { return m_end; }

private:
    bool writeAt(qint64 pos, const QByteArray &bytes, QString *error);
    bool rollBack(qint64 pos, QString *error);
    // The next chunk of a member into chunk (ChunkSize bytes), counted in *read: its length, 0 at
    // the end, -1 with *failed and *error when the file cannot be read or the member grows too large.
    qint64 readChunk(QIODevice *source, char *chunk, quint64 *read, Result *failed, QString *error) const;
    Result pack(Member *member, QIODevice *source, qint64 dataPos, QString *error);
    Result store(Member *member, QIODevice *source, qint64 dataPos, QString *error);

    QFileDevice *m_out;
    quint64 m_limit;
    quint64 m_end = 0; // where the next member's header goes
};

// The level-1 header of a member with the given method ("-lh5-" or "-lh0-") and data size.
QByteArray lzhHeader(const LzhWriter::Member &member, const char *method, quint64 dataSize);
