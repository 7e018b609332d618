// The match search with no limit (the maximal search), answering as the
// hash-chain walk of MatchFinder does with no limit: at every position the
// same length and distance, and the same candidates offered, in the same
// order, with the same lengths. The walk may visit every node of a chain, so
// on data whose hashes collide (bytes that differ only in their upper bits)
// each search can cost the whole window; here a chain whose walks grow
// costly gets a binary tree over its positions, ordered by their next 258
// bytes, which yields the walk's accepted candidates from one descent.
//
// A tree costs a descent for every position entered into it, searched or
// not, which on ordinary data costs more than the walks it saves. So the
// finder walks, counting what its walks cost, until they have cost far more
// than ordinary data ever makes them; from then on it keeps what trees
// need, and gives a chain its tree while that chain's walks cost more than
// the tree's descents would (and takes the tree away when they no longer do).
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
    // There is no limit: a tree search finds what the unlimited walk accepts.
    static constexpr std::uint32_t searchLimit = 0xFFFFFFFF;
    // What a tree costs, in steps of the chain walk (candidates looked at):
    // entering one position, a descent, costs about as much as this many.
    static constexpr std::uint32_t defaultDescentCost = 32;
    // Walk steps a search may take without counting against the walk: more
    // than the walks of photographs and screenshots take on average.
    static constexpr std::uint32_t walkAllowance = 1024;
    // Steps beyond the allowance after which trees are kept: more than such
    // images ever run up, about a tenth of a second of walking.
    static constexpr std::uint64_t defaultTreeThreshold = std::uint64_t(1) << 24;
    // One walk in this many is counted: a counted walk costs more, and costly
    // walks come in long stretches.
    static constexpr std::uint32_t sampleInterval = 64;

    // Any settings give the same results, only at different costs.
    // descentCost 0 and treeThreshold 0: every chain gets a tree at its first search.
    MatchTree(const std::uint8_t* data, std::uint32_t dataSize, std::uint32_t descentCost = defaultDescentCost,
              std::uint64_t treeThreshold = defaultTreeThreshold);
    MatchTree(const MatchTree&) = delete;
    MatchTree& operator=(const MatchTree&) = delete;
    // Points the finder at other data, every position forgotten; memory is kept.
    void attach(const std::uint8_t* newData, std::uint32_t newDataSize);

    // Entering positions, as MatchFinder does
    std::uint32_t hashAt(std::uint32_t p) const { return chains.hashAt(p); }
    std::uint32_t rollHash(std::uint32_t hash, std::uint32_t p) const { return chains.rollHash(hash, p); }
    void retirePosition(std::uint32_t p) { chains.retirePosition(p); }
    void insertPosition(std::uint32_t p, std::uint32_t hash) {
        if (treesKept) {
            insertKeepingTrees(p, hash);
        } else {
            chains.insertPosition(p, hash);
        }
    }
    void enterPosition(std::uint32_t p) {
        retirePosition(p);
        insertPosition(p, hashAt(p));
    }
    void reset();
    std::uint32_t enteredEnd() const { return chains.enteredEnd(); }
    void warmUp(std::uint32_t start);

    // Searching at position = enteredEnd(), with MatchFinder's results. Until
    // trees are kept, a search is the walk, and one in sampleInterval counts
    // its steps; with trees kept, every search comes to search().
    std::uint32_t findMatch(std::uint32_t position, std::uint32_t& distance) {
        if (--untilSample == 0) return search(position, distance, nullptr, nullptr);
        return chains.findMatch(position, distance);
    }
    std::uint32_t findMatchAndRelax(std::uint32_t position, std::uint32_t& distance, ParsePath& path) {
        if (--untilSample == 0) return search(position, distance, &path, nullptr);
        return chains.findMatchAndRelax(position, distance, path);
    }
    std::uint32_t findMatchAndRecord(std::uint32_t position, std::uint32_t& distance,
                                     std::vector<AcceptedMatch>& accepted) {
        if (--untilSample == 0) return search(position, distance, nullptr, &accepted);
        return chains.findMatchAndRecord(position, distance, accepted);
    }

    // Whether the finder keeps trees now (it then stays so until reset).
    bool keepsTrees() const { return treesKept; }
    // While no trees are kept, a pass may enter positions straight into the
    // chains, sparing each one the test.
    MatchFinder& walkedChains() { return chains; }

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

    // The offers go to path if given, else to accepted if given: a sampled
    // walk, or a search keeping trees.
    std::uint32_t search(std::uint32_t position, std::uint32_t& distance, ParsePath* path,
                         std::vector<AcceptedMatch>* accepted);
    std::uint32_t searchKeepingTrees(std::uint32_t position, std::uint32_t& distance, ParsePath* path,
                                     std::vector<AcceptedMatch>* accepted);
    void insertKeepingTrees(std::uint32_t p, std::uint32_t hash);
    // The chain walk, its cost weighed against the chain's tree, which it
    // builds when the walks cost more.
    std::uint32_t weighedWalk(std::uint32_t position, std::uint32_t hash, std::uint32_t& distance, ParsePath* path,
                              std::vector<AcceptedMatch>* accepted);
    // The tree search at position, its offers left in offers; a second one at
    // the same position gives back the first one's results.
    std::uint32_t treeSearch(std::uint32_t position, std::uint32_t hash, std::uint32_t& distance);
    // Enters position into the tree of its chain (Search: and searches it).
    template <bool Search>
    void descend(std::uint32_t position, std::uint32_t hash);
    void keepTrees();
    void buildTree(std::uint32_t hash);
    // The node of a position in the window.
    static std::uint32_t nodeOf(std::uint32_t p) { return p % windowSize; }

    std::uint32_t descentCost;
    std::uint64_t treeThreshold;
    // The chains, with no limit: they are walked, and their live counts tell
    // how a walk would switch chains.
    MatchFinder chains;
    // The searches until the next one that comes to search() (always the
    // next once trees are kept); until then, the sampled walks' steps beyond
    // the allowance, as a sample stands for sampleInterval walks.
    std::uint32_t untilSample = sampleInterval;
    std::uint64_t walkExcess = 0;
    bool treesKept = false;

    // With trees kept: per node, the position's ordinal in its chain; per
    // chain, how many positions it has been given. The live nodes of a chain
    // are its last liveCount ordinals, so how many live nodes of a chain are
    // older than a given one (what a walk has left of it) is a subtraction.
    std::vector<std::uint32_t> ordinals;
    std::vector<std::uint32_t> chainEntries;
    // Per chain: the newest position of its tree, or none. Per node: the
    // positions of its two subtrees (smaller and greater in byte order), all
    // older than the node; a link to a position out of the window ends a
    // descent, so nothing is ever unlinked.
    std::vector<std::uint32_t> roots;
    std::vector<std::uint32_t> children;
    // Per chain, in walk steps: without a tree, the steps of its walks not
    // yet paid for by the descents a tree would have made meanwhile (one per
    // entry; entries counted when last weighed), and the mean walk so far;
    // with a tree, the descents of positions entered unsearched (which no walk
    // pays for) not yet paid for by the walks its searches saved, each taken
    // as the mean walk before the tree was built.
    struct Ledger {
        std::uint64_t debt = 0;
        std::uint32_t weighedEntries = 0;
        std::uint64_t walkSteps = 0;
        std::uint32_t walks = 0;
        std::uint64_t savedWalk = 0;
    };
    std::vector<Ledger> ledgers;

    // The position a tree search has entered into its tree ahead of
    // enterPosition, and what that search found, for a second search there.
    bool searchedAhead = false;
    std::uint32_t aheadPosition = 0;
    std::uint32_t aheadLength = 0;
    std::uint32_t aheadDistance = 0;
    std::vector<Offer> offers;
    // The positions of a chain whose tree is being built.
    std::vector<std::uint32_t> buildPositions;
};
