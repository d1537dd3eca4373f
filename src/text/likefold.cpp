#include "text/likefold.h"

namespace modTools {

namespace {

inline bool pieceAt(const char32_t *piece, size_t len, const char32_t *v)
{
    for (size_t i = 0; i < len; ++i)
        if (piece[i] != LikeAnyOne && piece[i] != v[i])
            return false;
    return true;
}

} // namespace

char32_t NextLikeChar(const unsigned char *&p, const unsigned char *end)
{
    return DecodeUtf8(p, end);
}

void FoldLikeText(const char *text, size_t bytes, std::string &out, bool yoAsYe)
{
    struct AsUtf8 {
        std::string &out;
        void ascii(char c) { out += c; }
        void character(char32_t c) { AppendUtf8(c, out); }
        void stray(unsigned char b) { out += char(b); } // only the same byte matches it
    } sink{out};
    ForEachLikeFolded(text, bytes, yoAsYe, sink);
}

bool CompileLikePattern(const unsigned char *p, size_t bytes, bool yoAsYe, std::vector<char32_t> &chars,
                        std::vector<size_t> &pieceEnd, const char32_t *escape)
{
    chars.clear();
    pieceEnd.clear();
    const unsigned char *end = p + bytes;
    bool valid = true;
    while (p < end) {
        const char32_t c = NextLikeChar(p, end);
        if (escape && c == *escape) {
            if (p >= end) {
                valid = false;
                break;
            }
            chars.push_back(platform::foldCase(NextLikeChar(p, end), yoAsYe));
        } else if (c == '%') {
            pieceEnd.push_back(chars.size());
        } else if (c == '_') {
            chars.push_back(LikeAnyOne);
        } else {
            chars.push_back(platform::foldCase(c, yoAsYe));
        }
    }
    pieceEnd.push_back(chars.size());
    return valid;
}

bool MatchLikePieces(const char32_t *chars, const std::vector<size_t> &pieceEnd, const char32_t *value,
                     size_t valueLen)
{
    const char32_t *pc = chars;
    const char32_t *vd = value;
    const size_t pieces = pieceEnd.size();
    const size_t firstLen = pieceEnd[0];
    if (pieces == 1)
        return valueLen == firstLen && pieceAt(pc, firstLen, vd);

    const size_t lastBegin = pieceEnd[pieces - 2];
    const size_t lastLen = pieceEnd[pieces - 1] - lastBegin;
    if (valueLen < firstLen + lastLen || !pieceAt(pc, firstLen, vd))
        return false;
    // The last piece is anchored at the end; the middle ones go leftmost-first between the
    // two, which is enough because every piece has a fixed length.
    size_t pos = firstLen;
    const size_t limit = valueLen - lastLen;
    for (size_t k = 1; k + 1 < pieces; ++k) {
        const size_t b = pieceEnd[k - 1];
        const size_t len = pieceEnd[k] - b;
        if (len == 0)
            continue;
        const char32_t *piece = pc + b;
        bool found = false;
        if (piece[0] != LikeAnyOne) {
            const char32_t first = piece[0];
            for (; pos + len <= limit; ++pos) {
                if (vd[pos] == first && pieceAt(piece, len, vd + pos)) {
                    found = true;
                    break;
                }
            }
        } else {
            for (; pos + len <= limit; ++pos) {
                if (pieceAt(piece, len, vd + pos)) {
                    found = true;
                    break;
                }
            }
        }
        if (!found)
            return false;
        pos += len;
    }
    return pieceAt(pc + lastBegin, lastLen, vd + limit);
}

} // namespace modTools
