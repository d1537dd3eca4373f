#pragma once
#include <cstdint>
#include <vector>

// Static Huffman codes as the -lh5- blocks carry them: lengths limited to maxBits, codes canonical
// (shorter codes first, within one length in symbol order), written most significant bit first.

// A length per symbol, 0 for unused ones. With fewer than two used symbols every length is 0:
// such a tree is written as its one symbol.
std::vector<uint8_t> huffmanLengths(const std::vector<uint32_t> &freq, int maxBits);

std::vector<uint16_t> canonicalCodes(const std::vector<uint8_t> &lengths);

// The only used symbol of a table with fewer than two, else -1.
int singleSymbol(const std::vector<uint32_t> &freq);
