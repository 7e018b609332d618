// The match search as a pass sees it: with one thread, or data no longer
// than a segment, the pass's own finder searches at each position and the
// pass enters every position it passes; otherwise the searches come from
// segments (ParallelSearch), searched ahead on worker threads or handed over
// from a pass that went before, and entering is their business. All give the
// same results at every position.
#pragma once

#include "deflate/MatchFinder.h"
#include "deflate/ParallelSearch.h"
#include "deflate/StopRequest.h"

#include <cstdint>
#include <memory>

class MatchSearch {
public:
    // finder: attached to the pass's data, nothing entered yet. Workers of
    // several threads poll stop.
    MatchSearch(MatchFinder& finder, std::uint32_t threadCount, const StopRequest& stop) : finder(&finder) {
        // Where no worker would start, the pass would search alone all the
        // same, recording every candidate only to replay it.
        const bool shared = ParallelSearch::workerCount(finder.dataSize, threadCount) > 0;
        // With no search limit the segments search with the maximal search's
        // finder, on any thread count.
        if (shared || finder.searchLimit == MatchTree::searchLimit) {
            owned = std::make_unique<ParallelSearch>(finder.data, finder.dataSize, finder.searchLimit, threadCount,
                                                     finder, stop);
            parallel = owned.get();
        }
    }
    // Reads the segments of search, which the caller keeps.
    explicit MatchSearch(ParallelSearch& search) : parallel(&search) {}

    std::uint32_t findMatch(std::uint32_t position, std::uint32_t& distance) {
        return parallel != nullptr ? parallel->findMatch(position, distance) : finder->findMatch(position, distance);
    }
    std::uint32_t findMatchAndRelax(std::uint32_t position, std::uint32_t& distance, ParsePath& path) {
        return parallel != nullptr ? parallel->findMatchAndRelax(position, distance, path)
                                   : finder->findMatchAndRelax(position, distance, path);
    }
    // Every position the pass passes, in order, once.
    void enterPosition(std::uint32_t position) {
        if (parallel == nullptr) finder->enterPosition(position);
    }

private:
    MatchFinder* finder = nullptr;
    ParallelSearch* parallel = nullptr;
    std::unique_ptr<ParallelSearch> owned;
};
