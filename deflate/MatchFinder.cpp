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
#include "deflate/CodeTables.h"
#include "png/writer/PngEncoder.h"

#include <algorithm>
#include <cstring>

// The match length compares eight bytes at a time and finds the first
// difference from the low end of the word, which is the first byte in memory
// only on little-endian machines; anywhere else it would be a wrong length.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the match finder assumes a little-endian machine"
#endif

namespace {

// The longest match deflate can code.
constexpr std::uint32_t longestMatch = 258;
// Distances up to this count as near for the rule against far, slightly longer matches.
constexpr std::uint32_t nearDistance = 256;

}  // namespace

void PngEncoder::insertPosition(std::uint32_t p, std::uint32_t hash) {
    const std::uint32_t node = p % windowSize;
    chainNodes[node].position = p;
    chainNodes[node].link = hashHeads[hash];
    hashHeads[hash] = node;
    ++chainCounts[hash];
}

void PngEncoder::retirePosition(std::uint32_t p) {
    if (p < windowSize) return;
    // The node about to be reused still holds p - windowSize, the oldest live
    // entry of its chain, which is therefore never empty here.
    std::uint32_t& count = chainCounts[hashAt(p - windowSize)];
    if (count > 0) --count;
}

void PngEncoder::resetMatchFinder() {
    std::fill(chainNodes.begin(), chainNodes.end(), ChainNode{0, 0});
    std::fill(hashHeads.begin(), hashHeads.end(), 0);
    std::fill(chainCounts.begin(), chainCounts.end(), 0);
}

std::uint32_t PngEncoder::matchLength(std::uint32_t current, std::int64_t candidate,
                                      std::uint32_t checkOffset) const {
    if (current == 0 || candidate < 0) return 0;
    const std::uint8_t* here = filteredData.data() + current;
    const std::uint8_t* there = filteredData.data() + candidate;
    // A candidate that differs where the best match ends cannot beat it.
    if (here[checkOffset] != there[checkOffset]) return 0;
    // No bound test: the spare zero bytes after the data end every comparison
    // inside the buffer; callers clip the length to the data.
    for (std::uint32_t offset = 0; offset < longestMatch; offset += 8) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, here + offset, 8);
        std::memcpy(&b, there + offset, 8);
        const std::uint64_t difference = a ^ b;
        if (difference != 0) {
            const std::uint32_t length = offset + static_cast<std::uint32_t>(__builtin_ctzll(difference)) / 8;
            return std::min(length, longestMatch);
        }
    }
    return longestMatch;
}

template <bool relax>
std::uint32_t PngEncoder::searchMatch(std::uint32_t& distance) {
    const std::uint32_t here = position;
    std::uint32_t hash = hashAt(here);
    std::uint32_t remaining = chainCounts[hash];
    if (remaining == 0) return 0;
    std::uint32_t node = hashHeads[hash];
    std::uint32_t bestLength = 0;
    std::uint32_t bestDistance = 0;
    std::uint32_t nextOffset = 3;
    std::uint32_t shift = 0;
    std::uint32_t steps = 0;
    const ChainNode* nodes = chainNodes.data();
    while (remaining > 0 && steps < searchLimit) {
        ++steps;
        const std::int64_t candidate = static_cast<std::int64_t>(nodes[node].position) - shift;
        if (static_cast<std::int64_t>(here) - candidate > static_cast<std::int64_t>(windowSize)) break;
        const std::uint32_t length = matchLength(here, candidate, bestLength);
        --remaining;
        if (length <= bestLength) {
            node = nodes[node].link;
            continue;
        }
        const auto candidateDistance = static_cast<std::uint32_t>(here - candidate);
        const std::uint32_t gain = length - bestLength;
        if (bestLength >= 3 && gain <= 2 && candidateDistance > nearDistance &&
            ((gain == 1 && bestDistance <= nearDistance) || (gain == 2 && bestDistance <= 4))) {
            const std::uint64_t allowed = static_cast<std::uint64_t>(std::max(bestDistance, 4u)) << (6 * gain);
            if (candidateDistance > allowed) {
                node = nodes[node].link;
                continue;
            }
        }
        if (relax) offerMatch(here, candidateDistance, nextOffset, length);
        bestLength = length;
        bestDistance = candidateDistance;
        if (bestLength == longestMatch || remaining == 0) break;
        // Switch to the shortest chain that still holds every candidate that could win.
        bool switched = false;
        while (nextOffset <= bestLength) {
            ++nextOffset;
            hash = hashAt(here + nextOffset - 3);
            if (chainCounts[hash] < remaining) {
                node = hashHeads[hash];
                remaining = chainCounts[hash];
                shift = nextOffset - 3;
                switched = true;
                break;
            }
        }
        if (!switched) node = nodes[node].link;
    }
    if (here + bestLength > dataSize) bestLength = dataSize - here;
    if (bestLength < 3) return 0;
    distance = bestDistance;
    return bestLength;
}

void PngEncoder::offerMatch(std::uint32_t here, std::uint32_t matchDistance, std::uint32_t fromLength,
                            std::uint32_t toLength) {
    std::uint32_t code;
    std::uint32_t extraBits;
    std::uint32_t extraValue;
    distanceCode(matchDistance, code, extraBits, extraValue);
    const std::uint32_t base = pathCost[here - 1] + distanceCosts[code] + extraBits;
    std::uint32_t* cost = pathCost.data() + here - 1;
    for (std::uint32_t length = fromLength; length <= toLength; ++length) {
        const std::uint32_t total = base + lengthCosts[length];
        // Strict: the first offer of a cost stands.
        if (cost[length] > total) {
            cost[length] = total;
            pathStep[here - 1 + length] = static_cast<std::uint16_t>(length);
            pathDistance[here - 1 + length] = static_cast<std::uint16_t>(matchDistance);
        }
    }
}

std::uint32_t PngEncoder::findMatch(std::uint32_t& distance) { return searchMatch<false>(distance); }

std::uint32_t PngEncoder::findMatchAndRelax(std::uint32_t& distance) { return searchMatch<true>(distance); }
