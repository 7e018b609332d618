// The compressor's input besides the bytes: where each deflate block ends,
// the block's type (which tunes the lazy parse) and its estimated code
// lengths, 286 literal/length and 30 distance lengths per block. Whoever
// knows the data's structure plans it; the passes read it, and the
// refinement pass improves the estimates in place.
#pragma once

#include <cstdint>
#include <vector>

struct BlockPlan {
    // Lengths per block in the two estimate tables.
    static constexpr std::size_t literalCodeCount = 286;
    static constexpr std::size_t distanceCodeCount = 30;

    std::vector<std::uint32_t> blockEnds;
    std::vector<std::uint8_t> blockTypes;
    std::vector<std::uint8_t> blockLiteralLengths;
    std::vector<std::uint8_t> blockDistanceLengths;

    const std::uint8_t* literalLengths(std::uint32_t block) const {
        return &blockLiteralLengths[literalCodeCount * block];
    }
    const std::uint8_t* distanceLengths(std::uint32_t block) const {
        return &blockDistanceLengths[distanceCodeCount * block];
    }
};
