// Binary trees over costly hash chains, read as the unlimited chain walk.
//
// The walk, with no limit, accepts exactly the candidates that are longer
// than every nearer one (its records), in order of distance, less those the
// rule against far, slightly longer matches refuses. Whatever it passes over
// could not have been longer than the best so far: the quick refusal skips
// only such candidates; a switch to the chain at offset k leaves out only
// candidates that differ within the first k + 2 bytes, or that lie within k
// bytes (those repeat the best match's period and end where it ends); the
// window ends the walk only past the farthest distance. A refused candidate
// hides nothing either: everything farther that is no longer is refused too.
//
// The tree of a chain holds its positions, each with its next 258 bytes as
// its key, with every node newer than the nodes below it; a new position
// becomes the root, and the descent that splits the old tree around its key
// is a search for that key. For any length, the nearest position that
// matches at least that long lies on this descent, since every key between
// the searched one and that position's key matches at least as long, and is
// older. So the descent meets, from near to far, every record the walk
// would accept. Two positions with the same 258 bytes cannot both be
// records: the newer one takes the older one's place, and the descent ends.
//
// The walk's offers carry one more thing, the length from which each is
// offered: the walk's next chain offset, which grows only when it tries to
// switch chains, and that depends on how much of its chain the walk has left
// when it accepts (a switch goes to a chain with fewer live nodes than that).
// The chain's live nodes are the last ones given to it, so with every
// position's ordinal in its chain the rest of the walk is a subtraction, and
// the switch is replayed with the chains' live counts.
#include "deflate/MatchTree.h"

#include "deflate/ParsePath.h"
#include "deflate/RunLength.h"

#include <algorithm>
#include <cassert>

namespace {

// A link to no position: greater than every position searched.
constexpr std::uint32_t noNode = 0xFFFFFFFF;
// The bytes a descent may take as known to agree before comparing: runLength
// reads the 264 bytes (33 words) from where it starts, which must stay inside
// the spare bytes after the data.
constexpr std::uint32_t longestSkip = MatchFinder::dataSpare - 264;

// The chain walk's rule against far, slightly longer matches, for a candidate
// longer than the best so far (written out again: as a shared function it
// changed the chain walk's machine code).
bool refusedAsFar(std::uint32_t bestLength, std::uint32_t bestDistance, std::uint32_t length,
                  std::uint32_t distance) {
    const std::uint32_t gain = length - bestLength;
    if (bestLength < 3 || gain > 2 || distance <= MatchFinder::nearDistance) return false;
    const bool nearBest = gain == 1 ? bestDistance <= MatchFinder::nearDistance : bestDistance <= 4;
    return nearBest && distance > (static_cast<std::uint64_t>(std::max(bestDistance, 4u)) << (6 * gain));
}

}  // namespace

MatchTree::MatchTree(const std::uint8_t* data, std::uint32_t dataSize, std::uint32_t descentCost,
                     std::uint64_t treeThreshold)
    : data(data),
      dataSize(dataSize),
      descentCost(descentCost),
      treeThreshold(treeThreshold),
      chains(data, dataSize, searchLimit) {
    // One offer for each length a search can pass: it never grows in a search.
    offers.reserve(longestMatch + 1);
}

void MatchTree::attach(const std::uint8_t* newData, std::uint32_t newDataSize) {
    data = newData;
    dataSize = newDataSize;
    chains.attach(newData, newDataSize, searchLimit);
    reset();
}

void MatchTree::reset() {
    chains.reset();
    untilSample = sampleInterval;
    walkExcess = 0;
    treesKept = false;
    searchedAhead = false;
}

void MatchTree::warmUp(std::uint32_t start) {
    reset();
    chains.warmUp(start);
}

void MatchTree::keepTrees() {
    // The tables are made on first use: a finder on ordinary data never needs them.
    if (ordinals.empty()) {
        ordinals.assign(windowSize, 0);
        chainEntries.assign(MatchFinder::hashChainCount, 0);
        roots.assign(MatchFinder::hashChainCount, noNode);
        children.assign(2 * static_cast<std::size_t>(windowSize), noNode);
        ledgers.resize(MatchFinder::hashChainCount);
    }
    // Every chain's live nodes get the ordinals 0, 1, ... from the oldest, as
    // if each chain had been given only those; no chain has a tree yet.
    for (std::uint32_t hash = 0; hash < MatchFinder::hashChainCount; ++hash) {
        const std::uint32_t live = chains.liveCount(hash);
        std::uint32_t node = chains.newestNode(hash);
        for (std::uint32_t ordinal = live; ordinal > 0; --ordinal) {
            ordinals[node] = ordinal - 1;
            node = chains.olderNode(node);
        }
        chainEntries[hash] = live;
        roots[hash] = noNode;
        ledgers[hash] = Ledger();
        ledgers[hash].weighedEntries = live;
    }
    treesKept = true;
    untilSample = 1;
}

void MatchTree::insertKeepingTrees(std::uint32_t p, std::uint32_t hash) {
    chains.insertPosition(p, hash);
    ordinals[nodeOf(p)] = chainEntries[hash]++;
    if (roots[hash] != noNode && !(searchedAhead && aheadPosition == p)) {
        descend<false>(p, hash);
        // A descent no walk would have made: once they have cost what
        // building the tree again would, the chain goes back to walking.
        Ledger& ledger = ledgers[hash];
        ledger.debt += descentCost;
        if (ledger.debt > static_cast<std::uint64_t>(descentCost) * chains.liveCount(hash)) {
            roots[hash] = noNode;
            ledger = Ledger();
            ledger.weighedEntries = chainEntries[hash];
        }
    }
    searchedAhead = false;
}

std::uint32_t MatchTree::search(std::uint32_t position, std::uint32_t& distance, ParsePath* path,
                                std::vector<AcceptedMatch>* accepted) {
    if (treesKept) {
        untilSample = 1;
        return searchKeepingTrees(position, distance, path, accepted);
    }
    untilSample = sampleInterval;
    std::uint32_t steps = 0;
    const std::uint32_t length = chains.findMatchAndCount(position, distance, steps, path, accepted);
    const std::uint64_t sampled = static_cast<std::uint64_t>(steps) * sampleInterval;
    const std::uint64_t allowed = static_cast<std::uint64_t>(walkAllowance) * sampleInterval;
    if (sampled > allowed) {
        walkExcess += sampled - allowed;
        if (walkExcess >= treeThreshold) keepTrees();
    } else {
        walkExcess -= std::min(walkExcess, allowed - sampled);
    }
    return length;
}

std::uint32_t MatchTree::searchKeepingTrees(std::uint32_t position, std::uint32_t& distance, ParsePath* path,
                                            std::vector<AcceptedMatch>* accepted) {
    assert(position == enteredEnd());
    const std::uint32_t hash = chains.hashAt(position);
    if (roots[hash] == noNode) return weighedWalk(position, hash, distance, path, accepted);
    const std::uint32_t length = treeSearch(position, hash, distance);
    for (const Offer& offer : offers) {
        if (path != nullptr) {
            path->offerMatch(position, offer.distance, offer.fromLength, offer.toLength);
        } else if (accepted != nullptr && offer.toLength >= offer.fromLength) {
            accepted->emplace_back(offer.distance, offer.fromLength, offer.toLength);
        }
    }
    return length;
}

std::uint32_t MatchTree::weighedWalk(std::uint32_t position, std::uint32_t hash, std::uint32_t& distance,
                                     ParsePath* path, std::vector<AcceptedMatch>* accepted) {
    std::uint32_t steps = 0;
    const std::uint32_t length = chains.findMatchAndCount(position, distance, steps, path, accepted);
    // Every position entered since the last weighing would have cost its
    // descent; walks that cost more than that run up a debt, and once it
    // would have paid for building the tree, the chain gets one.
    Ledger& ledger = ledgers[hash];
    const std::uint32_t entries = chainEntries[hash];
    const std::uint64_t paid = static_cast<std::uint64_t>(descentCost) * (entries - ledger.weighedEntries);
    ledger.weighedEntries = entries;
    ledger.debt = (ledger.debt > paid ? ledger.debt - paid : 0) + steps;
    ledger.walkSteps += steps;
    ++ledger.walks;
    if (ledger.debt >= static_cast<std::uint64_t>(descentCost) * chains.liveCount(hash)) {
        const std::uint64_t meanWalk = ledger.walkSteps / ledger.walks;
        ledger = Ledger();
        ledger.savedWalk = meanWalk > descentCost ? meanWalk - descentCost : 0;
        buildTree(hash);
    }
    return length;
}

void MatchTree::buildTree(std::uint32_t hash) {
    // The chain's live nodes, newest first; the tree takes them oldest first.
    const std::uint32_t end = enteredEnd();
    const std::uint32_t newest = nodeOf(end - 1);
    buildPositions.clear();
    std::uint32_t node = chains.newestNode(hash);
    for (std::uint32_t i = chains.liveCount(hash); i > 0; --i) {
        const std::uint32_t age = newest >= node ? newest - node : newest + windowSize - node;
        buildPositions.push_back(end - 1 - age);
        node = chains.olderNode(node);
    }
    for (auto p = buildPositions.rbegin(); p != buildPositions.rend(); ++p) descend<false>(*p, hash);
}

template <bool Search>
void MatchTree::descend(std::uint32_t here, std::uint32_t hash) {
    const std::uint8_t* current = data + here;
    std::uint32_t* links = children.data();
    // Where the next node smaller (greater) than here's key goes: first here's
    // own subtrees, then the greater (smaller) subtree of the last node put there.
    std::uint32_t* pendingSmaller = links + 2 * static_cast<std::size_t>(nodeOf(here));
    std::uint32_t* pendingGreater = pendingSmaller + 1;
    std::uint32_t smallerLength = 0;
    std::uint32_t greaterLength = 0;
    std::uint32_t node = roots[hash];
    roots[hash] = here;
    // The walk as it stands: its best, the next chain offset it would try,
    // and the chain it is on, with that chain's shift.
    std::uint32_t bestLength = 0;
    std::uint32_t bestDistance = 0;
    std::uint32_t nextOffset = 3;
    std::uint32_t shift = 0;
    std::uint32_t walkHash = hash;
    bool accepting = Search;
    for (;;) {
        // Everything below a node is older: out of the window, the descent ends.
        const std::uint32_t candidateDistance = here - node;
        if (node >= here || candidateDistance > windowSize) {
            *pendingSmaller = noNode;
            *pendingGreater = noNode;
            break;
        }
        const std::uint8_t* candidate = current - candidateDistance;
        // The bytes before the shorter of the two bounds' matches agree.
        const std::uint32_t known = std::min(std::min(smallerLength, greaterLength), longestSkip);
        const std::uint32_t length = std::min(known + runLength(current + known, candidate + known), longestMatch);
        if (Search && accepting && length > bestLength &&
            !refusedAsFar(bestLength, bestDistance, length, candidateDistance)) {
            offers.push_back(Offer{candidateDistance, nextOffset, length});
            bestLength = length;
            bestDistance = candidateDistance;
            // What the walk has left of its chain: the live nodes older than
            // the one it stands on, shift bytes after the candidate.
            assert(node + shift < here);
            const std::uint32_t oldestOrdinal = chainEntries[walkHash] - chains.liveCount(walkHash);
            const std::uint32_t remaining = ordinals[nodeOf(node + shift)] - oldestOrdinal;
            if (bestLength == longestMatch || remaining == 0) {
                // The walk stops here; nothing farther could be accepted either.
                accepting = false;
            } else {
                while (nextOffset <= bestLength) {
                    ++nextOffset;
                    const std::uint32_t nextHash = chains.hashAt(here + nextOffset - 3);
                    if (chains.liveCount(nextHash) < remaining) {
                        walkHash = nextHash;
                        shift = nextOffset - 3;
                        break;
                    }
                }
            }
        }
        // That node is the one here takes over: what lies below it leaves the window.
        if (candidateDistance == windowSize) {
            *pendingSmaller = noNode;
            *pendingGreater = noNode;
            break;
        }
        if (length == longestMatch) {
            // The same key: here takes the older node's place and subtrees.
            const std::uint32_t* replaced = links + 2 * static_cast<std::size_t>(nodeOf(node));
            *pendingSmaller = replaced[0];
            *pendingGreater = replaced[1];
            break;
        }
        std::uint32_t* subtrees = links + 2 * static_cast<std::size_t>(nodeOf(node));
        if (candidate[length] < current[length]) {
            *pendingSmaller = node;
            pendingSmaller = subtrees + 1;
            smallerLength = length;
            node = subtrees[1];
        } else {
            *pendingGreater = node;
            pendingGreater = subtrees;
            greaterLength = length;
            node = subtrees[0];
        }
    }
    if (Search) {
        aheadLength = bestLength;
        aheadDistance = bestDistance;
    }
}

std::uint32_t MatchTree::treeSearch(std::uint32_t position, std::uint32_t hash, std::uint32_t& distance) {
    if (!(searchedAhead && aheadPosition == position)) {
        offers.clear();
        descend<true>(position, hash);
        searchedAhead = true;
        aheadPosition = position;
        Ledger& ledger = ledgers[hash];
        ledger.debt = ledger.debt > ledger.savedWalk ? ledger.debt - ledger.savedWalk : 0;
    }
    // Clipped to the data as the walk clips.
    std::uint32_t length = aheadLength;
    if (position + length > dataSize) length = dataSize - position;
    if (length < 3) return 0;
    distance = aheadDistance;
    return length;
}
