// The fixed numbers and tables of the deflate format (RFC 1951) that the
// compressor, the PNG writer's planning and the inflate all need: alphabet
// sizes, the reserved symbols, the match limits, the bases and extra-bit
// counts of the length symbols and distance codes (section 3.2.5) and the
// order in which a dynamic block sends its code-length code lengths (section
// 3.2.7). Every other file names these constants instead of writing the numbers.
#pragma once

#include <array>
#include <cstdint>

// Alphabets (section 3.2.5). A block may use literal/length symbols 0..285
// and distance codes 0..29; the alphabets have two more codes each, which a
// code may describe but a stream never uses.
inline constexpr std::uint32_t literalLengthCodeCount = 286;
inline constexpr std::uint32_t literalLengthAlphabetSize = 288;
inline constexpr std::uint32_t distanceCodeCount = 30;
inline constexpr std::uint32_t distanceAlphabetSize = 32;
// Code-length symbols: 0..15 are lengths, 16 repeats, 17 and 18 run zeros (section 3.2.7).
inline constexpr std::uint32_t codeLengthCodeCount = 19;
inline constexpr std::uint32_t repeatPreviousSymbol = 16;
inline constexpr std::uint32_t shortZeroRunSymbol = 17;
inline constexpr std::uint32_t longZeroRunSymbol = 18;

// The literal/length alphabet: bytes 0..255, then end-of-block, then the length symbols.
inline constexpr std::uint32_t endOfBlock = 256;
inline constexpr std::uint32_t firstLengthSymbol = 257;
inline constexpr std::uint32_t lengthSymbolCount = literalLengthCodeCount - firstLengthSymbol;

// Matches: 3..258 bytes, up to 32768 bytes back.
inline constexpr std::uint32_t shortestMatch = 3;
inline constexpr std::uint32_t longestMatch = 258;
inline constexpr std::uint32_t farthestDistance = 32768;

// Code lengths: literal/length and distance codes up to 15 bits, the code-length code up to 7.
inline constexpr std::uint32_t maxCodeBits = 15;
inline constexpr std::uint32_t maxCodeLengthBits = 7;

// By length symbol - 257; symbol 285 stands for length 258 alone.
inline constexpr std::array<std::uint16_t, lengthSymbolCount> lengthBases = {
    3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
inline constexpr std::array<std::uint8_t, lengthSymbolCount> lengthExtraBits = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// By distance code 0..29.
inline constexpr std::array<std::uint16_t, distanceCodeCount> distanceBases = {
    1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr std::array<std::uint8_t, distanceCodeCount> distanceExtraBits = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
inline constexpr std::array<std::uint8_t, codeLengthCodeCount> codeLengthOrder = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                                 11, 4,  12, 3, 13, 2, 14, 1, 15};

// The fixed code of block type 1 (section 3.2.6): literal/length symbols
// 0-143 take 8 bits, 144-255 9, 256-279 7, 280-287 8; every distance code 5.
inline constexpr std::array<std::uint8_t, literalLengthAlphabetSize> fixedLiteralLengths = [] {
    std::array<std::uint8_t, literalLengthAlphabetSize> lengths{};
    for (std::uint32_t symbol = 0; symbol < literalLengthAlphabetSize; ++symbol) {
        lengths[symbol] = symbol < 144 ? 8 : symbol < 256 ? 9 : symbol < 280 ? 7 : 8;
    }
    return lengths;
}();
inline constexpr std::array<std::uint8_t, distanceAlphabetSize> fixedDistanceLengths = [] {
    std::array<std::uint8_t, distanceAlphabetSize> lengths{};
    for (std::uint8_t& length : lengths) length = 5;
    return lengths;
}();
