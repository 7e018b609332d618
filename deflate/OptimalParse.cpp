// The final pass. First the cheapest parse of the whole image under the
// blocks' code-length estimates: a shortest path over byte positions, where
// every literal and every match length that a search accepts is an edge.
// Then the path is walked chunk by chunk; each chunk gets Huffman codes built
// from its own counts and is written as one dynamic block (or several under
// the statistics split).
//
// Ties: every update needs a strictly smaller cost, so the first offer for an
// entry stands. Offers from earlier positions come first, candidates of one
// search in the order the search accepts them, and the literal step for a
// byte after every match ending there; so a tie between a match and literals
// goes to the match.
#include "deflate/CodeTables.h"
#include "png/common/Checksums.h"
#include "png/writer/PngEncoder.h"

#include <algorithm>

namespace {

// After a match longer than this, the positions it covers are not searched,
// only entered, which keeps flat image areas cheap.
constexpr std::uint32_t skipLength = 150;
constexpr unsigned codeMaxLength = 15;
constexpr std::uint32_t endOfBlock = 256;

}  // namespace

void PngEncoder::encodeImageData() {
    currentBlock = 0;
    position = 0;
    beginChunk("IDAT");
    adlerSum = 1;
    allocateSymbolBuffers();
    resetMatchFinder();

    // The shortest path: pathCost[i] is the cheapest known cost of bytes 0..i.
    const std::size_t pathSize = static_cast<std::size_t>(dataSize) + pathSpare;
    pathCost.assign(pathSize, 0xFFFFFFFF);
    pathStep.assign(pathSize, 0);
    pathDistance.assign(pathSize, 0);
    const std::uint8_t* data = filteredData.data();
    enterPosition(0);
    pathCost[0] = blockLiteralLengths[data[0]];
    pathStep[0] = 1;

    std::uint32_t start = 1;
    for (std::uint32_t block = 0; start < dataSize; ++block) {
        const std::uint8_t* literalLengths = &blockLiteralLengths[286 * static_cast<std::size_t>(block)];
        const std::uint8_t* distanceLengths = &blockDistanceLengths[30 * static_cast<std::size_t>(block)];
        for (std::uint32_t length = 3; length <= 258; ++length) {
            std::uint32_t symbol, extraBits, extraValue;
            lengthCode(length, symbol, extraBits, extraValue);
            lengthCosts[length] = static_cast<std::uint8_t>(literalLengths[symbol] + extraBits);
        }
        std::copy(distanceLengths, distanceLengths + 30, distanceCosts.begin());
        const std::uint32_t blockEnd = blockEnds[block];
        const auto literalStep = [&](std::uint32_t p) {
            const std::uint32_t cost = pathCost[p - 1] + literalLengths[data[p]];
            if (cost < pathCost[p]) {
                pathCost[p] = cost;
                pathStep[p] = 1;
            }
        };
        for (std::uint32_t p = start; p < blockEnd; ++p) {
            position = p;
            std::uint32_t distance = 0;
            const std::uint32_t length = findMatchAndRelax(distance);
            enterPosition(p);
            literalStep(p);
            if (length > skipLength) {
                const std::uint32_t skipped = std::min(length - 1, blockEnd - 1 - p);
                for (std::uint32_t i = 0; i < skipped; ++i) {
                    ++p;
                    enterPosition(p);
                    literalStep(p);
                }
            }
        }
        start = std::max(start, blockEnd);
    }

    // Backtrack: the steps of the path, in stream order, at the end of the arrays.
    pathCost = std::vector<std::uint32_t>();
    std::int64_t i = static_cast<std::int64_t>(dataSize) - 1;
    std::int64_t free = i;
    while (i >= 0) {
        pathStep[free] = pathStep[i];
        pathDistance[free] = pathDistance[i];
        pathCursor = static_cast<std::uint32_t>(free);
        --free;
        i -= pathStep[i];
    }

    position = 0;
    writeZlibHeader();
    reportProgress(0);
    bool final = false;
    while (!final) {
        literalCoder.reset();
        distanceCoder.reset();
        shortMatchCount = 0;
        final = gatherSymbols();
        if (replacementAnalysis) decideReplacements();
        literalCoder.buildCode(codeMaxLength);
        distanceCoder.buildCode(codeMaxLength);
        if (statisticsSplit) {
            splitByStatistics(final);
        } else {
            writeDynamicHeader(final);
            writeSymbols();
        }
        reportProgress(static_cast<std::uint64_t>(position) * 100 / dataSize);
    }
    reportProgress(100);
    finishZlibStream();
    endChunk();
    pathStep = std::vector<std::uint16_t>();
    pathDistance = std::vector<std::uint16_t>();
    freeSymbolBuffers();
}

bool PngEncoder::gatherSymbols() {
    const std::uint8_t* data = filteredData.data();
    const std::uint32_t blockEnd = blockEnds[currentBlock];
    symbolCount = 0;
    while (symbolCount < symbolCapacity - 2 && position < blockEnd) {
        const std::uint32_t step = pathStep[pathCursor];
        const std::uint32_t distance = pathDistance[pathCursor];
        ++pathCursor;
        if (step == 1) {
            const std::uint8_t byte = data[position];
            symbols[symbolCount] = byte;
            literalCoder.countSymbol(byte);
            adlerSum = adler32Update(adlerSum, byte);
            ++position;
            ++symbolCount;
            continue;
        }
        std::uint32_t symbol, extraBits, extraValue;
        lengthCode(step, symbol, extraBits, extraValue);
        literalCoder.countSymbol(symbol);
        distanceCode(distance, symbol, extraBits, extraValue);
        distanceCoder.countSymbol(symbol);
        if (replacementAnalysis) {
            matchKept[symbolCount] = 1;
            if (step < shortMatchLimit) {
                shortMatches[shortMatchCount++] = symbolCount;
                matchSources[symbolCount] = position;
            }
        }
        symbols[symbolCount++] = static_cast<std::uint16_t>(256 + step);
        symbols[symbolCount++] = static_cast<std::uint16_t>(distance);
        for (std::uint32_t i = 0; i < step; ++i) adlerSum = adler32Update(adlerSum, data[position + i]);
        position += step;
    }
    literalCoder.countSymbol(endOfBlock);
    if (position == dataSize) return true;
    while (blockEnds[currentBlock] <= position) ++currentBlock;
    return false;
}
