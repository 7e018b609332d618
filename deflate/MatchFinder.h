// Hash chains over the positions already passed, answering one question at a
// given position: the longest earlier run of bytes that matches. The finder
// borrows the data, which must be followed by spare zero bytes (dataSpare), so
// that comparisons and hashes may run past the end without bound tests.
// Positions are entered one by one by the pass that owns the finder; entering
// is inline, since every pass enters every byte.
#pragma once

#include <cstdint>
#include <vector>

class ParsePath;

class MatchFinder {
public:
    // Positions a match may reach back: the largest multiple of 3 not above 32768.
    static constexpr std::uint32_t windowSize = 32766;
    // Chains, one per 15-bit hash.
    static constexpr std::uint32_t hashChainCount = 32768;
    // Zero bytes the data must have after its end: a match of 258 from the last byte, and more.
    static constexpr std::uint32_t dataSpare = 500;

    // Nodes are reused by position modulo the window and chains are never
    // unlinked; a live count per chain bounds every walk instead.
    struct ChainNode {
        std::uint32_t position;
        std::uint32_t link;
    };

    // searchLimit: candidates looked at per search (0xFFFFFFFF: no limit).
    MatchFinder(const std::uint8_t* data, std::uint32_t dataSize, std::uint32_t searchLimit);
    MatchFinder(const MatchFinder&) = delete;
    MatchFinder& operator=(const MatchFinder&) = delete;
    // Points the finder at other data, every position forgotten; the chains'
    // memory is kept, so passes that follow each other reuse it.
    void attach(const std::uint8_t* newData, std::uint32_t newDataSize, std::uint32_t newSearchLimit);

    // Entering positions
    std::uint32_t hashAt(std::uint32_t p) const {
        const std::uint8_t* bytes = data + p;
        return (bytes[0] & 31u) | ((bytes[1] & 31u) << 5) | ((bytes[2] & 31u) << 10);
    }
    void insertPosition(std::uint32_t p, std::uint32_t hash) {
        const std::uint32_t node = p % windowSize;
        chainNodes[node].position = p;
        chainNodes[node].link = hashHeads[hash];
        hashHeads[hash] = node;
        ++chainCounts[hash];
    }
    void retirePosition(std::uint32_t p) {
        if (p < windowSize) return;
        // The node about to be reused still holds p - windowSize, the oldest live
        // entry of its chain, which is therefore never empty here.
        std::uint32_t& count = chainCounts[hashAt(p - windowSize)];
        if (count > 0) --count;
    }
    // Enters a position the pass has passed over: retire the oldest, insert this one.
    void enterPosition(std::uint32_t p) {
        retirePosition(p);
        insertPosition(p, hashAt(p));
    }
    // Forgets every position.
    void reset();

    // Searching: the length (0, or 3..258 clipped to the data) and distance of
    // the best match at position.
    std::uint32_t findMatch(std::uint32_t position, std::uint32_t& distance) const;
    // The same search, offering every accepted candidate to the optimal parse.
    std::uint32_t findMatchAndRelax(std::uint32_t position, std::uint32_t& distance, ParsePath& path) const;
    std::uint32_t matchLength(std::uint32_t current, std::int64_t candidate, std::uint32_t checkOffset) const;

    const std::uint8_t* data;
    std::uint32_t dataSize;
    std::uint32_t searchLimit;
    std::vector<ChainNode> chainNodes;
    std::vector<std::uint32_t> hashHeads;
    std::vector<std::uint32_t> chainCounts;

private:
    template <bool relax>
    std::uint32_t searchMatch(std::uint32_t here, std::uint32_t& distance, ParsePath* path) const;
};
