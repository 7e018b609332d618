// Segments are claimed in order, by a worker or by the pass itself; a worker
// may run at most the ring's size ahead of the segment the pass reads, and a
// failure inside a worker (out of memory) travels to the pass with the
// segment it spoiled.
#include "deflate/ParallelSearch.h"

#include "deflate/ParsePath.h"

#include <algorithm>
#include <memory>

namespace {

// Segments in flight per thread: one being searched and one done, waiting.
constexpr std::uint32_t segmentsPerThread = 2;

}  // namespace

ParallelSearch::ParallelSearch(const std::uint8_t* data, std::uint32_t dataSize, std::uint32_t searchLimit,
                               std::uint32_t threadCount, MatchFinder& finder, const StopRequest& stop,
                               std::uint32_t segmentLength)
    : data(data),
      dataSize(dataSize),
      searchLimit(searchLimit),
      segmentLength(segmentLength),
      segmentCount(static_cast<std::uint32_t>((static_cast<std::uint64_t>(dataSize) + segmentLength - 1) /
                                              segmentLength)),
      ownFinder(finder),
      outerStop(stop),
      segmentStop([this] { return stopping.load(std::memory_order_relaxed) || outerStop.requested(); }),
      // A count of 0 is taken as 1: the pass's own thread is always there.
      ring(static_cast<std::size_t>(segmentsPerThread) * std::max(threadCount, 1u)),
      workers([this] { stopWorkers(); }) {
    const std::uint32_t workerThreads = workerCount(dataSize, threadCount, segmentLength);
    for (std::uint32_t i = 0; i < workerThreads; ++i) {
        // A thread refused leaves its segments to the others and to the pass.
        if (!workers.start([this] { work(); })) break;
    }
}

ParallelSearch::ParallelSearch(ParallelSearch& leader, MatchFinder& finder)
    : data(leader.data),
      dataSize(leader.dataSize),
      searchLimit(leader.searchLimit),
      segmentLength(leader.segmentLength),
      segmentCount(leader.segmentCount),
      ownFinder(finder),
      outerStop(leader.outerStop),
      segmentStop([this] { return outerStop.requested(); }),
      leader(&leader) {
    leader.follower = this;
}

ParallelSearch::~ParallelSearch() {
    if (leader != nullptr) leader->follower = nullptr;
    stopWorkers();
}

void ParallelSearch::stopWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping.store(true, std::memory_order_relaxed);
    }
    changed.notify_all();
}

std::uint32_t ParallelSearch::findMatchAndRelax(std::uint32_t position, std::uint32_t& distance, ParsePath& path) {
    const std::uint32_t first = acceptedAt(position);
    if ((first & notSearched) != 0) return fallback(position).findMatchAndRelax(position, distance, path);
    const std::uint32_t end = current->firstAccepted[position - currentStart + 1] & ~notSearched;
    if (first == end) return 0;
    const AcceptedMatch* accepted = current->accepted.data();
    for (std::uint32_t i = first; i < end; ++i) {
        path.offerMatch(position, accepted[i].distance(), accepted[i].fromLength(), accepted[i].toLength());
    }
    return finalMatch(position, accepted[end - 1], distance);
}

MatchFinder& ParallelSearch::fallback(std::uint32_t position) {
    if (!fallbackFinder) fallbackFinder = std::make_unique<MatchFinder>(data, dataSize, searchLimit);
    MatchFinder& finder = *fallbackFinder;
    const std::uint32_t entered = finder.enteredEnd();
    // Close behind: enter the gap; otherwise warm a window anew.
    if (entered == 0 || entered > position || position - entered > MatchFinder::windowSize) {
        finder.warmUp(position);
    } else {
        for (std::uint32_t p = entered; p < position; ++p) finder.enterPosition(p);
    }
    return finder;
}

void ParallelSearch::enterSegment(std::uint32_t index) {
    if (leader != nullptr) {
        followSegment(index);
        return;
    }
    // The segment left goes to the follower, while no worker may reuse its slot.
    if (current != nullptr && follower != nullptr && handed.size() < handedLimit) {
        handed.push_back(std::move(*current));
        handed.back().index = currentIndex;
    }
    Segment& slot = ring[index % ring.size()];
    std::unique_lock<std::mutex> lock(mutex);
    // Every segment before this one is done with: their slots may be reused.
    consumed = index;
    changed.notify_all();
    for (;;) {
        if (slot.ready && slot.index == index) break;
        if (nextClaim <= index) {
            // Nobody has started it (nextClaim cannot pass a segment the pass
            // still needs without claiming it): search it here.
            nextClaim = index + 1;
            searchClaimed(lock, index, slot, nullptr);
            break;
        }
        changed.wait(lock);
    }
    if (slot.failure) std::rethrow_exception(slot.failure);
    current = &slot;
    currentIndex = index;
    currentStart = index * segmentLength;
    currentEnd = currentStart + static_cast<std::uint32_t>(slot.firstAccepted.size() - 1);
}

void ParallelSearch::followSegment(std::uint32_t index) {
    std::deque<Segment>& left = leader->handed;
    while (!left.empty() && left.front().index < index) left.pop_front();
    if (!left.empty() && left.front().index == index) {
        held = std::move(left.front());
        left.pop_front();
        current = &held;
    } else if (leader->current != nullptr && leader->currentIndex == index) {
        // The leader's own, read while it waits.
        current = leader->current;
    } else {
        searchSegment(index, held, nullptr);
        current = &held;
    }
    currentIndex = index;
    currentStart = index * segmentLength;
    currentEnd = currentStart + static_cast<std::uint32_t>(current->firstAccepted.size() - 1);
}

void ParallelSearch::work() {
    WorkerFinders finders;
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
        changed.wait(lock, [this] {
            return stopping || nextClaim >= segmentCount || nextClaim < consumed + ring.size();
        });
        if (stopping || nextClaim >= segmentCount) return;
        const std::uint32_t index = nextClaim++;
        Segment& slot = ring[index % ring.size()];
        slot.ready = false;
        searchClaimed(lock, index, slot, &finders);
    }
}

void ParallelSearch::searchClaimed(std::unique_lock<std::mutex>& lock, std::uint32_t index, Segment& slot,
                                   WorkerFinders* worker) {
    lock.unlock();
    std::exception_ptr failure;
    try {
        searchSegment(index, slot, worker);
    } catch (...) {
        failure = std::current_exception();
    }
    lock.lock();
    slot.index = index;
    slot.ready = true;
    slot.failure = failure;
    changed.notify_all();
}

void ParallelSearch::searchSegment(std::uint32_t index, Segment& segment, WorkerFinders* worker) {
    // Chosen once a segment, so that the walk's loop stays as it is.
    if (searchLimit == MatchTree::searchLimit) {
        std::unique_ptr<MatchTree>& tree = worker == nullptr ? ownTree : worker->tree;
        if (!tree) tree = std::make_unique<MatchTree>(data, dataSize);
        searchSegmentWith(index, segment, *tree, worker == nullptr);
    } else if (worker == nullptr) {
        searchSegmentWith(index, segment, ownFinder, true);
    } else {
        if (!worker->walk) worker->walk = std::make_unique<MatchFinder>(data, dataSize, searchLimit);
        searchSegmentWith(index, segment, *worker->walk, false);
    }
}

namespace {

// Room for the candidates of data that fits one segment (a small image): few
// data keep more per position (photographs about one and a half). Growing
// the list would copy every kept candidate to fresh memory, and a small image
// would pay page faults for both. Longer data lets its lists grow as they
// fill: a screenshot keeps a tenth of a candidate per position, and lists of
// a segment's full room would only spread its memory.
constexpr std::uint32_t acceptedReservePerPosition = 4;

void attachTo(MatchFinder& finder, const std::uint8_t* data, std::uint32_t dataSize, std::uint32_t searchLimit) {
    finder.attach(data, dataSize, searchLimit);
}

void attachTo(MatchTree& finder, const std::uint8_t* data, std::uint32_t dataSize, std::uint32_t) {
    finder.attach(data, dataSize);
}

}  // namespace

template <class Finder>
void ParallelSearch::searchSegmentWith(std::uint32_t index, Segment& segment, Finder& finder, bool own) {
    const std::uint32_t start = index * segmentLength;
    const std::uint32_t end = dataSize - start < segmentLength ? dataSize : start + segmentLength;
    // A finder that has just searched the segment before goes on as it is;
    // any other is warmed over the window before this one.
    // Positions from skipFrom up to skipEnd lie inside a long match; a
    // finder that goes on also goes on skipping, so that its searches stay
    // where the passes search.
    std::uint32_t skipFrom = 0;
    std::uint32_t skipEnd = 0;
    if (finder.data != data || finder.dataSize != dataSize || finder.searchLimit != searchLimit ||
        finder.enteredEnd() != start || start == 0) {
        attachTo(finder, data, dataSize, searchLimit);
        finder.warmUp(start);
    } else if (own) {
        skipFrom = ownSkipFrom;
        skipEnd = ownSkipEnd;
    }
    segment.firstAccepted.resize(end - start + 1);
    segment.accepted.clear();
    if (dataSize <= segmentLength) segment.accepted.reserve(acceptedReservePerPosition * static_cast<std::size_t>(dataSize));
    StopPoll poll(segmentStop);
    for (std::uint32_t p = start; p < end; ++p) {
        poll.step();
        if (p >= skipFrom && p < skipEnd) {
            segment.firstAccepted[p - start] = notSearched | static_cast<std::uint32_t>(segment.accepted.size());
            finder.enterPosition(p);
            continue;
        }
        segment.firstAccepted[p - start] = static_cast<std::uint32_t>(segment.accepted.size());
        std::uint32_t distance = 0;
        const std::uint32_t length = finder.findMatchAndRecord(p, distance, segment.accepted);
        finder.enterPosition(p);
        if (length > skipLength && p >= skipEnd) {
            skipFrom = p + 2;
            skipEnd = p + length;
        }
    }
    segment.firstAccepted[end - start] = static_cast<std::uint32_t>(segment.accepted.size());
    if (own) {
        ownSkipFrom = skipFrom;
        ownSkipEnd = skipEnd;
    }
}
