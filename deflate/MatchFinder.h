// Hash chains over the positions already passed, answering one question at a
// given position: the longest earlier run of bytes that matches. The finder
// borrows the data, which must be followed by spare zero bytes (dataSpare), so
// that comparisons and hashes may run past the end without bound tests.
// Positions are entered one by one by the pass that owns the finder; entering
// is inline, since every pass enters every byte.
#pragma once

#include "deflate/DeflateFormat.h"
#include "deflate/ZeroPages.h"

#include <cstdint>
#include <vector>

class ParsePath;

// One candidate a search accepted, as the optimal parse is offered it: the
// lengths fromLength..toLength at this distance, in 32 bits (the distance in
// 15, fromLength - 3 in 9, the count of further lengths in 8), since the
// segments of a search keep one for every acceptance.
class AcceptedMatch {
public:
    // fromLength (3..259) <= toLength (up to 258), distance up to 32766.
    AcceptedMatch(std::uint32_t distance, std::uint32_t fromLength, std::uint32_t toLength)
        : packed(distance | ((fromLength - shortestMatch) << 15) | ((toLength - fromLength) << 24)) {}
    std::uint32_t distance() const { return packed & 0x7FFF; }
    std::uint32_t fromLength() const { return ((packed >> 15) & 0x1FF) + shortestMatch; }
    std::uint32_t toLength() const { return fromLength() + (packed >> 24); }

private:
    std::uint32_t packed;
};

class MatchFinder {
public:
    // Positions a match may reach back: 32766, two short of what deflate
    // allows. Fixed, whatever the data: it decides which matches are found,
    // and so the output bytes.
    static constexpr std::uint32_t windowSize = 32766;
    // Chains, one per 15-bit hash.
    static constexpr std::uint32_t hashChainCount = 32768;
    // Zero bytes the data must have after its end: a match of 258 from the last byte, and more.
    static constexpr std::uint32_t dataSpare = 500;
    // Distances up to this count as near for the rule against far, slightly longer matches.
    static constexpr std::uint32_t nearDistance = 256;
    // Up to this many positions entered since the last reset, a reset zeroes
    // just their chains, whose hashes the finder keeps as they are entered.
    static constexpr std::uint32_t recordedHashCount = 32;

    // The newest node of a chain and how many nodes from it on are still
    // inside the window. Both fit 16 bits: nodes and live entries number at
    // most windowSize.
    struct ChainHead {
        std::uint16_t head;
        std::uint16_t count;
    };

    // searchLimit: candidates looked at per search (0xFFFFFFFF: no limit).
    MatchFinder(const std::uint8_t* data, std::uint32_t dataSize, std::uint32_t searchLimit);
    // The chains' memory goes back to the process's store for the next finder.
    ~MatchFinder();
    MatchFinder(const MatchFinder&) = delete;
    MatchFinder& operator=(const MatchFinder&) = delete;
    // Points the finder at other data, every position forgotten; the chains'
    // memory is kept, so passes that follow each other reuse it. The first
    // data attached to fresh tables maps the pages its positions will touch.
    void attach(const std::uint8_t* newData, std::uint32_t newDataSize, std::uint32_t newSearchLimit);

    // Entering positions
    std::uint32_t hashAt(std::uint32_t p) const {
        const std::uint8_t* bytes = data + p;
        return (bytes[0] & 31u) | ((bytes[1] & 31u) << 5) | ((bytes[2] & 31u) << 10);
    }
    void insertPosition(std::uint32_t p, std::uint32_t hash) {
        // Positions come in order, so the node follows the last one's without a division.
        const std::uint32_t node = p == nextPosition ? nextNode : p % windowSize;
        ChainHead& chain = chains[hash];
        if (p - firstEntered < recordedHashCount) enteredHashes[p - firstEntered] = static_cast<std::uint16_t>(hash);
        chainLinks[node] = chain.head;
        chain.head = static_cast<std::uint16_t>(node);
        ++chain.count;
        nextPosition = p + 1;
        nextNode = node + 1 == windowSize ? 0 : node + 1;
    }
    void retirePosition(std::uint32_t p) {
        if (p < windowSize) return;
        // The node about to be reused still holds p - windowSize, the oldest live
        // entry of its chain, which is therefore never empty here.
        std::uint16_t& count = chains[hashAt(p - windowSize)].count;
        if (count > 0) --count;
    }
    // Enters a position the pass has passed over: retire the oldest, insert this one.
    void enterPosition(std::uint32_t p) {
        retirePosition(p);
        insertPosition(p, hashAt(p));
    }
    // Enters the positions from..end - 1 as enterPosition would, from being
    // the next to enter and hash its hash; returns the hash of end, rolled
    // on a byte at a time. Passes that enter whole matches at once take this
    // way: within the first window no position retires and each takes the
    // node of its own number, so the loop keeps to the chains.
    [[gnu::always_inline]] std::uint32_t enterRange(std::uint32_t from, std::uint32_t end, std::uint32_t hash) {
        if (end <= windowSize && from == nextPosition && from - firstEntered >= recordedHashCount) {
            ChainHead* heads = chains.data();
            std::uint16_t* links = chainLinks.data();
            for (std::uint32_t p = from; p < end; ++p) {
                ChainHead& chain = heads[hash];
                links[p] = chain.head;
                chain.head = static_cast<std::uint16_t>(p);
                ++chain.count;
                hash = rollHash(hash, p);
            }
            nextPosition = end;
            nextNode = end == windowSize ? 0 : end;
            return hash;
        }
        for (std::uint32_t p = from; p < end; ++p) {
            retirePosition(p);
            insertPosition(p, hash);
            hash = rollHash(hash, p);
        }
        return hash;
    }
    // The hash of p + 1 from the hash of p: the last two bytes and the next.
    std::uint32_t rollHash(std::uint32_t hash, std::uint32_t p) const {
        return (hash >> 5) | ((data[p + 3] & 31u) << 10);
    }
    // Forgets every position.
    void reset();
    // The position to be entered next: every one before it has been.
    std::uint32_t enteredEnd() const { return nextPosition; }
    // Forgets every position, then enters the window before start without
    // retiring anything (the positions before it were never entered): the
    // chains are then those of a finder that entered every position before
    // start, and searches from start on give the same results.
    void warmUp(std::uint32_t start);

    // The chains as a walk sees them: how many nodes of a chain are live, its
    // newest node, and the node after a node (older, in the same chain).
    std::uint32_t liveCount(std::uint32_t hash) const { return chains[hash].count; }
    std::uint32_t newestNode(std::uint32_t hash) const { return chains[hash].head; }
    std::uint32_t olderNode(std::uint32_t node) const { return chainLinks[node]; }

    // Searching: the length (0, or 3..258 clipped to the data) and distance of
    // the best match at position.
    std::uint32_t findMatch(std::uint32_t position, std::uint32_t& distance) const;
    // The same search, offering every accepted candidate to the optimal parse.
    std::uint32_t findMatchAndRelax(std::uint32_t position, std::uint32_t& distance, ParsePath& path) const;
    // The same search, appending every accepted candidate that offers a
    // length, as it would be offered, to accepted. Only candidates shorter
    // than 3 offer none, and those come before any other, so the last one kept
    // is the search's best whenever the best is a match.
    std::uint32_t findMatchAndRecord(std::uint32_t position, std::uint32_t& distance,
                                     std::vector<AcceptedMatch>& accepted) const;
    // The same search, also telling how many candidates the walk looked at,
    // by which a caller may judge whether walking is worth its cost; the
    // offers go to path if given, else to accepted if given, as above.
    std::uint32_t findMatchAndCount(std::uint32_t position, std::uint32_t& distance, std::uint32_t& steps,
                                    ParsePath* path, std::vector<AcceptedMatch>* accepted) const;

    const std::uint8_t* data;
    std::uint32_t dataSize;
    std::uint32_t searchLimit;

private:
    template <class Offers>
    std::uint32_t searchMatch(std::uint32_t here, std::uint32_t& distance, Offers& offers) const;

    // Node i holds the one live position p with p mod windowSize = i; a live
    // position lies in the window before the search position, so the node's
    // index alone gives it and nodes keep only their link to the next older
    // node of the chain. Links and heads past a chain's count are stale and
    // never followed, so none of them is ever cleared.
    ZeroedArray<std::uint16_t> chainLinks;
    ZeroedArray<ChainHead> chains;
    // The first position entered since the last reset, and the hashes of
    // the first positions from it on: few positions touch few chains, and
    // zeroing just those spares clearing the whole table, or taking fresh
    // pages for it, which a small image would pay for at every pass.
    std::uint32_t firstEntered = 0;
    std::uint16_t enteredHashes[recordedHashCount] = {};
    // Tables taken fresh from the system, whose pages the first data attached
    // maps in one go.
    bool freshTables = false;
    // The position expected next and its node.
    std::uint32_t nextPosition = 0;
    std::uint32_t nextNode = 0;
};
