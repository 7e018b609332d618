// The match search of one pass, run ahead of the pass on worker threads. The
// result of a search depends only on the data before and at its position,
// since a pass enters every position whatever it parses; so the data is cut
// into segments and each is searched at every position by a finder of its
// own, warmed over the window before the segment, which then holds exactly
// the chains a single finder would hold there. The pass reads the results in
// position order: the final length and distance, or every accepted candidate
// offered again to the optimal parse, in the order the search accepted them.
//
// A bounded ring of segments is in flight, so memory does not grow with the
// data. The pass's own thread searches a segment itself when it would
// otherwise wait for one nobody has started (with one thread it searches them
// all, in order, with one finder). Threads sleep on condition variables; none
// spins.
//
// Searched once for two passes: a follower on the same thread reads the
// segments its leader has left behind (the optimal parse's forward pass
// follows the refinement pass block by block), a bounded number of them;
// others it searches itself.
#pragma once

#include "deflate/DeflateFormat.h"
#include "deflate/LongMatchSkip.h"
#include "deflate/MatchFinder.h"
#include "deflate/MatchTree.h"
#include "deflate/ScratchVector.h"
#include "deflate/StopRequest.h"
#include "deflate/ThreadGroup.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

class ParsePath;

class ParallelSearch {
public:
    // Positions per segment: large enough that warming a finder over the
    // window before it (entering only) costs little beside the searches.
    static constexpr std::uint32_t defaultSegmentLength = 65536;

    // Segments a leading search keeps for its follower at most: bounds the
    // memory when the follower lags far behind (a block as long as the image).
    static constexpr std::size_t handedLimit = 16;

    // threadCount: threads searching, the pass's own included (1: the pass
    // alone, no thread started). finder is the pass's own finder's memory,
    // used when the pass searches a segment itself. A segment under way ends
    // early when stop is requested; the pass then meets EGraphicsAbort.
    ParallelSearch(const std::uint8_t* data, std::uint32_t dataSize, std::uint32_t searchLimit,
                   std::uint32_t threadCount, MatchFinder& finder, const StopRequest& stop,
                   std::uint32_t segmentLength = defaultSegmentLength);
    // Worker threads a search of dataSize starts besides the pass's own: no
    // more than segments the pass would otherwise wait for, so data of one
    // segment is searched by the pass alone.
    static std::uint32_t workerCount(std::uint32_t dataSize, std::uint32_t threadCount,
                                     std::uint32_t segmentLength = defaultSegmentLength) {
        const auto segments = static_cast<std::uint32_t>(
            (static_cast<std::uint64_t>(dataSize) + segmentLength - 1) / segmentLength);
        return threadCount > 1 && segments > 1 ? std::min(threadCount - 1, segments - 1) : 0;
    }
    // A follower: reads, on the same thread and never ahead of it, the
    // segments that leader has searched and left (up to handedLimit of them),
    // and searches any others itself with finder.
    ParallelSearch(ParallelSearch& leader, MatchFinder& finder);
    ~ParallelSearch();
    ParallelSearch(const ParallelSearch&) = delete;
    ParallelSearch& operator=(const ParallelSearch&) = delete;

    // The results at position, as MatchFinder gives them; positions must not
    // decrease from one call to the next.
    std::uint32_t findMatch(std::uint32_t position, std::uint32_t& distance) {
        const std::uint32_t first = acceptedAt(position);
        if ((first & notSearched) != 0) return fallback(position).findMatch(position, distance);
        const std::uint32_t end = current->firstAccepted[position - currentStart + 1] & ~notSearched;
        return first == end ? 0 : finalMatch(position, current->accepted[end - 1], distance);
    }
    std::uint32_t findMatchAndRelax(std::uint32_t position, std::uint32_t& distance, ParsePath& path);
    // A follower forgets the segment it reads: its leader is about to move on.
    void releaseSegment() {
        current = nullptr;
        currentStart = 1;
        currentEnd = 0;
    }

private:
    // Inside a match longer than this the segments search only the position
    // after the match's first: the passes skip the rest (the final pass by its
    // rule, the lazy parse by taking the match, after looking one byte ahead).
    // A pass that stands there after all searches itself (skipLength).
    // Marks a position that the segment did not search.
    static constexpr std::uint32_t notSearched = 0x80000000;

    // The results of one segment: per position the index of its first
    // accepted candidate (with notSearched added where it searched nothing),
    // one more entry closing the last position.
    struct Segment {
        std::uint32_t index = 0;
        bool ready = false;
        std::exception_ptr failure;
        ScratchVector<std::uint32_t> firstAccepted;
        std::vector<AcceptedMatch> accepted;
    };

    // Index of position's first accepted candidate, its segment made current.
    std::uint32_t acceptedAt(std::uint32_t position) {
        if (position >= currentEnd || position < currentStart) enterSegment(position / segmentLength);
        return current->firstAccepted[position - currentStart];
    }
    // The last accepted candidate is the best; the data's end clips it.
    std::uint32_t finalMatch(std::uint32_t position, const AcceptedMatch& best, std::uint32_t& distance) const {
        std::uint32_t length = best.toLength();
        if (position + length > dataSize) length = dataSize - position;
        if (length < shortestMatch) return 0;
        distance = best.distance();
        return length;
    }
    void enterSegment(std::uint32_t index);
    void followSegment(std::uint32_t index);
    // The pass's own finder, brought to position to search there itself.
    MatchFinder& fallback(std::uint32_t position);
    // A worker's finders, made on first use: with no search limit the
    // maximal search's, otherwise the chain walk.
    struct WorkerFinders {
        std::unique_ptr<MatchFinder> walk;
        std::unique_ptr<MatchTree> tree;
    };
    // Searches a segment with the pass's own finder (worker null) or a worker's.
    void searchSegment(std::uint32_t index, Segment& segment, WorkerFinders* worker);
    template <class Finder>
    void searchSegmentWith(std::uint32_t index, Segment& segment, Finder& finder, bool own);
    // Searches a segment claimed under lock, outside it, then marks it ready
    // (or spoiled by the failure).
    void searchClaimed(std::unique_lock<std::mutex>& lock, std::uint32_t index, Segment& slot,
                       WorkerFinders* worker);
    void work();
    // Ends the workers' loop and every segment under way.
    void stopWorkers();

    const std::uint8_t* data;
    std::uint32_t dataSize;
    std::uint32_t searchLimit;
    std::uint32_t segmentLength;
    std::uint32_t segmentCount;
    MatchFinder& ownFinder;
    // The caller's request, and this search's own end: a segment under way
    // polls both, so that neither a stop nor the end of the pass waits for it.
    const StopRequest& outerStop;
    std::atomic<bool> stopping{false};
    StopRequest segmentStop;

    // Shared with the workers, under mutex: segment i lives in slot i mod the
    // ring's size; slots of segments before consumed are free.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Segment> ring;
    std::uint32_t nextClaim = 0;
    std::uint32_t consumed = 0;

    // The pass's side only. With no search limit the segments are searched
    // by the maximal search (a position the segments skipped is walked).
    std::unique_ptr<MatchTree> ownTree;
    std::unique_ptr<MatchFinder> fallbackFinder;
    // Where the pass's own finder left off skipping.
    std::uint32_t ownSkipFrom = 0;
    std::uint32_t ownSkipEnd = 0;
    std::uint32_t currentIndex = 0;
    // Leader and follower: the segments left for the follower, oldest first;
    // the follower's own segment.
    ParallelSearch* follower = nullptr;
    ParallelSearch* leader = nullptr;
    std::deque<Segment> handed;
    Segment held;
    Segment* current = nullptr;
    std::uint32_t currentStart = 1;
    std::uint32_t currentEnd = 0;

    // Last, so that the workers are joined before any member they use goes.
    ThreadGroup workers;
};
