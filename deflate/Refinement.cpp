// Searched once for both passes: the segments searched for the lazy parse
// are handed to the optimal parse's forward pass, which follows each block
// as soon as its estimates are final.
#include "deflate/Refinement.h"

#include "deflate/CodeLengthEstimates.h"
#include "deflate/ForwardParse.h"
#include "deflate/LazyParse.h"
#include "deflate/MatchFinder.h"
#include "deflate/MatchSearch.h"
#include "deflate/ReplacementAnalysis.h"
#include "deflate/SymbolBuffer.h"

#include <array>

namespace {

// Distance codes that did not occur are priced at least this many bits.
constexpr std::uint8_t minimumDistanceEstimate = 3;

}  // namespace

ParsePath refineBlockCodeLengths(const std::uint8_t* data, std::uint32_t dataSize, BlockPlan& plan,
                                 const CompressOptions& options, MatchFinder& finder, BatchCoders& coders,
                                 const ProgressReport& progress, const StopRequest& stop) {
    if (progress) progress(0);
    SymbolBuffer buffer(options.replacementAnalysis, dataSize);
    ParallelSearch leader(data, dataSize, options.searchLimit, options.threadCount, finder, stop);
    MatchSearch search(leader);
    MatchFinder followerFinder(data, dataSize, options.searchLimit);
    ParallelSearch follower(leader, followerFinder);
    MatchSearch followerSearch(follower);
    ParsePath path(dataSize);
    ForwardParse forward(data, dataSize, followerSearch, path, stop);
    StopPoll poll(stop);
    PlanCursor cursor;
    const auto blockCount = static_cast<std::uint32_t>(plan.blockEnds.size());
    while (cursor.position < dataSize) {
        std::array<std::uint32_t, literalLengthCodeCount> literalTotals{};
        std::array<std::uint32_t, distanceCodeCount> distanceTotals{};
        while (cursor.position < plan.blockEnds[cursor.block]) {
            coders.resetCounts();
            lazyParseBatch(data, dataSize, plan, cursor, search, buffer, coders, poll);
            if (options.replacementAnalysis) decideReplacements(data, buffer, coders);
            for (std::uint32_t i = 0; i < literalLengthCodeCount; ++i) {
                literalTotals[i] += coders.literalCoder.frequencies[i];
            }
            literalTotals[endOfBlock] = 1;
            for (std::uint32_t i = 0; i < distanceCodeCount; ++i) {
                distanceTotals[i] += coders.distanceCoder.frequencies[i];
            }
        }
        estimateLiteralLengths(literalTotals.data(), plan.literalLengths(cursor.block));
        estimateDistanceLengths(distanceTotals.data(), minimumDistanceEstimate, plan.distanceLengths(cursor.block));
        // A match may have run across whole blocks; those keep their earlier estimates.
        cursor.followPlan(plan, dataSize);
        // Every block before the current one is final now.
        forward.advance(plan, cursor.position < dataSize ? cursor.block : blockCount);
        follower.releaseSegment();
        if (progress) progress(static_cast<std::uint64_t>(cursor.position) * 100 / dataSize);
    }
    if (progress) progress(100);
    return path;
}
