/*
 * Checks how match lengths and distances map to deflate symbols and extra bits. Chosen boundary
 * values are compared with fixed results, then every length from 3 to 258 and every distance from
 * 1 to 32768 is rebuilt from its table base plus the extra value.
 */
#include "deflate/CodeTables.h"

#include <gtest/gtest.h>

TEST(LengthCode, MapsLengthsToSymbolsAndExtraBits) {
    struct Case { std::uint32_t length, symbol, extraBits, extraValue; };
    // Symbol 284 starts at 227, so 257 has the extra value 30. The value 31 stays unused, because
    // 258 has symbol 285 to itself.
    const Case cases[] = {
        {3, 257, 0, 0}, {10, 264, 0, 0}, {11, 265, 1, 0}, {12, 265, 1, 1}, {13, 266, 1, 0},
        {18, 268, 1, 1}, {19, 269, 2, 0}, {227, 284, 5, 0}, {257, 284, 5, 30}, {258, 285, 0, 0},
    };
    for (const Case& c : cases) {
        std::uint32_t symbol, extraBits, extraValue;
        lengthCode(c.length, symbol, extraBits, extraValue);
        EXPECT_EQ(symbol, c.symbol) << c.length;
        EXPECT_EQ(extraBits, c.extraBits) << c.length;
        EXPECT_EQ(extraValue, c.extraValue) << c.length;
    }
}

TEST(LengthCode, EveryLengthIsBaseplusExtraOfItsSymbol) {
    for (std::uint32_t length = 3; length <= 258; ++length) {
        std::uint32_t symbol, extraBits, extraValue;
        lengthCode(length, symbol, extraBits, extraValue);
        EXPECT_LT(extraValue, 1u << extraBits) << length;
        // Length symbols start at 257, just above end-of-block, while the table starts at 0.
        EXPECT_EQ(lengthBases[symbol - 257] + extraValue, length);
    }
}

TEST(DistanceCode, MapsDistancesToCodesAndExtraBits) {
    struct Case { std::uint32_t distance, code, extraBits, extraValue; };
    const Case cases[] = {
        {1, 0, 0, 0}, {4, 3, 0, 0}, {5, 4, 1, 0}, {6, 4, 1, 1}, {7, 5, 1, 0},
        {256, 15, 6, 63}, {257, 16, 7, 0}, {24577, 29, 13, 0}, {32768, 29, 13, 8191},
    };
    for (const Case& c : cases) {
        std::uint32_t code, extraBits, extraValue;
        distanceCode(c.distance, code, extraBits, extraValue);
        EXPECT_EQ(code, c.code) << c.distance;
        EXPECT_EQ(extraBits, c.extraBits) << c.distance;
        EXPECT_EQ(extraValue, c.extraValue) << c.distance;
    }
    EXPECT_EQ(distanceCodeTable[0], 0);
    for (std::uint32_t distance = 1; distance <= 32768; ++distance) {
        std::uint32_t code, extraBits, extraValue;
        distanceCode(distance, code, extraBits, extraValue);
        // ASSERT stops at the first wrong distance instead of reporting thousands.
        ASSERT_LT(extraValue, 1u << extraBits) << distance;
        ASSERT_EQ(distanceBases[code] + extraValue, distance);
    }
}
