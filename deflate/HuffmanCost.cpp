// Only the cost of the tree is needed, and it is the same for every optimal
// tree, so the counts are sorted and merged with two queues: the sorted
// leaves, and the merged nodes, whose weights never decrease.
//
// The planner prices thousands of histograms, most of whose counts are small
// (a row has a few thousand bytes over 256 values), so small counts are
// sorted by tallying them and only the large ones by comparison.
#include "deflate/DeflateFormat.h"
#include "deflate/HuffmanCost.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Histograms have at most 288 entries; the scratch never grows past that.
constexpr std::uint32_t largestAlphabet = literalLengthAlphabetSize;
// Counts below this are sorted by a tally; a tally slot never exceeds largestAlphabet.
constexpr std::uint32_t tallyLimit = 256;

// Sorts leafCount counts, all above zero, in ascending order.
void sortCounts(std::uint32_t* leaves, std::uint32_t leafCount) {
    std::uint16_t tally[tallyLimit] = {};
    std::uint32_t largeCount = 0;
    for (std::uint32_t i = 0; i < leafCount; ++i) {
        const std::uint32_t count = leaves[i];
        if (count < tallyLimit) {
            ++tally[count];
        } else {
            leaves[largeCount++] = count;
        }
    }
    // Every small count is below every large one: the large go last, sorted.
    std::sort(leaves, leaves + largeCount);
    const std::uint32_t smallCount = leafCount - largeCount;
    std::memmove(leaves + smallCount, leaves, largeCount * sizeof(std::uint32_t));
    std::uint32_t next = 0;
    for (std::uint32_t count = 1; next < smallCount; ++count) {
        for (std::uint32_t t = tally[count]; t > 0; --t) leaves[next++] = count;
    }
}

std::uint32_t costOfNonZero(std::uint32_t* leaves, std::uint32_t leafCount) {
    if (leafCount == 0) return 0;
    if (leafCount == 1) return leaves[0];
    sortCounts(leaves, leafCount);
    std::uint64_t merged[largestAlphabet];
    std::uint32_t leafNext = 0;
    std::uint32_t mergedNext = 0;
    std::uint32_t mergedCount = 0;
    std::uint64_t cost = 0;
    const auto takeSmallest = [&]() -> std::uint64_t {
        if (mergedNext < mergedCount && (leafNext == leafCount || merged[mergedNext] < leaves[leafNext])) {
            return merged[mergedNext++];
        }
        return leaves[leafNext++];
    };
    for (std::uint32_t step = 1; step < leafCount; ++step) {
        const std::uint64_t weight = takeSmallest() + takeSmallest();
        cost += weight;
        merged[mergedCount++] = weight;
    }
    // Bit counts are 32-bit; a larger sum wraps as the planner's arithmetic does.
    return static_cast<std::uint32_t>(cost);
}

}  // namespace

std::uint32_t huffmanCost(std::uint32_t* counts, std::uint32_t n) {
    std::uint32_t used = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (counts[i] != 0) counts[used++] = counts[i];
    }
    return costOfNonZero(counts, used);
}

std::uint32_t histogramCost(const std::uint32_t* counts, std::uint32_t n) {
    std::uint32_t leaves[largestAlphabet];
    std::uint32_t used = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        if (counts[i] != 0) leaves[used++] = counts[i];
    }
    return costOfNonZero(leaves, used);
}

std::uint32_t mergedHistogramCost(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t n) {
    std::uint32_t leaves[largestAlphabet];
    std::uint32_t used = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t sum = a[i] + b[i];
        if (sum != 0) leaves[used++] = sum;
    }
    return costOfNonZero(leaves, used);
}
