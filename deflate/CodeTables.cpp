#include "deflate/CodeTables.h"

namespace {

// The last distance each code covers: base + 2^extra - 1.
constexpr std::array<std::uint32_t, 30> lastDistances = {
    1,    2,    3,    4,    6,    8,    12,   16,   24,    32,    48,    64,    96,    128,   192,
    256,  384,  512,  768,  1024, 1536, 2048, 3072, 4096,  6144,  8192,  12288, 16384, 24576, 32768};

constexpr std::array<std::uint16_t, 259> makeLengthSymbolTable() {
    constexpr std::uint16_t bases[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    std::array<std::uint16_t, 259> table{};
    unsigned symbol = 0;
    for (unsigned length = 3; length <= 258; ++length) {
        // Length 258 has a symbol of its own (285) although 284's range would reach it.
        while (symbol + 1 < 29 && bases[symbol + 1] <= length) ++symbol;
        table[length] = static_cast<std::uint16_t>(257 + symbol);
    }
    return table;
}

}  // namespace

const std::array<std::uint16_t, 259> lengthSymbolTable = makeLengthSymbolTable();
const std::array<std::uint8_t, 29> lengthExtraBits = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const std::array<std::uint16_t, 29> lengthBases = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                                   31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const std::array<std::uint8_t, 30> distanceExtraBits = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                        6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const std::array<std::uint16_t, 30> distanceBases = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                                     33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                                     1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
std::array<std::uint8_t, 32769> distanceCodeTable{};

void buildDistanceCodeTable() {
    // A 16-bit counter is enough: the last distance is 32768.
    std::uint16_t distance = 0;
    std::uint32_t code = 0;
    while (code < 30) {
        if (distance <= lastDistances[code]) {
            distanceCodeTable[distance] = static_cast<std::uint8_t>(code);
            ++distance;
        } else {
            ++code;
        }
    }
}
