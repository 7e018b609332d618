// The refinement pass: a lazy parse of the whole image priced with each
// block's current code-length estimates, whose symbols then yield new,
// better estimates for the optimal parse. Nothing is written.
//
// The lazy parse looks one byte ahead: a match is deferred when the match at
// the next byte is cheaper per byte, even counting the literal it costs. In
// blocks dominated by literals (types 4 and 5) a short match whose bytes are
// cheaper as literals is not taken at all.
#include "deflate/CodeLengthEstimates.h"
#include "deflate/CodeTables.h"
#include "deflate/DeflateCompressor.h"
#include "deflate/ForwardParse.h"
#include "deflate/MatchFinder.h"
#include "deflate/ReplacementAnalysis.h"
#include "deflate/SymbolBuffer.h"
#include "deflate/MatchSearch.h"
#include "deflate/ParsePath.h"

#include <array>
#include <memory>

namespace {

// Distance codes that did not occur are priced at least this many bits.
constexpr std::uint8_t minimumDistanceEstimate = 3;
// Short matches in literal-heavy blocks are checked against their literals below this length...
constexpr std::uint32_t shortRuleLimit = 6;
// ...with this allowance for the distance code.
constexpr std::uint32_t distanceAllowance = 5;
constexpr std::uint32_t endOfBlock = 256;

}  // namespace

void DeflateCompressor::refineBlockCodeLengths(const std::uint8_t* input, std::uint32_t inputSize, BlockPlan& plan,
                                               const ProgressReport& progress) {
    beginPass(input, inputSize, plan);
    allocateSymbolBuffers();
    if (progress) progress(0);
    // Searched once for both passes: the segments searched for the lazy
    // parse are handed to the optimal parse's forward pass, which follows
    // each block as soon as its estimates are final.
    refinedPath.reset();
    MatchFinder& finder = matchFinderFor(data, dataSize);
    SymbolBuffer& buffer = *symbolBuffer;
    ParallelSearch leader(data, dataSize, searchLimit, threadCount, finder);
    MatchSearch search(leader);
    MatchFinder followerFinder(data, dataSize, searchLimit);
    ParallelSearch follower(leader, followerFinder);
    MatchSearch followerSearch(follower);
    auto path = std::make_unique<ParsePath>(dataSize);
    ForwardParse forward(data, dataSize, followerSearch, *path);
    while (position < dataSize) {
        std::array<std::uint32_t, 286> literalTotals{};
        std::array<std::uint32_t, 30> distanceTotals{};
        while (position < plan.blockEnds[currentBlock]) {
            coders.resetCounts();
            lazyParseChunk(search, plan, buffer, coders);
            if (replacementAnalysis) decideReplacements(data, buffer, coders);
            for (std::uint32_t i = 0; i < 286; ++i) literalTotals[i] += coders.literalCoder.frequencies[i];
            literalTotals[endOfBlock] = 1;
            for (std::uint32_t i = 0; i < 30; ++i) distanceTotals[i] += coders.distanceCoder.frequencies[i];
        }
        estimateLiteralLengths(literalTotals.data(),
                               &plan.blockLiteralLengths[BlockPlan::literalCodeCount * currentBlock]);
        estimateDistanceLengths(distanceTotals.data(), minimumDistanceEstimate,
                                &plan.blockDistanceLengths[BlockPlan::distanceCodeCount * currentBlock]);
        // A match may have run across whole blocks; those keep their earlier estimates.
        if (position < dataSize) {
            while (position >= plan.blockEnds[currentBlock]) ++currentBlock;
        }
        // Every block before the current one is final now.
        forward.advance(plan, position < dataSize ? currentBlock : static_cast<std::uint32_t>(plan.blockEnds.size()));
        follower.releaseSegment();
        if (progress) progress(static_cast<std::uint64_t>(position) * 100 / dataSize);
    }
    refinedPath = std::move(path);
    refinedData = data;
    refinedSize = dataSize;
    refinedPlan = &plan;
    if (progress) progress(100);
    freeSymbolBuffers();
}

bool DeflateCompressor::lazyParseChunk(MatchSearch& search, const BlockPlan& plan, SymbolBuffer& buffer,
                                       ChunkCoders& coders) {
    const std::uint8_t* literalLengths = plan.literalLengths(currentBlock);
    const std::uint8_t* distanceLengths = plan.distanceLengths(currentBlock);
    const std::uint32_t blockEnd = plan.blockEnds[currentBlock];
    const std::uint32_t type = plan.blockTypes[currentBlock];
    // A deferred match is searched again only if the chunk ends first; nothing
    // is entered in between, so the search finds the same match.
    bool pending = false;
    std::uint32_t pendingLength = 0;
    std::uint32_t pendingDistance = 0;
    PngHuffmanEncoder& literalCoder = coders.literalCoder;
    PngHuffmanEncoder& distanceCoder = coders.distanceCoder;
    buffer.clear();
    while (!buffer.full() && position < blockEnd) {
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
    return position == dataSize;
}
