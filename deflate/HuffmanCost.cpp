// Only the cost of the tree is needed, and every optimal tree has the same
// cost, so merges of equal weights may be taken in any order. Histograms hold
// many equal counts (a row has a few thousand bytes over 256 values), so the
// counts are kept as runs of equal weight, and a run is merged with itself in
// one step: m nodes of weight w give m/2 nodes of weight 2w. Two queues of
// runs do the rest: the leaves, ascending, and the merged nodes, whose
// weights never decrease (each merge joins the two lightest nodes).
//
// Small counts are sorted into runs by tallying them and only the large ones
// by comparison.
#include "deflate/HuffmanCost.h"

#include "deflate/CountMask.h"
#include "deflate/CountSums.h"
#include "deflate/DeflateFormat.h"

#include <algorithm>
#include <cstring>

namespace {

// Histograms have at most 288 entries.
constexpr std::uint32_t largestAlphabet = literalLengthAlphabetSize;
// Counts below this are tallied; a tally slot never exceeds largestAlphabet.
constexpr std::uint32_t tallyLimit = 256;

// Nodes of one weight.
struct Run {
    std::uint64_t weight;
    std::uint64_t count;
};

// The counts of one histogram, gathered for pricing: the small ones tallied
// by value, the others listed.
class Gathered {
public:
    Gathered() { std::memset(tally, 0, sizeof tally); }
    // count is above zero.
    void add(std::uint32_t count) {
        ++used;
        if (count < tallyLimit) {
            ++tally[count];
            present[count / 64] |= std::uint64_t{1} << (count % 64);
            return;
        }
        large[largeCount++] = count;
    }
    std::uint32_t cost();

private:
    // The smallest occurring small count from word on (one must occur).
    std::uint32_t smallestPresent(std::uint32_t word) const {
        while (present[word] == 0) ++word;
        return word * 64 + static_cast<std::uint32_t>(__builtin_ctzll(present[word]));
    }

    std::uint16_t tally[tallyLimit];
    // Which small counts occur, so that the runs come from the occurring ones alone.
    std::uint64_t present[tallyLimit / 64] = {};
    std::uint32_t large[largestAlphabet];
    std::uint32_t largeCount = 0;
    std::uint32_t used = 0;
};

std::uint32_t Gathered::cost() {
    if (used == 0) return 0;
    // One used symbol costs a bit per occurrence.
    if (used == 1) return largeCount != 0 ? large[0] : smallestPresent(0);

    // The leaves as runs, ascending: the small ones in the order of their values.
    Run leaves[largestAlphabet];
    std::uint32_t leafEnd = 0;
    for (std::uint32_t word = 0; word < tallyLimit / 64; ++word) {
        for (std::uint64_t bits = present[word]; bits != 0; bits &= bits - 1) {
            const std::uint32_t count = word * 64 + static_cast<std::uint32_t>(__builtin_ctzll(bits));
            leaves[leafEnd++] = Run{count, tally[count]};
        }
    }
    std::sort(large, large + largeCount);
    for (std::uint32_t i = 0; i < largeCount; ++i) {
        if (i > 0 && large[i] == large[i - 1]) {
            ++leaves[leafEnd - 1].count;
        } else {
            leaves[leafEnd++] = Run{large[i], 1};
        }
    }

    // Every step appends at most two runs, and every step but the last
    // leaves fewer nodes.
    Run merged[2 * largestAlphabet];
    std::uint32_t mergedStart = 0;
    std::uint32_t mergedEnd = 0;
    const auto append = [&](std::uint64_t weight, std::uint64_t count) {
        if (mergedEnd > mergedStart && merged[mergedEnd - 1].weight == weight) {
            merged[mergedEnd - 1].count += count;
        } else {
            merged[mergedEnd++] = Run{weight, count};
        }
    };
    std::uint32_t leafNext = 0;
    std::uint64_t nodes = used;
    std::uint64_t cost = 0;
    while (nodes > 1) {
        // Every node of the lightest weight, from both queues.
        std::uint64_t weight = ~std::uint64_t{0};
        if (leafNext < leafEnd) weight = leaves[leafNext].weight;
        if (mergedStart < mergedEnd && merged[mergedStart].weight < weight) weight = merged[mergedStart].weight;
        std::uint64_t count = 0;
        if (leafNext < leafEnd && leaves[leafNext].weight == weight) count += leaves[leafNext++].count;
        if (mergedStart < mergedEnd && merged[mergedStart].weight == weight) count += merged[mergedStart++].count;
        // They pair among themselves.
        const std::uint64_t pairs = count / 2;
        if (pairs > 0) {
            cost += pairs * (2 * weight);
            append(2 * weight, pairs);
            nodes -= pairs;
        }
        if (count % 2 == 0 || nodes == 1) continue;
        // One is left over: it joins the next lightest node.
        Run* next = nullptr;
        if (leafNext < leafEnd) next = &leaves[leafNext];
        if (mergedStart < mergedEnd && (next == nullptr || merged[mergedStart].weight < next->weight)) {
            next = &merged[mergedStart];
        }
        const std::uint64_t joined = weight + next->weight;
        if (--next->count == 0) {
            if (next == &leaves[leafNext]) {
                ++leafNext;
            } else {
                ++mergedStart;
            }
        }
        cost += joined;
        append(joined, 1);
        nodes -= 1;
    }
    // Bit counts are 32-bit; a larger sum wraps as the planner's arithmetic does.
    return static_cast<std::uint32_t>(cost);
}

}  // namespace

std::uint32_t huffmanCost(std::uint32_t* counts, std::uint32_t n) { return histogramCost(counts, n); }

std::uint32_t histogramCost(const std::uint32_t* counts, std::uint32_t n) {
    Gathered gathered;
    forEachCountAbove(counts, n, 0u, [&](std::uint32_t i) { gathered.add(counts[i]); });
    return gathered.cost();
}

std::uint32_t mergedHistogramCost(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t n) {
    std::uint32_t sum[largestAlphabet];
    addCounts(a, b, n, sum);
    return histogramCost(sum, n);
}
