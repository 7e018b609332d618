#include "deflate/EntropyBound.h"
#include "deflate/HuffmanCost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

// The bound never exceeds the Huffman cost, from scratch or after counts
// change one by one, for histograms of every kind the planner meets: empty,
// one symbol, all ones, small counts, a few large ones, and skewed ones where
// the Huffman code is furthest above the entropy. The sums kept through the
// changes agree with sums made afresh.
TEST(EntropyBound, NeverAboveTheHuffmanCost) {
    std::mt19937 random(404);
    const auto histogram = [&](int kind, std::uint32_t size) {
        std::vector<std::uint32_t> counts(size, 0);
        switch (kind) {
        case 0: break;
        case 1: counts[random() % size] = 1 + random() % 50000; break;
        case 2: for (auto& count : counts) count = 1; break;
        case 3: for (auto& count : counts) count = random() % 3 == 0 ? random() % 40 : 0; break;
        case 4: for (auto& count : counts) count = random() % 5 == 0 ? random() % 100000 : random() % 4; break;
        default:
            for (auto& count : counts) count = random() % 4 == 0 ? 1 : 0;
            counts[random() % size] = 1000000;
            break;
        }
        return counts;
    };
    for (const std::uint32_t size : {30u, 286u}) {
        for (int kind = 0; kind < 6; ++kind) {
            for (int round = 0; round < 40; ++round) {
                SCOPED_TRACE(testing::Message() << "size " << size << ", kind " << kind << ", round " << round);
                std::vector<std::uint32_t> counts = histogram(kind, size);
                EntropyBound kept(counts.data(), size);
                EXPECT_LE(kept.bound(), histogramCost(counts.data(), size));
                for (int step = 0; step < 30; ++step) {
                    const std::uint32_t i = random() % size;
                    const std::uint32_t after = random() % 3 == 0 ? 0 : random() % 60;
                    kept.change(counts[i], after);
                    counts[i] = after;
                    const double bound = kept.bound();
                    EXPECT_LE(bound, histogramCost(counts.data(), size));
                    EXPECT_NEAR(bound, EntropyBound(counts.data(), size).bound(), 1e-6);
                }
                if (HasFailure()) return;
            }
        }
    }
}

TEST(EntropyBound, KnownValuesAndNoBoundWhereTheCostCouldWrap) {
    // Four equal counts: two bits each, less the bit kept below.
    const std::uint32_t even[] = {5, 5, 5, 5};
    EXPECT_NEAR(EntropyBound(even, 4).bound(), 40.0 - 1.0, 1e-9);
    const std::uint32_t none[] = {0, 0, 0};
    EXPECT_EQ(EntropyBound(none, 3).bound(), 0.0);
    // One symbol: no information, and the cost is its count.
    const std::uint32_t single[] = {0, 70000, 0};
    EXPECT_NEAR(EntropyBound(single, 3).bound(), -1.0, 1e-9);
    // total x size of 2^32 or more: a cost could wrap past 32 bits.
    const std::uint32_t large[] = {0x40000000u, 0x40000000u, 0, 0};
    EXPECT_TRUE(std::isinf(EntropyBound(large, 4).bound()));
    const std::uint32_t justBelow[] = {0x3FFFFFFFu, 0, 0, 0};
    EXPECT_FALSE(std::isinf(EntropyBound(justBelow, 4).bound()));
}
