/*
 * Turns symbol frequencies into length-limited canonical Huffman codes. Lengths come first, from
 * huffmanLengths, and canonicalCodes derives the codes from them alone, so a reader needs only the
 * lengths. singleSymbol covers the tables for which all lengths are zero.
 */
#include "huffman.h"
#include <algorithm>
#include <numeric>

std::vector<uint8_t> huffmanLengths(const std::vector<uint32_t> &freq, int maxBits)
{
    const int n = int(freq.size());
    std::vector<uint8_t> lengths(size_t(n), 0);
    std::vector<int> leaves;
    for (int i = 0; i < n; ++i)
        if (freq[size_t(i)] != 0)
            leaves.push_back(i);
    const int m = int(leaves.size());
    if (m < 2)
        return lengths;
    // Equal frequencies stay in symbol order, so the same input gives the same lengths.
    std::stable_sort(leaves.begin(), leaves.end(),
                     [&](int a, int b) { return freq[size_t(a)] < freq[size_t(b)]; });

    // Two queues: the sorted leaves, and the inner nodes, which come out in rising weight.
    std::vector<uint64_t> weight(size_t(2 * m - 1));
    // Nodes 0 to m-1 are the sorted leaves, later ones the inner nodes as made, the last being the
    // root. Frequencies 1, 1, 2, 4 merge to 2, 4 and 8 and give lengths 3, 3, 2, 1.
    std::vector<int> parent(size_t(2 * m - 1), -1);
    for (int i = 0; i < m; ++i)
        weight[size_t(i)] = freq[size_t(leaves[size_t(i)])];
    int nextLeaf = 0, nextInner = m, made = m;
    // On equal weight the leaf goes first, which keeps the tree shallow.
    auto take = [&]() {
        if (nextLeaf < m && (nextInner >= made || weight[size_t(nextLeaf)] <= weight[size_t(nextInner)]))
            return nextLeaf++;
        return nextInner++;
    };
    while (made < 2 * m - 1) {
        const int a = take();
        const int b = take();
        weight[size_t(made)] = weight[size_t(a)] + weight[size_t(b)];
        parent[size_t(a)] = parent[size_t(b)] = made;
        ++made;
    }
    std::vector<int> depth(size_t(2 * m - 1), 0);
    // A parent is made after its children, so its depth is known before theirs when going down
    // from the root.
    for (int i = 2 * m - 3; i >= 0; --i)
        depth[size_t(i)] = depth[size_t(parent[size_t(i)])] + 1;

    // Leaves deeper than maxBits are lifted, then the code space is brought back to exactly full.
    std::vector<int> count(size_t(maxBits) + 2, 0);
    for (int i = 0; i < m; ++i)
        ++count[size_t(std::min(depth[size_t(i)], maxBits))];
    uint64_t space = 0;
    for (int len = 1; len <= maxBits; ++len)
        space += uint64_t(count[size_t(len)]) << (maxBits - len);
    // Each round drops one longest code and splits a shorter one in two, which keeps the number of
    // leaves and frees one unit. With maxBits 3, counts 1, 1, 3 fill 4+2+3 = 9 of 8 and become 1,
    // 0, 4.
    while (space > (uint64_t(1) << maxBits)) {
        --count[size_t(maxBits)];
        for (int len = maxBits - 1; len > 0; --len)
            if (count[size_t(len)] != 0) {
                --count[size_t(len)];
                count[size_t(len) + 1] += 2;
                break;
            }
        --space;
    }
    // The rarest symbols take the longest codes.
    int leaf = 0;
    for (int len = maxBits; len >= 1; --len)
        for (int k = 0; k < count[size_t(len)]; ++k)
            lengths[size_t(leaves[size_t(leaf++)])] = uint8_t(len);
    return lengths;
}

std::vector<uint16_t> canonicalCodes(const std::vector<uint8_t> &lengths)
{
    int count[18] = {};
    for (uint8_t len : lengths)
        ++count[len];
    // Unused symbols must take no code space.
    count[0] = 0;
    uint32_t next[18] = {};
    uint32_t code = 0;
    for (int len = 1; len <= 16; ++len) {
        // The first code of each length: lengths 2, 1, 3, 3 give codes 10, 0, 110, 111.
        code = (code + uint32_t(count[len - 1])) << 1;
        next[len] = code;
    }
    std::vector<uint16_t> codes(lengths.size(), 0);
    for (size_t i = 0; i < lengths.size(); ++i)
        if (lengths[i] != 0)
            codes[i] = uint16_t(next[lengths[i]]++);
    return codes;
}

int singleSymbol(const std::vector<uint32_t> &freq)
{
    int found = -1;
    for (size_t i = 0; i < freq.size(); ++i)
        if (freq[i] != 0) {
            if (found >= 0)
                return -1;
            found = int(i);
        }
    return found < 0 ? 0 : found;
}
