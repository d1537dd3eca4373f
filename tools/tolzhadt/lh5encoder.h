#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The -lh5- method: LZSS over an 8 KiB window (matches of 3 to 256 bytes) whose literals, match
// lengths and match distances are coded in blocks, each with static Huffman trees of its own.
// Data goes in by feed() in pieces of any size; the coded bytes gather in output() for the
// caller to take away.
class Lh5Encoder {
public:
    Lh5Encoder();
    void feed(const uint8_t *data, size_t size);
    void finish(); // codes what is left and pads the last byte
    std::vector<uint8_t> &output() { return m_out; }

    static constexpr int WindowSize = 1 << 13;
    static constexpr int MaxMatch = 256;
    static constexpr int MinMatch = 3;

private:
    void compress(bool final);
    void insert(int64_t pos);
    int longestMatch(int64_t pos, int64_t chainHead, int prevLen, int *distance) const;
    void literal(uint8_t c);
    void match(int length, int distance);
    void flushBlock();
    void putBits(int n, uint32_t value);
    void writeTreeLengths(const std::vector<uint8_t> &lengths, int countBits, int special);
    void writeCodeLengths(const std::vector<uint8_t> &cLen, const std::vector<uint8_t> &tLen,
                          const std::vector<uint16_t> &tCode);

    // The data: buf[0] is the stream's byte at m_base; positions are offsets in the stream.
    std::vector<uint8_t> m_buf;
    int64_t m_base = 0;
    int64_t m_end = 0; // stream offset after the last byte fed
    int64_t m_pos = 0; // next position to code
    std::vector<int64_t> m_head;
    std::vector<int64_t> m_prev;
    // A match found at the previous position, held back in case the next one is longer.
    bool m_pending = false;
    int m_pendingLen = 0;
    int m_pendingDist = 0;

    // Codes of the block being gathered: literal or length code, and distance minus one.
    std::vector<uint16_t> m_codes;
    std::vector<uint16_t> m_dists;

    std::vector<uint8_t> m_out;
    uint64_t m_bits = 0;
    int m_bitCount = 0;
};
