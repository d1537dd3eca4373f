/*
 * Updates a running CRC-16 byte by byte from a 256-entry table built on the first call; passing
 * the last result back in continues it over split data.
 */
#include "crc16.h"

namespace {

struct Table {
    uint16_t v[256];
    Table()
    {
        for (unsigned i = 0; i < 256; ++i) {
            unsigned c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? (c >> 1) ^ 0xA001u : c >> 1;
            v[i] = uint16_t(c);
        }
    }
};

} // namespace

uint16_t crc16Update(uint16_t crc, const uint8_t *data, size_t size)
{
    static const Table table;
    for (size_t i = 0; i < size; ++i)
        crc = uint16_t(table.v[(crc ^ data[i]) & 0xFF] ^ (crc >> 8));
    return crc;
}
