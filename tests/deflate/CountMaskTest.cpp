#include "deflate/CountMask.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

// Every length from 0 to 64 (the wide steps, the narrow ones and the tail),
// counts at the edges of the floor and of the signed range the wide steps
// narrow through, 32-bit counts and 16-bit ones.
TEST(CountMask, SetsTheBitsOfTheCountsAboveTheFloor) {
    const std::uint32_t values[] = {0, 1, 2, 3, 255, 256, 65535, 65536, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    std::mt19937 random(2026);
    for (std::uint32_t size = 0; size <= 64; ++size) {
        for (int round = 0; round < 20; ++round) {
            std::vector<std::uint32_t> counts(size + 1, 9);
            std::vector<std::uint16_t> narrow(size + 1, 9);
            for (std::uint32_t i = 0; i < size; ++i) {
                counts[i] = values[random() % (sizeof values / sizeof values[0])];
                narrow[i] = static_cast<std::uint16_t>(counts[i]);
            }
            for (std::uint32_t floor : {0u, 1u}) {
                std::uint64_t expected = 0;
                std::uint64_t expectedNarrow = 0;
                for (std::uint32_t i = 0; i < size; ++i) {
                    if (counts[i] > floor) expected |= std::uint64_t{1} << i;
                    if (narrow[i] > floor) expectedNarrow |= std::uint64_t{1} << i;
                }
                EXPECT_EQ(countsAbove(counts.data(), size, floor), expected) << "size " << size << " floor " << floor;
                EXPECT_EQ(countsAbove(narrow.data(), size, static_cast<std::uint16_t>(floor)), expectedNarrow)
                    << "size " << size << " floor " << floor;
            }
            if (HasFailure()) return;
        }
    }
}

// The visits run across masks in rising order and stop at the size: lengths
// past one mask and ending inside or on the edge of one.
TEST(CountMask, VisitsTheCountsAboveTheFloorInOrder) {
    std::mt19937 random(17);
    for (std::uint32_t size : {0u, 1u, 63u, 64u, 65u, 127u, 128u, 286u}) {
        std::vector<std::uint32_t> counts(size + 1, 7);
        for (std::uint32_t i = 0; i < size; ++i) counts[i] = random() % 3;
        for (std::uint32_t floor : {0u, 1u}) {
            std::vector<std::uint32_t> expected;
            for (std::uint32_t i = 0; i < size; ++i) {
                if (counts[i] > floor) expected.push_back(i);
            }
            std::vector<std::uint32_t> visited;
            forEachCountAbove(counts.data(), size, floor, [&](std::uint32_t i) { visited.push_back(i); });
            EXPECT_EQ(visited, expected) << "size " << size << " floor " << floor;
        }
    }
}
