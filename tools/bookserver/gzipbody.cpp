#include "gzipbody.h"

#include <zlib.h>

#include <algorithm>

QByteArray gzipPadded(const QByteArray &body, qint64 expandedBytes)
{
    z_stream z{};
    // windowBits 15 + 16: a gzip header and trailer around the deflate data. Run-length matches
    // pack the spaces as tightly as a full search does, in half the time.
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_RLE) != Z_OK)
        return QByteArray();
    QByteArray out;
    QByteArray chunk(64 * 1024, '\0');
    const auto pump = [&](const char *data, qint64 size, int flush) {
        z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
        z.avail_in = uInt(size);
        do {
            z.next_out = reinterpret_cast<Bytef *>(chunk.data());
            z.avail_out = uInt(chunk.size());
            deflate(&z, flush);
            out.append(chunk.constData(), chunk.size() - qsizetype(z.avail_out));
        } while (z.avail_out == 0);
    };
    pump(body.constData(), body.size(), Z_NO_FLUSH);
    // The padding goes in by pieces, so the expanded body is never held whole.
    const QByteArray spaces(1024 * 1024, ' ');
    for (qint64 left = expandedBytes - body.size(); left > 0; left -= spaces.size())
        pump(spaces.constData(), std::min<qint64>(left, spaces.size()), Z_NO_FLUSH);
    pump(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}
