#include "deflate/CountSums.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

// Against plain loops: every length from 0 to 40, so that both the lanes and
// the rest after them are met, counts that wrap past 2^32 either way, the
// sum written in place of its first operand, and nothing written past n.
TEST(CountSums, AddAndSubtractAsPlainUnsignedLoops) {
    const std::uint32_t values[] = {0, 1, 2, 255, 65536, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu};
    std::mt19937 random(7);
    const auto pick = [&] { return values[random() % (sizeof values / sizeof values[0])]; };
    for (std::uint32_t n = 0; n <= 40; ++n) {
        std::vector<std::uint32_t> a(n + 1), b(n + 1);
        for (std::uint32_t i = 0; i <= n; ++i) {
            a[i] = pick();
            b[i] = pick();
        }
        std::vector<std::uint32_t> sum(n + 1, 12345);
        std::vector<std::uint32_t> inPlace = a;
        std::vector<std::uint32_t> difference = a;
        addCounts(a.data(), b.data(), n, sum.data());
        addCounts(inPlace.data(), b.data(), n, inPlace.data());
        subtractCounts(difference.data(), b.data(), n);
        for (std::uint32_t i = 0; i < n; ++i) {
            EXPECT_EQ(sum[i], static_cast<std::uint32_t>(a[i] + b[i])) << "n " << n << " at " << i;
            EXPECT_EQ(inPlace[i], static_cast<std::uint32_t>(a[i] + b[i])) << "n " << n << " at " << i;
            EXPECT_EQ(difference[i], static_cast<std::uint32_t>(a[i] - b[i])) << "n " << n << " at " << i;
        }
        EXPECT_EQ(sum[n], 12345u) << "n " << n;
        EXPECT_EQ(inPlace[n], a[n]) << "n " << n;
        EXPECT_EQ(difference[n], a[n]) << "n " << n;
        if (HasFailure()) return;
    }
}
