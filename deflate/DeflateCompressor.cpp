#include "deflate/DeflateCompressor.h"

#include "deflate/FinalPass.h"
#include "deflate/ForwardParse.h"
#include "deflate/MatchFinder.h"
#include "deflate/MatchSearch.h"
#include "deflate/ParsePath.h"
#include "deflate/Refinement.h"
#include "image/GraphicsExceptions.h"

DeflateCompressor::DeflateCompressor() = default;

DeflateCompressor::~DeflateCompressor() = default;

MatchFinder& DeflateCompressor::matchFinderFor(const std::uint8_t* input, std::uint32_t inputSize,
                                               std::uint32_t searchLimit) {
    if (!finder) {
        finder = std::make_unique<MatchFinder>(input, inputSize, searchLimit);
    } else {
        finder->attach(input, inputSize, searchLimit);
    }
    return *finder;
}

void DeflateCompressor::releaseWorkspaces() { finder.reset(); }

void checkBlockPlan(const std::uint8_t* input, std::uint32_t inputSize, const BlockPlan& plan) {
    // The passes index the plan by block and read one byte before every
    // position, so a plan must cover the data exactly, with rising ends.
    const std::size_t blocks = plan.blockEnds.size();
    bool valid = input != nullptr && inputSize > 0 && blocks > 0 && plan.blockTypes.size() == blocks &&
                 plan.blockLiteralLengths.size() == BlockPlan::literalCodeCount * blocks &&
                 plan.blockDistanceLengths.size() == BlockPlan::distanceCodeCount * blocks &&
                 plan.blockEnds.back() == inputSize;
    for (std::size_t block = 0; valid && block < blocks; ++block) {
        valid = plan.blockEnds[block] > (block == 0 ? 0 : plan.blockEnds[block - 1]) &&
                plan.blockTypes[block] <= BlockPlan::largestBlockType;
    }
    if (!valid) throw EGraphicsException("INTERNAL ERROR - Invalid Block Plan");
}

void DeflateCompressor::compress(const std::uint8_t* input, std::uint32_t inputSize, BlockPlan plan,
                                 const CompressOptions& options, ByteSink& sink, const ProgressReport& progress,
                                 const StopRequest& stop) {
    checkBlockPlan(input, inputSize, plan);
    // The finder's memory goes on every exit, normal or thrown.
    struct ReleaseOnExit {
        DeflateCompressor& compressor;
        ~ReleaseOnExit() { compressor.releaseWorkspaces(); }
    } release{*this};

    MatchFinder& ownFinder = matchFinderFor(input, inputSize, options.searchLimit);
    // The refinement runs the forward parse on its own searches; without it
    // the final pass searches for itself.
    ParsePath path = options.costRefinement ? refineBlockCodeLengths(input, inputSize, plan, options, ownFinder,
                                                                     coders, progress, stop)
                                            : [&] {
                                                  MatchSearch search(ownFinder, options.threadCount, stop);
                                                  return findCheapestPath(input, inputSize, plan, search, stop);
                                              }();
    path.traceBack(inputSize);
    // The finder is done with: the peak of the write is the step table alone.
    releaseWorkspaces();
    sink.beginStream();
    BitWriter writer(sink);
    writeAlongPath(input, inputSize, plan, path, options, coders, writer, progress, stop);
    writer.flush();
}
