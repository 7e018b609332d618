#include "deflate/DeflateCompressor.h"

#include "deflate/MatchFinder.h"
#include "deflate/SymbolBuffer.h"
#include "deflate/ParsePath.h"
#include "image/GraphicsExceptions.h"

DeflateCompressor::DeflateCompressor() = default;

DeflateCompressor::~DeflateCompressor() = default;

MatchFinder& DeflateCompressor::matchFinderFor(const std::uint8_t* input, std::uint32_t inputSize) {
    if (!finder) {
        finder = std::make_unique<MatchFinder>(input, inputSize, searchLimit);
    } else {
        finder->attach(input, inputSize, searchLimit);
    }
    return *finder;
}

void DeflateCompressor::releaseWorkspaces() {
    finder.reset();
    refinedPath.reset();
    freeSymbolBuffers();
}

void DeflateCompressor::allocateSymbolBuffers() { symbolBuffer = std::make_unique<SymbolBuffer>(replacementAnalysis); }

void DeflateCompressor::freeSymbolBuffers() { symbolBuffer.reset(); }

void DeflateCompressor::beginPass(const std::uint8_t* input, std::uint32_t inputSize, const BlockPlan& plan) {
    // The passes index the plan by block and read one byte before every
    // position, so a plan must cover the data exactly, with rising ends.
    const std::size_t blocks = plan.blockEnds.size();
    bool valid = input != nullptr && inputSize > 0 && blocks > 0 && plan.blockTypes.size() == blocks &&
                 plan.blockLiteralLengths.size() == BlockPlan::literalCodeCount * blocks &&
                 plan.blockDistanceLengths.size() == BlockPlan::distanceCodeCount * blocks &&
                 plan.blockEnds.back() == inputSize;
    for (std::size_t block = 0; valid && block < blocks; ++block) {
        valid = plan.blockEnds[block] > (block == 0 ? 0 : plan.blockEnds[block - 1]) && plan.blockTypes[block] <= 5;
    }
    if (!valid) throw EGraphicsException("INTERNAL ERROR - Invalid Block Plan");
    data = input;
    dataSize = inputSize;
    currentBlock = 0;
    position = 0;
}
