// The match search as a pass sees it: with one thread the pass's own finder
// searches at each position and the pass enters every position it passes;
// with more, the searches run ahead on worker threads (ParallelSearch) and
// entering is their business. Both give the same results at every position.
#pragma once

#include "deflate/MatchFinder.h"
#include "deflate/ParallelSearch.h"

#include <cstdint>
#include <memory>

class MatchSearch {
public:
    // finder: attached to the pass's data, nothing entered yet.
    MatchSearch(MatchFinder& finder, std::uint32_t threadCount) : finder(finder) {
        if (threadCount > 1) {
            parallel = std::make_unique<ParallelSearch>(finder.data, finder.dataSize, finder.searchLimit, threadCount,
                                                        finder);
        }
    }

    std::uint32_t findMatch(std::uint32_t position, std::uint32_t& distance) {
        return parallel ? parallel->findMatch(position, distance) : finder.findMatch(position, distance);
    }
    std::uint32_t findMatchAndRelax(std::uint32_t position, std::uint32_t& distance, ParsePath& path) {
        return parallel ? parallel->findMatchAndRelax(position, distance, path)
                        : finder.findMatchAndRelax(position, distance, path);
    }
    // Every position the pass passes, in order, once.
    void enterPosition(std::uint32_t position) {
        if (!parallel) finder.enterPosition(position);
    }

private:
    MatchFinder& finder;
    std::unique_ptr<ParallelSearch> parallel;
};
