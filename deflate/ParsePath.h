// The table of the optimal parse: for every byte, the cheapest known cost of
// coding the data up to and including it, and the step (literal or match
// length, with its distance) that reaches it at that cost. The forward pass
// fills it through offerMatch and literal steps; tracing back then rewrites
// pathStep and pathDistance as the chosen steps in stream order, from
// pathCursor on. Costs are needed only a match's reach ahead of the forward
// pass, so they live in a small ring; steps and distances are needed whole.
#pragma once

#include "deflate/CodeTables.h"
#include "deflate/LargeBuffer.h"

#include <array>
#include <cstdint>
#include <vector>

class ParsePath {
public:
    // Extra entries past the data absorb relaxations of matches that run past the end.
    static constexpr std::uint32_t pathSpare = 300;
    // Costs are kept for a ring of this many entries: an offer reaches at most
    // 258 entries past the one it starts from, and nothing reads a cost again
    // once the step onto the next byte is taken.
    static constexpr std::uint32_t costRingSize = 512;

    // Step and distance entries are not cleared: the forward pass writes the
    // step of every byte before the trace reads it, and the trace writes the
    // distance of every literal it keeps.
    explicit ParsePath(std::uint32_t dataSize)
        : pathStep(static_cast<std::size_t>(dataSize) + pathSpare),
          pathDistance(static_cast<std::size_t>(dataSize) + pathSpare) {
        costRing.fill(unknownCost);
    }
    ParsePath(const ParsePath&) = delete;
    ParsePath& operator=(const ParsePath&) = delete;
    // A pass hands its parse to the next as a value.
    ParsePath(ParsePath&&) = default;
    ParsePath& operator=(ParsePath&&) = default;

    // Prices of one block's matches: length 3..258 with its extra bits, distance code without.
    void setBlockCosts(const std::uint8_t* literalLengths, const std::uint8_t* distanceLengths) {
        for (std::uint32_t length = shortestMatch; length <= longestMatch; ++length) {
            std::uint32_t symbol, extraBits, extraValue;
            lengthCode(length, symbol, extraBits, extraValue);
            lengthCosts[length] = static_cast<std::uint8_t>(literalLengths[symbol] + extraBits);
        }
        for (std::uint32_t code = 0; code < distanceCodeCount; ++code) distanceCosts[code] = distanceLengths[code];
    }

    // The cost of coding the data up to byte i; valid for i from the byte
    // before the forward pass's current one up to 257 bytes past it.
    std::uint32_t cost(std::uint32_t i) const { return costRing[i & ringMask]; }
    void setCost(std::uint32_t i, std::uint32_t value) { costRing[i & ringMask] = value; }
    // Called at every byte p of the forward pass, before offers from p: the
    // farthest entry an offer from p reaches takes the place of one long done.
    void advanceTo(std::uint32_t p) { costRing[(p + longestReach) & ringMask] = unknownCost; }

    // Offers the lengths fromLength..toLength of one candidate at position here.
    void offerMatch(std::uint32_t here, std::uint32_t matchDistance, std::uint32_t fromLength, std::uint32_t toLength) {
        std::uint32_t code, extraBits, extraValue;
        distanceCode(matchDistance, code, extraBits, extraValue);
        const std::uint32_t start = here - 1;
        const std::uint32_t base = costRing[start & ringMask] + distanceCosts[code] + extraBits;
        std::uint16_t* step = pathStep.data() + start;
        std::uint16_t* distance = pathDistance.data() + start;
        for (std::uint32_t length = fromLength; length <= toLength; ++length) {
            const std::uint32_t total = base + lengthCosts[length];
            std::uint32_t& entry = costRing[(start + length) & ringMask];
            // Strict: the first offer of a cost stands.
            if (entry > total) {
                entry = total;
                step[length] = static_cast<std::uint16_t>(length);
                distance[length] = static_cast<std::uint16_t>(matchDistance);
            }
        }
    }

    // The literal step onto byte p, priced by the caller.
    void offerLiteral(std::uint32_t p, std::uint32_t literalCost) {
        const std::uint32_t cost = costRing[(p - 1) & ringMask] + literalCost;
        std::uint32_t& entry = costRing[p & ringMask];
        if (cost < entry) {
            entry = cost;
            pathStep[p] = 1;
        }
    }

    // Walks back from the last byte and leaves the chosen steps, in stream
    // order, at the end of pathStep and pathDistance.
    void traceBack(std::uint32_t dataSize);

    LargeBuffer<std::uint16_t> pathStep;
    LargeBuffer<std::uint16_t> pathDistance;
    std::uint32_t pathCursor = 0;
    std::array<std::uint8_t, longestMatch + 1> lengthCosts{};
    std::array<std::uint8_t, distanceCodeCount> distanceCosts{};

private:
    static constexpr std::uint32_t ringMask = costRingSize - 1;
    // The farthest entry an offer from byte p writes: p - 1 + 258.
    static constexpr std::uint32_t longestReach = longestMatch - 1;
    // No encoding known yet.
    static constexpr std::uint32_t unknownCost = 0xFFFFFFFF;
    static_assert((costRingSize & ringMask) == 0 && costRingSize > longestReach + 1, "a power of two past every reach");

    std::array<std::uint32_t, costRingSize> costRing;
};
