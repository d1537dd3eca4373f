/*
 * Packs a byte stream into -lh5- blocks. feed copies input into a sliding buffer, and compress
 * looks for matches through hash chains, holding each result back by one position in case the next
 * one is longer. The chosen literals and matches collect in two parallel lists, which flushBlock
 * writes as one block with its own Huffman trees through putBits. Positions are offsets in the
 * whole stream, and subtracting m_base gives the place in the buffer. finish comes last: it codes
 * the rest and fills up the final byte.
 */
#include "lh5encoder.h"
#include "huffman.h"
#include <algorithm>
#include <cstring>

namespace {

constexpr int NC = 256 + Lh5Encoder::MaxMatch - Lh5Encoder::MinMatch + 1; // literals and lengths
constexpr int NP = 14;                                                    // distance bit lengths 0..13
constexpr int NT = 19;                                                    // the lengths' own tree
constexpr int CBIT = 9, PBIT = 4, TBIT = 5;
constexpr int MaxCodeBits = 16;

constexpr int HashBits = 15;
// Positions are masked with PrevSize - 1, so this must stay a power of two. It must also cover the
// window, or links still in reach would be overwritten.
constexpr int PrevSize = 2 * Lh5Encoder::WindowSize;
constexpr int BufferSize = 1 << 18;
// The count of a block is written in 16 bits, which 32768 fits.
constexpr int BlockCodes = 1 << 15;
// Match search effort: a middle level, measured against gzip -6 (bench/bench_tolzhadt).
constexpr int MaxChain = 64;
constexpr int GoodLength = 8;
constexpr int MaxLazy = 16;
constexpr int NiceLength = 128;
constexpr int TooFar = 4096; // a 3-byte match further back costs more than its literals

// Positions are chained by their next four bytes: three-byte matches rarely pay in this format,
// and chains of three bytes grow long in UTF-8 Cyrillic, where every other byte is 0xD0 or 0xD1.
constexpr int HashBytes = 4;

// Different bytes may share a hash, which does no harm: longestMatch compares the bytes
// themselves.
inline int hashAt(const uint8_t *p)
{
    uint32_t v;
    std::memcpy(&v, p, HashBytes);
    return int((v * 2654435761u) >> (32 - HashBits));
}

inline uint16_t load16(const uint8_t *p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

// 0 gives 0, 1 gives 1, 5 gives 3.
inline int bitLength(unsigned v)
{
    int n = 0;
    while (v) {
        ++n;
        v >>= 1;
    }
    return n;
}

// Both pointers need limit readable bytes; the two ranges may overlap.
inline int commonLength(const uint8_t *a, const uint8_t *b, int limit)
{
    int len = 0;
    while (len + 8 <= limit) {
        uint64_t x, y;
        std::memcpy(&x, a + len, 8);
        std::memcpy(&y, b + len, 8);
        if (x != y) {
#if defined(__GNUC__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            // In little-endian order the lowest differing bit lies in the first differing byte:
            // bit 19 means two equal bytes before it.
            return len + (__builtin_ctzll(x ^ y) >> 3);
#else
            break;
#endif
        }
        len += 8;
    }
    while (len < limit && a[len] == b[len])
        ++len;
    return len;
}

} // namespace

Lh5Encoder::Lh5Encoder() : m_buf(BufferSize), m_head(size_t(1) << HashBits, -1), m_prev(PrevSize, -1)
{
    m_codes.reserve(BlockCodes);
    m_dists.reserve(BlockCodes);
}

void Lh5Encoder::feed(const uint8_t *data, size_t size)
{
    while (size > 0) {
        if (m_end - m_base == BufferSize) {
            // Keep the window behind the next position (one more for a held-back match).
            const int64_t keep = std::max(m_base, m_pos - WindowSize - 1);
            // Old and new places may overlap, hence memmove. Chains hold stream positions, so they
            // stay valid after the move.
            std::memmove(m_buf.data(), m_buf.data() + (keep - m_base), size_t(m_end - keep));
            m_base = keep;
        }
        const size_t room = size_t(BufferSize - (m_end - m_base));
        const size_t n = std::min(room, size);
        std::memcpy(m_buf.data() + (m_end - m_base), data, n);
        m_end += int64_t(n);
        data += n;
        size -= n;
        compress(false);
    }
}

void Lh5Encoder::finish()
{
    compress(true);
    // The position before m_pos may still be waiting for its decision.
    if (m_pending) {
        if (m_pendingLen >= MinMatch)
            match(m_pendingLen, m_pendingDist);
        else
            literal(m_buf[size_t(m_pos - 1 - m_base)]);
        m_pending = false;
    }
    if (!m_codes.empty())
        flushBlock();
    // Zero bits complete the last byte; without them its bits would stay in m_bits.
    if (m_bitCount > 0)
        putBits(8 - m_bitCount, 0);
}

void Lh5Encoder::insert(int64_t pos)
{
    // The hash reads four bytes, so the last three positions of the data are not chained.
    if (pos + HashBytes > m_end)
        return;
    const int h = hashAt(&m_buf[size_t(pos - m_base)]);
    m_prev[size_t(pos & (PrevSize - 1))] = m_head[size_t(h)];
    m_head[size_t(h)] = pos;
}

// Returns a length above prevLen only if one was found, and sets *distance only then; otherwise
// the result is the starting value, at least MinMatch - 1.
int Lh5Encoder::longestMatch(int64_t pos, int64_t cur, int prevLen, int *distance) const
{
    const int limit = int(std::min<int64_t>(MaxMatch, m_end - pos));
    int best = std::max(prevLen, MinMatch - 1);
    if (limit <= best)
        return best;
    const uint8_t *s = &m_buf[size_t(pos - m_base)];
    const int64_t oldest = pos - WindowSize;
    // With a good match already in hand, a quarter of the effort is enough: 16 candidates instead
    // of 64.
    int chain = prevLen >= GoodLength ? MaxChain >> 2 : MaxChain;
    // A candidate must agree in the first two bytes and in the two around the best length so far.
    const uint16_t start = load16(s);
    uint16_t scanEnd = load16(s + best - 1);
    // Chains run from newer to older positions, so the first one outside the window ends the
    // search.
    while (cur >= oldest && cur >= 0 && chain-- > 0) {
        const uint8_t *m = &m_buf[size_t(cur - m_base)];
        if (load16(m + best - 1) == scanEnd && load16(m) == start) {
            const int len = commonLength(s, m, limit);
            if (len > best) {
                best = len;
                *distance = int(pos - cur);
                // At limit nothing longer is possible, and the next scanEnd would reach past the
                // compared bytes.
                if (len >= NiceLength || len == limit)
                    break;
                scanEnd = load16(s + best - 1);
            }
        }
        cur = m_prev[size_t(cur & (PrevSize - 1))];
    }
    return best;
}

void Lh5Encoder::compress(bool final)
{
    // Without the final piece, each position keeps a whole longest match ahead of it.
    const int64_t stop = final ? m_end : m_end - (MaxMatch + MinMatch);
    while (m_pos < stop) {
        const int64_t pos = m_pos;
        int64_t chainHead = -1;
        // The head is read before this position is inserted, or the position would find itself at
        // distance 0.
        if (pos + HashBytes <= m_end) {
            chainHead = m_head[size_t(hashAt(&m_buf[size_t(pos - m_base)]))];
            insert(pos);
        }
        int len = MinMatch - 1;
        int dist = 0;
        // A held-back match of MaxLazy or more is taken without looking for a better one.
        if (chainHead >= 0 && (!m_pending || m_pendingLen < MaxLazy)) {
            len = longestMatch(pos, chainHead, m_pending ? m_pendingLen : 0, &dist);
            if (m_pending && len <= m_pendingLen)
                len = MinMatch - 1; // nothing longer than the held-back match
            else if (len == MinMatch && dist > TooFar)
                len = MinMatch - 1;
        }
        if (m_pending && m_pendingLen >= MinMatch && len < MinMatch) {
            // The match from the previous position wins: code it and skip what it covers.
            match(m_pendingLen, m_pendingDist);
            // A match of 5 held back from position 100 is settled at 101: 101 is already chained,
            // 102 to 104 are chained here, and coding goes on at 105.
            const int64_t next = pos - 1 + m_pendingLen;
            for (int64_t p = pos + 1; p < next; ++p)
                insert(p);
            m_pos = next;
            m_pending = false;
            continue;
        }
        // The held-back position had no match or lost to a longer one here, so its byte goes out
        // as a literal.
        if (m_pending)
            literal(m_buf[size_t(pos - 1 - m_base)]);
        if (len >= MinMatch) {
            m_pending = true;
            m_pendingLen = len;
            m_pendingDist = dist;
        } else {
            // A position without a match is held back too, with length 0, and becomes a literal in
            // a later step.
            m_pending = true;
            m_pendingLen = 0;
        }
        m_pos = pos + 1;
    }
}

void Lh5Encoder::literal(uint8_t c)
{
    m_codes.push_back(c);
    // Keeps both lists in step; the distance of a literal is never written.
    m_dists.push_back(0);
    if (int(m_codes.size()) == BlockCodes)
        flushBlock();
}

void Lh5Encoder::match(int length, int distance)
{
    // Lengths follow the 256 literals: MinMatch becomes code 256. Distances are stored less one,
    // so 1 becomes 0.
    m_codes.push_back(uint16_t(256 + length - MinMatch));
    m_dists.push_back(uint16_t(distance - 1));
    if (int(m_codes.size()) == BlockCodes)
        flushBlock();
}

void Lh5Encoder::putBits(int n, uint32_t value)
{
    if (n == 0)
        return;
    // Bits enter at the low end and leave from the top, fewer than 8 staying behind. With 3
    // waiting, 9 more make 12: one byte goes out and 4 remain. Bits already sent are cut off by
    // the cast to a byte.
    m_bits = (m_bits << n) | (value & ((uint32_t(1) << n) - 1));
    m_bitCount += n;
    while (m_bitCount >= 8) {
        m_bitCount -= 8;
        m_out.push_back(uint8_t(m_bits >> m_bitCount));
    }
}

void Lh5Encoder::writeTreeLengths(const std::vector<uint8_t> &lengths, int countBits, int special)
{
    int n = int(lengths.size());
    // Trailing zero lengths are left out; the count written next tells where the list ends.
    while (n > 0 && lengths[size_t(n - 1)] == 0)
        --n;
    putBits(countBits, uint32_t(n));
    int i = 0;
    while (i < n) {
        const int k = lengths[size_t(i++)];
        // Lengths up to 6 take three bits; 7 is written as 1110 and 9 as 111110.
        if (k <= 6)
            putBits(3, uint32_t(k));
        else
            putBits(k - 3, (uint32_t(1) << (k - 3)) - 2); // k-4 ones and a zero after "111"
        // i is at least 1 here, so a special of -1 switches this off.
        if (i == special) {
            // Up to three unused symbols after the special place are told by a count.
            while (i < 6 && lengths[size_t(i)] == 0)
                ++i;
            putBits(2, uint32_t(i - 3) & 3);
        }
    }
}

// Writes the lengths of the literal and match codes with the small tree. Runs of zeros must be
// split exactly as flushBlock counted them, or a symbol without a code would be used.
void Lh5Encoder::writeCodeLengths(const std::vector<uint8_t> &cLen, const std::vector<uint8_t> &tLen,
                                  const std::vector<uint16_t> &tCode)
{
    int n = NC;
    while (n > 0 && cLen[size_t(n - 1)] == 0)
        --n;
    putBits(CBIT, uint32_t(n));
    int i = 0;
    while (i < n) {
        const int k = cLen[size_t(i++)];
        if (k != 0) {
            // Symbols 0 to 2 stand for zero runs, so a length k is symbol k + 2, up to 18 for 16
            // bits.
            putBits(tLen[size_t(k + 2)], tCode[size_t(k + 2)]);
            continue;
        }
        int run = 1;
        while (i < n && cLen[size_t(i)] == 0) {
            ++i;
            ++run;
        }
        if (run <= 2) {
            for (int r = 0; r < run; ++r)
                putBits(tLen[0], tCode[0]);
        } else if (run <= 18) {
            putBits(tLen[1], tCode[1]);
            putBits(4, uint32_t(run - 3));
        } else if (run == 19) {
            // 19 fits neither form, as four bits reach only 18 and the long form starts at 20; it
            // goes out as one zero and a run of 18.
            putBits(tLen[0], tCode[0]);
            putBits(tLen[1], tCode[1]);
            putBits(4, 15);
        } else {
            putBits(tLen[2], tCode[2]);
            putBits(CBIT, uint32_t(run - 20));
        }
    }
}

void Lh5Encoder::flushBlock()
{
    std::vector<uint32_t> cFreq(NC, 0), pFreq(NP, 0);
    for (size_t i = 0; i < m_codes.size(); ++i) {
        // Distances are counted by bit length, and only for matches.
        ++cFreq[m_codes[i]];
        if (m_codes[i] >= 256)
            ++pFreq[size_t(bitLength(m_dists[i]))];
    }
    const std::vector<uint8_t> cLen = huffmanLengths(cFreq, MaxCodeBits);
    const std::vector<uint16_t> cCode = canonicalCodes(cLen);
    const std::vector<uint8_t> pLen = huffmanLengths(pFreq, MaxCodeBits);
    const std::vector<uint16_t> pCode = canonicalCodes(pLen);

    putBits(16, uint32_t(m_codes.size()));
    const int cSingle = singleSymbol(cFreq);
    // With one symbol in the whole block its code has no bits: zero counts and the symbol itself
    // replace both trees.
    if (cSingle >= 0) {
        putBits(TBIT, 0);
        putBits(TBIT, 0);
        putBits(CBIT, 0);
        putBits(CBIT, uint32_t(cSingle));
    } else {
        // The code lengths travel coded by a small tree of their own; zero runs get short forms.
        std::vector<uint32_t> tFreq(NT, 0);
        int n = NC;
        while (n > 0 && cLen[size_t(n - 1)] == 0)
            --n;
        for (int i = 0; i < n;) {
            const int k = cLen[size_t(i++)];
            if (k != 0) {
                ++tFreq[size_t(k + 2)];
                continue;
            }
            int run = 1;
            while (i < n && cLen[size_t(i)] == 0) {
                ++i;
                ++run;
            }
            // Must choose the same forms as writeCodeLengths: a run of 2 counts symbol 0 twice, a
            // run of 19 counts symbols 0 and 1 once each.
            if (run <= 2)
                tFreq[0] += uint32_t(run);
            else if (run <= 18)
                ++tFreq[1];
            else if (run == 19) {
                ++tFreq[0];
                ++tFreq[1];
            } else
                ++tFreq[2];
        }
        const std::vector<uint8_t> tLen = huffmanLengths(tFreq, MaxCodeBits);
        const std::vector<uint16_t> tCode = canonicalCodes(tLen);
        const int tSingle = singleSymbol(tFreq);
        if (tSingle >= 0) {
            putBits(TBIT, 0);
            putBits(TBIT, uint32_t(tSingle));
        } else {
            writeTreeLengths(tLen, TBIT, 3);
        }
        // If the small tree has a single symbol, its length is 0 and putBits writes nothing for
        // it; the extra bits of runs still go out.
        writeCodeLengths(cLen, tLen, tCode);
    }
    // A block without matches has no distance symbols at all; singleSymbol then gives 0, which is
    // written as the only one.
    const int pSingle = singleSymbol(pFreq);
    if (pSingle >= 0) {
        putBits(PBIT, 0);
        putBits(PBIT, uint32_t(pSingle));
    } else {
        writeTreeLengths(pLen, PBIT, -1);
    }

    for (size_t i = 0; i < m_codes.size(); ++i) {
        const uint16_t c = m_codes[i];
        putBits(cLen[c], cCode[c]);
        if (c >= 256) {
            const unsigned d = m_dists[i];
            const int bits = bitLength(d);
            putBits(pLen[size_t(bits)], pCode[size_t(bits)]);
            // The top bit is always 1 and is implied by the bit length. Distance 6 is stored as 5,
            // binary 101: symbol 3, then the bits 01.
            if (bits > 1)
                putBits(bits - 1, d & ((1u << (bits - 1)) - 1));
        }
    }
    m_codes.clear();
    m_dists.clear();
}
