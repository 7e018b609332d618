// The match search with no limit (the maximal search), answering as the
// hash-chain walk of MatchFinder does with no limit: at every position the
// same length and distance, and the same candidates offered, in the same
// order, with the same lengths. The walk visits every node of a chain, so on
// data whose hashes collide (bytes that differ only in their upper bits) each
// search costs the whole window; here a chain that grows long gets a binary
// tree over its positions, ordered by their next 258 bytes, which yields the
// walk's accepted candidates from one descent. Short chains are walked as
// before, which is cheaper than keeping their trees.
//
// The interface is MatchFinder's, so that a pass can take either; it is used
// only when there is no search limit. Searches must come at the position to
// be entered next (enteredEnd()), as every pass makes them: a tree search
// enters the position into the tree on the way down, and a second search at
// the same position gives back the first one's answer.
#pragma once

#include "deflate/MatchFinder.h"

#include <cstdint>
#include <vector>

class ParsePath;

class MatchTree {
public:
    static constexpr std::uint32_t windowSize = MatchFinder::windowSize;
    // There is no limit: a tree search visits what the unlimited walk would accept.
    static constexpr std::uint32_t searchLimit = 0xFFFFFFFF;
    // A chain gets its tree at a search that finds it longer than this: a walk
    // over a shorter one costs less than entering its positions in a tree.
    static constexpr std::uint32_t defaultTreeChainLength = 64;

    // treeChainLength: the chain length above which a search takes the tree
    // (0: every chain has one; the results are the same for any value).
    MatchTree(const std::uint8_t* data, std::uint32_t dataSize,
              std::uint32_t treeChainLength = defaultTreeChainLength);
    MatchTree(const MatchTree&) = delete;
    MatchTree& operator=(const MatchTree&) = delete;
    // Points the finder at other data, every position forgotten; memory is kept.
    void attach(const std::uint8_t* newData, std::uint32_t newDataSize);

    // Entering positions, as MatchFinder does
    void enterPosition(std::uint32_t p);
    void reset();
    std::uint32_t enteredEnd() const { return chains.enteredEnd(); }
    void warmUp(std::uint32_t start);

    // Searching at position = enteredEnd(), with MatchFinder's results.
    std::uint32_t findMatch(std::uint32_t position, std::uint32_t& distance);
    std::uint32_t findMatchAndRelax(std::uint32_t position, std::uint32_t& distance, ParsePath& path);
    std::uint32_t findMatchAndRecord(std::uint32_t position, std::uint32_t& distance,
                                     std::vector<AcceptedMatch>& accepted);

    const std::uint8_t* data;
    std::uint32_t dataSize;

private:
    // One accepted candidate of a tree search: the lengths fromLength..toLength
    // at distance (none when fromLength is the greater).
    struct Offer {
        std::uint32_t distance;
        std::uint32_t fromLength;
        std::uint32_t toLength;
    };

    // Whether the search at position goes to its chain's tree (built now if
    // the chain has grown long) rather than along the chain.
    bool searchesTree(std::uint32_t position);
    // The tree search at position: its best length before clipping and its
    // distance, its offers left in offers.
    std::uint32_t treeSearch(std::uint32_t position, std::uint32_t& distance);
    // Enters position into the tree of its chain (Search: and searches it).
    template <bool Search>
    void descend(std::uint32_t position, std::uint32_t hash);
    void buildTree(std::uint32_t hash);
    // The node of a position in the window.
    static std::uint32_t nodeOf(std::uint32_t p) { return p % windowSize; }

    std::uint32_t treeChainLength;
    // The chains, with no limit: their live counts tell how the walk would
    // switch chains, and they are walked while short.
    MatchFinder chains;
    // Per node: the position's ordinal in its chain, counted since the reset;
    // per chain: how many positions it has been given. The live nodes of a
    // chain are its last liveCount ordinals, so the nodes older than a given
    // one still live in its chain (what a walk has left) come by subtraction.
    std::vector<std::uint32_t> ordinals;
    std::vector<std::uint32_t> chainEntries;
    // Per chain: the newest position of its tree, or noTree. Per node: the
    // positions of its two subtrees (smaller and greater in byte order), all
    // older than the node; a link to a position out of the window ends a
    // descent, so nothing is ever unlinked.
    std::vector<std::uint32_t> roots;
    std::vector<std::uint32_t> children;
    // The position a tree search has entered into its tree ahead of
    // enterPosition, and what that search found, for a second search there.
    bool searchedAhead = false;
    std::uint32_t aheadPosition = 0;
    std::uint32_t aheadLength = 0;
    std::uint32_t aheadDistance = 0;
    std::vector<Offer> offers;
    // The nodes of a chain whose tree is being built.
    std::vector<std::uint32_t> buildPositions;
};
