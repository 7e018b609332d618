// The compressor's input besides the bytes: where each deflate block ends,
// the block's type (which tunes the lazy parse) and its estimated code
// lengths, one per literal/length symbol and one per distance code. Whoever
// knows the data's structure plans it; the passes read it, and the
// refinement pass improves the estimates.
#pragma once

#include "deflate/DeflateFormat.h"

#include <cstdint>
#include <vector>

struct BlockPlan {
    // Lengths per block in the two estimate tables.
    static constexpr std::size_t literalCodeCount = literalLengthCodeCount;
    static constexpr std::size_t distanceCodeCount = ::distanceCodeCount;
    // Block types run 0..5: the planner's symbols-per-byte range, literal-heavy types 4 and 5.
    static constexpr std::uint8_t largestBlockType = 5;

    std::vector<std::uint32_t> blockEnds;
    std::vector<std::uint8_t> blockTypes;
    std::vector<std::uint8_t> blockLiteralLengths;
    std::vector<std::uint8_t> blockDistanceLengths;

    std::uint8_t* literalLengths(std::uint32_t block) { return &blockLiteralLengths[literalCodeCount * block]; }
    const std::uint8_t* literalLengths(std::uint32_t block) const {
        return &blockLiteralLengths[literalCodeCount * block];
    }
    std::uint8_t* distanceLengths(std::uint32_t block) { return &blockDistanceLengths[distanceCodeCount * block]; }
    const std::uint8_t* distanceLengths(std::uint32_t block) const {
        return &blockDistanceLengths[distanceCodeCount * block];
    }
};

// Where a pass stands in its data and in the plan: the next byte to code and
// the block it belongs to. Each pass keeps one as a local and hands it to the
// steps that advance it.
struct PlanCursor {
    std::uint32_t position = 0;
    std::uint32_t block = 0;

    // After a step that ended at position: the block that holds it (a match
    // may have run across whole blocks). Not past the data's end.
    void followPlan(const BlockPlan& plan, std::uint32_t dataSize) {
        if (position < dataSize) {
            while (position >= plan.blockEnds[block]) ++block;
        }
    }
};
