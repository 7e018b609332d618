// Ties: every update needs a strictly smaller cost, so the first offer for an
// entry stands. Offers from earlier positions come first, candidates of one
// search in the order the search accepts them, and the literal step for a
// byte after every match ending there; so a tie between a match and literals
// goes to the match.
#include "deflate/ForwardParse.h"

#include "deflate/LongMatchSkip.h"
#include "deflate/MatchSearch.h"
#include "deflate/ParsePath.h"

#include <algorithm>

void ForwardParse::advance(const BlockPlan& plan, std::uint32_t endBlock) {
    if (endBlock == 0) return;
    if (start == 0) {
        search.enterPosition(0);
        path.setCost(0, plan.literalLengths(0)[data[0]]);
        path.pathStep[0] = 1;
        start = 1;
    }
    StopPoll poll(stop);
    for (; start < dataSize && block < endBlock; ++block) {
        const std::uint8_t* literalLengths = plan.literalLengths(block);
        path.setBlockCosts(literalLengths, plan.distanceLengths(block));
        const std::uint32_t blockEnd = plan.blockEnds[block];
        for (std::uint32_t p = start; p < blockEnd; ++p) {
            poll.step();
            path.advanceTo(p);
            std::uint32_t distance = 0;
            const std::uint32_t length = search.findMatchAndRelax(p, distance, path);
            search.enterPosition(p);
            path.offerLiteral(p, literalLengths[data[p]]);
            if (length > skipLength) {
                const std::uint32_t skipped = std::min(length - 1, blockEnd - 1 - p);
                for (std::uint32_t i = 0; i < skipped; ++i) {
                    ++p;
                    path.advanceTo(p);
                    search.enterPosition(p);
                    path.offerLiteral(p, literalLengths[data[p]]);
                }
            }
        }
        start = std::max(start, blockEnd);
    }
}

ParsePath findCheapestPath(const std::uint8_t* data, std::uint32_t dataSize, const BlockPlan& plan,
                           MatchSearch& search, const StopRequest& stop) {
    ParsePath path(dataSize);
    ForwardParse forward(data, dataSize, search, path, stop);
    forward.advance(plan, static_cast<std::uint32_t>(plan.blockEnds.size()));
    return path;
}
