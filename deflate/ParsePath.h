// The table of the optimal parse: for every byte, the cheapest known cost of
// coding the data up to and including it, and the step (literal or match
// length, with its distance) that reaches it at that cost. The forward pass
// fills it through offerMatch and literal steps; tracing back then rewrites
// pathStep and pathDistance as the chosen steps in stream order, from
// pathCursor on.
#pragma once

#include "deflate/CodeTables.h"

#include <array>
#include <cstdint>
#include <vector>

class ParsePath {
public:
    // Extra entries past the data absorb relaxations of matches that run past the end.
    static constexpr std::uint32_t pathSpare = 300;

    explicit ParsePath(std::uint32_t dataSize)
        : pathCost(static_cast<std::size_t>(dataSize) + pathSpare, 0xFFFFFFFF),
          pathStep(static_cast<std::size_t>(dataSize) + pathSpare, 0),
          pathDistance(static_cast<std::size_t>(dataSize) + pathSpare, 0) {}
    ParsePath(const ParsePath&) = delete;
    ParsePath& operator=(const ParsePath&) = delete;

    // Prices of one block's matches: length 3..258 with its extra bits, distance code without.
    void setBlockCosts(const std::uint8_t* literalLengths, const std::uint8_t* distanceLengths) {
        for (std::uint32_t length = 3; length <= 258; ++length) {
            std::uint32_t symbol, extraBits, extraValue;
            lengthCode(length, symbol, extraBits, extraValue);
            lengthCosts[length] = static_cast<std::uint8_t>(literalLengths[symbol] + extraBits);
        }
        for (std::uint32_t code = 0; code < 30; ++code) distanceCosts[code] = distanceLengths[code];
    }

    // Offers the lengths fromLength..toLength of one candidate at position here.
    void offerMatch(std::uint32_t here, std::uint32_t matchDistance, std::uint32_t fromLength, std::uint32_t toLength) {
        std::uint32_t code, extraBits, extraValue;
        distanceCode(matchDistance, code, extraBits, extraValue);
        const std::uint32_t base = pathCost[here - 1] + distanceCosts[code] + extraBits;
        std::uint32_t* cost = pathCost.data() + here - 1;
        for (std::uint32_t length = fromLength; length <= toLength; ++length) {
            const std::uint32_t total = base + lengthCosts[length];
            // Strict: the first offer of a cost stands.
            if (cost[length] > total) {
                cost[length] = total;
                pathStep[here - 1 + length] = static_cast<std::uint16_t>(length);
                pathDistance[here - 1 + length] = static_cast<std::uint16_t>(matchDistance);
            }
        }
    }

    // The literal step onto byte p, priced by the caller.
    void offerLiteral(std::uint32_t p, std::uint32_t literalCost) {
        const std::uint32_t cost = pathCost[p - 1] + literalCost;
        if (cost < pathCost[p]) {
            pathCost[p] = cost;
            pathStep[p] = 1;
        }
    }

    // Walks back from the last byte and leaves the chosen steps, in stream
    // order, at the end of pathStep and pathDistance; the costs go.
    void traceBack(std::uint32_t dataSize);

    std::vector<std::uint32_t> pathCost;
    std::vector<std::uint16_t> pathStep;
    std::vector<std::uint16_t> pathDistance;
    std::uint32_t pathCursor = 0;
    std::array<std::uint8_t, 259> lengthCosts{};
    std::array<std::uint8_t, 30> distanceCosts{};
};
