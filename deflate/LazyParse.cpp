// The lazy parse looks one byte ahead: a match is deferred when the match at
// the next byte is cheaper per byte, even counting the literal it costs. In
// blocks dominated by literals (types 4 and 5) a short match whose bytes are
// cheaper as literals is not taken at all.
#include "deflate/LazyParse.h"

#include "deflate/CodeTables.h"
#include "deflate/MatchSearch.h"
#include "deflate/SymbolBuffer.h"

namespace {

// Short matches in literal-heavy blocks are checked against their literals below this length...
constexpr std::uint32_t shortRuleLimit = 6;
// ...with this allowance for the distance code.
constexpr std::uint32_t distanceAllowance = 5;

}  // namespace

bool lazyParseBatch(const std::uint8_t* data, std::uint32_t dataSize, const BlockPlan& plan, PlanCursor& cursor,
                    MatchSearch& search, SymbolBuffer& buffer, BatchCoders& coders, StopPoll& stop) {
    const std::uint8_t* literalLengths = plan.literalLengths(cursor.block);
    const std::uint8_t* distanceLengths = plan.distanceLengths(cursor.block);
    const std::uint32_t blockEnd = plan.blockEnds[cursor.block];
    const std::uint32_t type = plan.blockTypes[cursor.block];
    std::uint32_t position = cursor.position;
    // A deferred match is searched again only if the batch ends first; nothing
    // is entered in between, so the search finds the same match.
    bool pending = false;
    std::uint32_t pendingLength = 0;
    std::uint32_t pendingDistance = 0;
    PngHuffmanEncoder& literalCoder = coders.literalCoder;
    PngHuffmanEncoder& distanceCoder = coders.distanceCoder;
    buffer.clear();
    while (!buffer.full() && position < blockEnd) {
        stop.step();
        std::uint32_t length;
        std::uint32_t distance = 0;
        if (pending) {
            length = pendingLength;
            distance = pendingDistance;
            pending = false;
        } else {
            length = search.findMatch(position, distance);
        }
        if (length == 0) {
            const std::uint8_t byte = data[position];
            buffer.addLiteral(byte);
            literalCoder.countSymbol(byte);
            search.enterPosition(position);
            ++position;
            continue;
        }
        const std::uint8_t first = data[position];
        search.enterPosition(position);
        ++position;
        std::uint32_t lengthSymbol, lengthExtra, lengthValue, code, distanceExtra, distanceValue;
        lengthCode(length, lengthSymbol, lengthExtra, lengthValue);
        distanceCode(distance, code, distanceExtra, distanceValue);
        bool taken = true;
        if ((type == 4 || type == 5) && length < shortRuleLimit) {
            std::uint32_t literalCost = 0;
            for (std::uint32_t i = 0; i < length; ++i) literalCost += literalLengths[data[position - 1 + i]];
            if (literalCost < literalLengths[lengthSymbol] + distanceAllowance + lengthExtra + distanceExtra) {
                taken = false;
            }
        }
        if (taken) {
            std::uint32_t nextDistance = 0;
            const std::uint32_t nextLength = search.findMatch(position, nextDistance);
            if (nextLength > 0) {
                std::uint32_t nextSymbol, nextLengthExtra, nextValue, nextCode, nextDistanceExtra, nextDistanceValue;
                lengthCode(nextLength, nextSymbol, nextLengthExtra, nextValue);
                distanceCode(nextDistance, nextCode, nextDistanceExtra, nextDistanceValue);
                const std::uint32_t cost = literalLengths[lengthSymbol] + distanceLengths[code] + lengthExtra + distanceExtra;
                const std::uint32_t nextCost =
                    literalLengths[nextSymbol] + distanceLengths[nextCode] + nextLengthExtra + nextDistanceExtra;
                const std::uint32_t literal = literalLengths[first];
                const bool defer = type == 0
                                       ? cost * nextLength > nextCost * (length - 1) + literal * nextLength
                                       : cost * (nextLength + 1) > (literal + nextCost) * length;
                if (defer) {
                    taken = false;
                    pending = true;
                    pendingLength = nextLength;
                    pendingDistance = nextDistance;
                }
            }
        }
        if (!taken) {
            buffer.addLiteral(first);
            literalCoder.countSymbol(first);
            continue;
        }
        literalCoder.countSymbol(lengthSymbol);
        distanceCoder.countSymbol(code);
        buffer.addMatch(length, distance, position - 1);
        for (std::uint32_t i = 1; i < length; ++i) {
            search.enterPosition(position);
            ++position;
        }
    }
    literalCoder.countSymbol(endOfBlock);
    cursor.position = position;
    return position == dataSize;
}
