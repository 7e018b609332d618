// Two parse tables priced alike, for the tests that hold one search's offers
// to another's: random length and distance prices, and the first byte's cost.
#pragma once

#include "deflate/ParsePath.h"

#include <cstdint>
#include <random>

inline void priceAlike(ParsePath& expected, ParsePath& found) {
    std::mt19937 random(3);
    for (std::uint32_t length = 3; length <= 258; ++length) {
        expected.lengthCosts[length] = found.lengthCosts[length] = static_cast<std::uint8_t>(random() % 16);
    }
    for (std::uint32_t code = 0; code < 30; ++code) {
        expected.distanceCosts[code] = found.distanceCosts[code] = static_cast<std::uint8_t>(random() % 16);
    }
    expected.setCost(0, 8);
    found.setCost(0, 8);
}
