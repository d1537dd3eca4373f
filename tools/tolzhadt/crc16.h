#pragma once
#include <cstddef>
#include <cstdint>

// The CRC-16 of LZH members: polynomial 0x8005 taken bit-reversed (0xA001), starting at 0.
uint16_t crc16Update(uint16_t crc, const uint8_t *data, size_t size);
