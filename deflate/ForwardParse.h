// The forward pass of the optimal parse: the cheapest known cost of every
// byte, relaxed by every literal and every accepted match. It runs block by
// block and may stop between blocks, so that it can follow the refinement
// pass as soon as each block's estimates are final and read the searches
// that pass has made.
#pragma once

#include "deflate/BlockPlan.h"
#include "deflate/StopRequest.h"

#include <cstdint>

class MatchSearch;
class ParsePath;

class ForwardParse {
public:
    // data is followed by the spare zero bytes; search, path and stop are the caller's.
    ForwardParse(const std::uint8_t* data, std::uint32_t dataSize, MatchSearch& search, ParsePath& path,
                 const StopRequest& stop)
        : data(data), dataSize(dataSize), search(search), path(path), stop(stop) {}

    // Runs the blocks before endBlock that have not run yet.
    void advance(const BlockPlan& plan, std::uint32_t endBlock);

private:
    const std::uint8_t* data;
    std::uint32_t dataSize;
    MatchSearch& search;
    ParsePath& path;
    const StopRequest& stop;
    // The next block to run and the position it starts from (0: nothing run yet).
    std::uint32_t block = 0;
    std::uint32_t start = 0;
};

// The whole forward pass over data under plan, with its own searches.
ParsePath findCheapestPath(const std::uint8_t* data, std::uint32_t dataSize, const BlockPlan& plan,
                           MatchSearch& search, const StopRequest& stop);
