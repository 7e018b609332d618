// Turns match lengths and distances into the symbols and extra bits of
// RFC 1951, section 3.2.5. Every pass of the compressor prices and writes
// matches through these two lookups. Both tables are constant, built at
// compile time, so no encode writes process-wide state.
#pragma once

#include "deflate/DeflateFormat.h"

#include <array>
#include <cstdint>

// Lookup tables, by length and by distance
extern const std::array<std::uint16_t, longestMatch + 1> lengthSymbolTable;
extern const std::array<std::uint8_t, farthestDistance + 1> distanceCodeTable;

// length 3..258
inline void lengthCode(std::uint32_t length, std::uint32_t& symbol, std::uint32_t& extraBitCount,
                       std::uint32_t& extraValue) {
    symbol = lengthSymbolTable[length];
    extraBitCount = lengthExtraBits[symbol - firstLengthSymbol];
    extraValue = length - lengthBases[symbol - firstLengthSymbol];
}

// distance 1..32768
inline void distanceCode(std::uint32_t distance, std::uint32_t& code, std::uint32_t& extraBitCount,
                         std::uint32_t& extraValue) {
    code = distanceCodeTable[distance];
    extraBitCount = distanceExtraBits[code];
    extraValue = distance - distanceBases[code];
}
