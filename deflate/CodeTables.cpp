/*
 * Builds the tables that give a match length its symbol and a distance its code by plain indexing.
 * Each builder walks upward once and moves on to the next symbol or code when the current range is
 * passed.
 */
#include "deflate/CodeTables.h"

namespace {

// The last distance each code covers: base + 2^extra - 1.
constexpr std::array<std::uint32_t, distanceCodeCount> lastDistances = {
    1,    2,    3,    4,    6,    8,    12,   16,   24,    32,    48,    64,    96,    128,   192,
    256,  384,  512,  768,  1024, 1536, 2048, 3072, 4096,  6144,  8192,  12288, 16384, 24576, 32768};

constexpr std::array<std::uint16_t, longestMatch + 1> makeLengthSymbolTable() {
    std::array<std::uint16_t, longestMatch + 1> table{};
    unsigned symbol = 0;
    for (unsigned length = shortestMatch; length <= longestMatch; ++length) {
        // Length 258 has a symbol of its own (285) although 284's range would reach it.
        while (symbol + 1 < lengthSymbolCount && lengthBases[symbol + 1] <= length) ++symbol;
        // Length 12 stops at index 8, as base 11 fits and 13 does not, giving symbol 265. Entries
        // 0-2 stay zero and stand for no match.
        table[length] = static_cast<std::uint16_t>(firstLengthSymbol + symbol);
    }
    return table;
}

constexpr std::array<std::uint8_t, farthestDistance + 1> makeDistanceCodeTable() {
    std::array<std::uint8_t, farthestDistance + 1> table{};
    std::uint32_t distance = 0;
    std::uint32_t code = 0;
    while (code < distanceCodeCount) {
        // Each turn either fills an entry or moves to the next code. After distance 32768 the code
        // reaches 30 and the loop ends before writing past the table.
        if (distance <= lastDistances[code]) {
            table[distance] = static_cast<std::uint8_t>(code);
            ++distance;
        } else {
            ++code;
        }
    }
    return table;
}

}  // namespace

constexpr std::array<std::uint16_t, longestMatch + 1> lengthSymbolTable = makeLengthSymbolTable();
constexpr std::array<std::uint8_t, farthestDistance + 1> distanceCodeTable = makeDistanceCodeTable();
