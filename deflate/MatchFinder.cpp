// Hash chains over the positions already passed, answering one question at
// the current position: the longest earlier run of bytes that matches.
//
// Nodes are reused by position modulo the window and chains are never
// unlinked; instead every chain keeps a count of how many of its nodes, from
// the head, are still inside the window, and a walk never follows more links
// than that. Retiring the oldest position costs one hash and a decrement.
//
// A walk may switch to a shorter chain: once a match of length L is known,
// any longer match must also match the three bytes at every offset up to
// L - 2, so the chain of any of those offsets holds all the candidates that
// could still win, shifted by the offset.
//
// Among equal lengths the candidate found first wins, and a slightly longer
// but much farther candidate is refused: both rules fix the output bytes.
#include "deflate/MatchFinder.h"

#include "deflate/DeflateFormat.h"
#include "deflate/ParsePath.h"
#include "deflate/RunLength.h"
#include "deflate/TableStore.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

// The chains' memory of finders that are gone, for the next finder of the
// process: a write makes finders one after another (the planner's, the
// passes'), and tables whose pages are in memory cost a clear.
struct StoredTables {
    ZeroedArray<std::uint16_t> links;
    ZeroedArray<MatchFinder::ChainHead> heads;
    // Positions entered since the counts were last zero, and the hashes of
    // the first of them.
    std::uint32_t entered = 0;
    std::array<std::uint16_t, MatchFinder::recordedHashCount> hashes{};
};
// Data of this many bytes touches most pages of the chain heads, unless it
// is nearly all one colour.
constexpr std::uint32_t headsPrefaultSize = 512;
TableStore<StoredTables, 4> store;

// Zero counts from as few pages as possible: only the chains of the entered
// positions when they are few enough to have been recorded, else a clear of
// the whole table, whose pages the positions have then mostly touched.
void zeroCounts(ZeroedArray<MatchFinder::ChainHead>& heads, std::uint32_t entered, const std::uint16_t* hashes) {
    if (entered <= MatchFinder::recordedHashCount) {
        for (std::uint32_t i = 0; i < entered; ++i) heads[hashes[i]] = MatchFinder::ChainHead{0, 0};
        return;
    }
    // Heads go with the counts: a head of an empty chain is never read, and
    // one block clear is far cheaper than a store per count.
    std::memset(static_cast<void*>(heads.data()), 0, MatchFinder::hashChainCount * sizeof(MatchFinder::ChainHead));
}

}  // namespace

MatchFinder::MatchFinder(const std::uint8_t* data, std::uint32_t dataSize, std::uint32_t searchLimit)
    : data(data), dataSize(dataSize), searchLimit(searchLimit) {
    std::optional<StoredTables> stored = store.take();
    if (stored) {
        zeroCounts(stored->heads, stored->entered, stored->hashes.data());
        chainLinks = std::move(stored->links);
        chains = std::move(stored->heads);
    } else {
        chainLinks = ZeroedArray<std::uint16_t>(windowSize);
        chains = ZeroedArray<ChainHead>(hashChainCount);
        freshTables = true;
    }
}

MatchFinder::~MatchFinder() {
    StoredTables stored{std::move(chainLinks), std::move(chains), nextPosition - firstEntered, {}};
    std::copy(std::begin(enteredHashes), std::end(enteredHashes), stored.hashes.begin());
    store.give(std::move(stored));
}

void MatchFinder::attach(const std::uint8_t* newData, std::uint32_t newDataSize, std::uint32_t newSearchLimit) {
    if (freshTables) {
        // Position p takes node p mod windowSize, so the data's positions
        // touch that many links; and data of a few hundred bytes meets
        // nearly every page of the heads. A finder made but never used (a
        // follower with nothing to search) maps none of them.
        chainLinks.prefault(newDataSize);
        if (newDataSize >= headsPrefaultSize) chains.prefault(hashChainCount);
        freshTables = false;
    }
    data = newData;
    dataSize = newDataSize;
    searchLimit = newSearchLimit;
    reset();
}

void MatchFinder::reset() {
    // Only the counts: every walk is bounded by them, so links and heads of
    // empty chains are never read.
    zeroCounts(chains, nextPosition - firstEntered, enteredHashes);
    nextPosition = 0;
    nextNode = 0;
    firstEntered = 0;
}

void MatchFinder::warmUp(std::uint32_t start) {
    reset();
    const std::uint32_t first = start > windowSize ? start - windowSize : 0;
    firstEntered = first;
    for (std::uint32_t p = first; p < start; ++p) insertPosition(p, hashAt(p));
}

namespace {

// Whether the run at there may be longer than bestLength: it must agree with
// here in the eight bytes that end at offset bestLength (with a shorter best,
// the first word of the full comparison decides as fast).
inline bool mayBeLonger(const std::uint8_t* here, const std::uint8_t* there, std::uint32_t bestLength) {
    if (bestLength < 7) return true;
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, here + bestLength - 7, 8);
    std::memcpy(&b, there + bestLength - 7, 8);
    return a == b;
}

// The sinks of a search's accepted candidates.
struct NoOffers {
    void offerMatch(std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {}
};

struct RecordOffers {
    std::vector<AcceptedMatch>& accepted;
    void offerMatch(std::uint32_t, std::uint32_t distance, std::uint32_t fromLength, std::uint32_t toLength) {
        if (toLength >= fromLength) accepted.emplace_back(distance, fromLength, toLength);
    }
};

// Offers to a parse or a list, or to neither; the walk's step count too.
struct CountedOffers {
    ParsePath* path;
    std::vector<AcceptedMatch>* accepted;
    std::uint32_t& steps;
    void offerMatch(std::uint32_t here, std::uint32_t distance, std::uint32_t fromLength, std::uint32_t toLength) {
        if (path != nullptr) {
            path->offerMatch(here, distance, fromLength, toLength);
        } else if (accepted != nullptr && toLength >= fromLength) {
            accepted->push_back(AcceptedMatch(distance, fromLength, toLength));
        }
    }
};

}  // namespace

template <class Offers>
std::uint32_t MatchFinder::searchMatch(std::uint32_t here, std::uint32_t& distance, Offers& offers) const {
    // Nothing before position 0, and nothing at all before anything is entered.
    if (here == 0 || nextPosition == 0) return 0;
    const ChainHead* heads = chains.data();
    std::uint32_t hash = hashAt(here);
    std::uint32_t remaining = heads[hash].count;
    if (remaining == 0) return 0;
    std::uint32_t node = heads[hash].head;
    const std::uint16_t* links = chainLinks.data();
    // The live positions are the window before nextPosition, newest at newestNode.
    const std::uint32_t newestNode = nextNode == 0 ? windowSize - 1 : nextNode - 1;
    const std::uint32_t newestAhead = here - (nextPosition - 1);
    const std::uint8_t* current = data + here;
    std::uint32_t bestLength = 0;
    std::uint32_t bestDistance = 0;
    std::uint32_t nextOffset = shortestMatch;
    // A node's distance is base minus the node, plus the window where the
    // node numbers wrapped past the newest; on a chain of a later offset the
    // candidate lies that many bytes further back, which base includes.
    std::uint32_t base = newestAhead + newestNode;
    std::uint32_t steps = 0;
    while (remaining > 0 && steps < searchLimit) {
        ++steps;
        const std::uint32_t candidateDistance = base - node + (node > newestNode ? windowSize : 0);
        if (candidateDistance > windowSize) break;
        --remaining;
        // A candidate before the data, or one that differs where the best
        // match ends, cannot beat the best.
        const std::uint8_t* candidate = current - candidateDistance;
        if (candidateDistance > here || !mayBeLonger(current, candidate, bestLength)) {
            node = links[node];
            continue;
        }
        const std::uint32_t length = runLength(current, candidate);
        if (length <= bestLength) {
            node = links[node];
            continue;
        }
        const std::uint32_t gain = length - bestLength;
        if (bestLength >= shortestMatch && gain <= 2 && candidateDistance > nearDistance &&
            ((gain == 1 && bestDistance <= nearDistance) || (gain == 2 && bestDistance <= 4))) {
            const std::uint64_t allowed = static_cast<std::uint64_t>(std::max(bestDistance, 4u)) << (6 * gain);
            if (candidateDistance > allowed) {
                node = links[node];
                continue;
            }
        }
        offers.offerMatch(here, candidateDistance, nextOffset, length);
        bestLength = length;
        bestDistance = candidateDistance;
        if (bestLength == longestMatch || remaining == 0) break;
        // Switch to the shortest chain that still holds every candidate that could win.
        bool switched = false;
        while (nextOffset <= bestLength) {
            ++nextOffset;
            // The hash of the three bytes one further on: the last two of
            // them, and the next byte (rollHash, read through the walk's
            // pointer, which keeps the loop a few instructions shorter).
            hash = (hash >> 5) | ((current[nextOffset - 1] & 31u) << 10);
            if (heads[hash].count < remaining) {
                node = heads[hash].head;
                remaining = heads[hash].count;
                base = newestAhead + newestNode + (nextOffset - shortestMatch);
                switched = true;
                break;
            }
        }
        if (!switched) node = links[node];
    }
    // Only a counting sink is told how many candidates the walk looked at.
    if constexpr (std::is_same_v<Offers, CountedOffers>) offers.steps = steps;
    if (here + bestLength > dataSize) bestLength = dataSize - here;
    if (bestLength < shortestMatch) return 0;
    distance = bestDistance;
    return bestLength;
}

std::uint32_t MatchFinder::findMatch(std::uint32_t position, std::uint32_t& distance) const {
    NoOffers offers;
    return searchMatch(position, distance, offers);
}

std::uint32_t MatchFinder::findMatchAndRelax(std::uint32_t position, std::uint32_t& distance, ParsePath& path) const {
    return searchMatch(position, distance, path);
}

std::uint32_t MatchFinder::findMatchAndRecord(std::uint32_t position, std::uint32_t& distance,
                                              std::vector<AcceptedMatch>& accepted) const {
    RecordOffers offers{accepted};
    return searchMatch(position, distance, offers);
}

std::uint32_t MatchFinder::findMatchAndCount(std::uint32_t position, std::uint32_t& distance, std::uint32_t& steps,
                                             ParsePath* path, std::vector<AcceptedMatch>* accepted) const {
    steps = 0;
    CountedOffers offers{path, accepted, steps};
    return searchMatch(position, distance, offers);
}
