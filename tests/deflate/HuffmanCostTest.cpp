/*
 * Checks the functions that give the cost in bits of a histogram under a Huffman code, first on
 * worked values, then against a slow priority-queue reference on seeded random histograms. The
 * reference adds in 64 bits and leaves out zero counts, while the functions under test get the
 * whole array, zeros included. Costs that fit in 32 bits are compared directly; where they can be
 * larger, the reference is cut to 32 bits first. The random tests stop at the first failing round.
 */
#include "deflate/HuffmanCost.h"

#include <gtest/gtest.h>

#include <functional>
#include <queue>
#include <random>
#include <vector>

namespace {

// Textbook Huffman cost with a priority queue; one used symbol costs its count.
std::uint64_t priorityQueueCost(const std::vector<std::uint32_t>& counts) {
    std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<std::uint64_t>> queue;
    for (std::uint32_t count : counts) {
        if (count != 0) queue.push(count);
    }
    if (queue.empty()) return 0;
    // With nothing to merge the loop below would give 0, but a lone symbol still takes one bit
    // each time, so a single count of 7 costs 7.
    if (queue.size() == 1) return queue.top();
    std::uint64_t cost = 0;
    // Each merge puts one more bit on every symbol beneath it, so the merged sums add up to count
    // times code length. For 5, 5, 10 the merges are 10 and 20: cost 30, as with lengths 2, 2, 1.
    while (queue.size() > 1) {
        const std::uint64_t a = queue.top();
        queue.pop();
        const std::uint64_t b = queue.top();
        queue.pop();
        cost += a + b;
        queue.push(a + b);
    }
    return cost;
}

}  // namespace

TEST(HuffmanCost, KnownCosts) {
    struct Case { std::vector<std::uint32_t> counts; std::uint32_t cost; };
    const Case cases[] = {
        {{5, 5, 10}, 30}, {{7}, 7}, {{}, 0}, {{0, 0, 0}, 0}, {{1, 1, 1, 1}, 8}, {{0, 9, 0}, 9}, {{0, 70000, 0}, 70000},
        {{1, 1, 1}, 5}, {{300, 300, 300, 1}, 1802},
    };
    for (const Case& c : cases) {
        std::vector<std::uint32_t> scratch = c.counts;
        EXPECT_EQ(huffmanCost(scratch.data(), static_cast<std::uint32_t>(scratch.size())), c.cost);
        EXPECT_EQ(histogramCost(c.counts.data(), static_cast<std::uint32_t>(c.counts.size())), c.cost);
    }
}

TEST(HuffmanCost, AgreesWithPriorityQueueOnRandomHistograms) {
    std::mt19937 random(77);
    for (int round = 0; round < 2000; ++round) {
        const std::uint32_t size = round % 3 == 0 ? 30 : round % 3 == 1 ? 256 : 286;
        std::vector<std::uint32_t> counts(size, 0);
        // An upper limit on the used symbols: draws may hit the same index twice, and 0 leaves the
        // histogram empty.
        const unsigned used = random() % (size + 1);
        for (unsigned i = 0; i < used; ++i) {
            // Mostly small counts, as in row histograms, with some large ones.
            counts[random() % size] = random() % 4 == 0 ? random() % 100000 : random() % 40;
        }
        const std::vector<std::uint32_t> original = counts;
        EXPECT_EQ(histogramCost(counts.data(), size), priorityQueueCost(original));
        EXPECT_EQ(counts, original) << "histogramCost must not change its input";
        std::vector<std::uint32_t> other(size);
        for (auto& count : other) count = random() % 5;
        std::vector<std::uint32_t> sum(size);
        for (std::uint32_t i = 0; i < size; ++i) sum[i] = original[i] + other[i];
        EXPECT_EQ(mergedHistogramCost(original.data(), other.data(), size), priorityQueueCost(sum));
        if (HasFailure()) return;
    }
}

TEST(HuffmanCost, AgreesWithPriorityQueueAcrossCountRanges) {
    // Small counts are sorted by tallying, large ones by comparison: bands on
    // both sides of and across that border, runs of equal counts, and counts
    // so large that the cost wraps past 32 bits, as the planner's arithmetic does.
    struct Band { std::uint32_t low; std::uint32_t high; };
    const Band bands[] = {
        {1, 3}, {1, 255}, {250, 262}, {255, 256}, {256, 256}, {1, 100000}, {100, 70000}, {0x80000000u, 0xFFFFFFFFu},
    };
    const std::uint32_t sizes[] = {2, 30, 256, 286, 288};
    std::mt19937 random(1313);
    for (const Band& band : bands) {
        for (std::uint32_t size : sizes) {
            for (int round = 0; round < 50; ++round) {
                std::vector<std::uint32_t> counts(size, 0);
                for (std::uint32_t& count : counts) {
                    // About a quarter of the counts stay 0. The 1ull makes the width 64 bits, so
                    // even a band over all 32-bit values would not wrap to a modulus of 0.
                    if (random() % 4 != 0) count = band.low + static_cast<std::uint32_t>(random() % (band.high - band.low + 1ull));
                }
                // Keeps the cost modulo 2^32: two counts of 0x80000000 cost 2^32, which becomes 0.
                const std::uint32_t expected = static_cast<std::uint32_t>(priorityQueueCost(counts));
                EXPECT_EQ(histogramCost(counts.data(), size), expected) << band.low << ".." << band.high << " n=" << size;
                std::vector<std::uint32_t> scratch = counts;
                EXPECT_EQ(huffmanCost(scratch.data(), size), expected);
                if (HasFailure()) return;
            }
        }
    }
}
