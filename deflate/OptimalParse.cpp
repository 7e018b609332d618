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
#include "deflate/BlockEmission.h"
#include "deflate/CodeTables.h"
#include "deflate/DeflateCompressor.h"
#include "deflate/ForwardParse.h"
#include "deflate/MatchFinder.h"
#include "deflate/MatchSearch.h"
#include "deflate/MatchTree.h"
#include "deflate/ParallelSearch.h"
#include "deflate/ParsePath.h"
#include "deflate/ReplacementAnalysis.h"
#include "deflate/StatisticsSplit.h"
#include "deflate/SymbolBuffer.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// After a match longer than this, the positions it covers are not searched,
// only entered, which keeps flat image areas cheap.
constexpr std::uint32_t skipLength = 150;
constexpr std::uint32_t endOfBlock = 256;

}  // namespace

void DeflateCompressor::encodeImageData(const std::uint8_t* input, std::uint32_t inputSize, const BlockPlan& plan,
                                        BitWriter& writer, const ProgressReport& progress) {
    beginPass(input, inputSize, plan);
    // The refinement pass over the same data and plan has run the forward
    // pass already, on its own searches.
    std::unique_ptr<ParsePath> path = std::move(refinedPath);
    if (!path || refinedData != input || refinedSize != inputSize || refinedPlan != &plan) {
        path = std::make_unique<ParsePath>(dataSize);
        findCheapestPath(plan, *path);
    }
    path->traceBack(dataSize);
    // Only now the symbol buffer: the peak of the pass is the step table alone.
    allocateSymbolBuffers();
    followPath(plan, *path, writer, progress);
    freeSymbolBuffers();
}

void DeflateCompressor::findCheapestPath(const BlockPlan& plan, ParsePath& path) {
    MatchFinder& finder = matchFinderFor(data, dataSize);
    if (searchLimit == MatchTree::searchLimit) {
        // The maximal search comes from segments, which take its own finder, on any thread count.
        ParallelSearch segments(data, dataSize, searchLimit, threadCount, finder);
        MatchSearch search(segments);
        ForwardParse forward(data, dataSize, search, path);
        forward.advance(plan, static_cast<std::uint32_t>(plan.blockEnds.size()));
        return;
    }
    MatchSearch search(finder, threadCount);
    ForwardParse forward(data, dataSize, search, path);
    forward.advance(plan, static_cast<std::uint32_t>(plan.blockEnds.size()));
}

void ForwardParse::advance(const BlockPlan& plan, std::uint32_t endBlock) {
    if (endBlock == 0) return;
    if (start == 0) {
        search.enterPosition(0);
        path.setCost(0, plan.literalLengths(0)[data[0]]);
        path.pathStep[0] = 1;
        start = 1;
    }
    for (; start < dataSize && block < endBlock; ++block) {
        const std::uint8_t* literalLengths = plan.literalLengths(block);
        path.setBlockCosts(literalLengths, plan.distanceLengths(block));
        const std::uint32_t blockEnd = plan.blockEnds[block];
        for (std::uint32_t p = start; p < blockEnd; ++p) {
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

void DeflateCompressor::followPath(const BlockPlan& plan, ParsePath& path, BitWriter& writer,
                                   const ProgressReport& progress) {
    if (threadCount > 1 && followPathAhead(plan, path, writer, progress)) return;
    // One chunk at a time: gather its symbols, decide replacements, build its codes, write it.
    SymbolBuffer& buffer = *symbolBuffer;
    position = 0;
    if (progress) progress(0);
    bool final = false;
    while (!final) {
        coders.resetCounts();
        final = gatherSymbols(plan, path, buffer, coders);
        if (replacementAnalysis) decideReplacements(data, buffer, coders);
        coders.buildCodes();
        if (statisticsSplit) {
            splitByStatistics(final, data, buffer, coders, writer);
        } else {
            writeDynamicHeader(final, coders, writer);
            writeSymbols(buffer, data, coders, writer);
        }
        if (progress) progress(static_cast<std::uint64_t>(position) * 100 / dataSize);
    }
    if (progress) progress(100);
}

bool DeflateCompressor::followPathAhead(const BlockPlan& plan, ParsePath& path, BitWriter& writer,
                                        const ProgressReport& progress) {
    // A chunk's symbols, replacements and codes depend only on the path and
    // the data, so a second thread prepares the next chunk while this one
    // writes the last; two sets of buffer and coders take turns. The bytes
    // written, and every report, stay on this thread and in chunk order.
    struct Prepared {
        SymbolBuffer* buffer;
        ChunkCoders* coders;
        bool final = false;
        std::uint32_t end = 0;
    };
    SymbolBuffer secondBuffer(replacementAnalysis);
    ChunkCoders secondCoders;
    Prepared prepared[2] = {{symbolBuffer.get(), &coders}, {&secondBuffer, &secondCoders}};
    std::mutex mutex;
    std::condition_variable changed;
    std::uint32_t preparedCount = 0;
    std::uint32_t writtenCount = 0;
    bool stopping = false;
    std::exception_ptr failure;
    position = 0;
    const auto prepare = [&]() {
        try {
            for (std::uint32_t chunk = 0;; ++chunk) {
                {
                    std::unique_lock<std::mutex> lock(mutex);
                    changed.wait(lock, [&] { return stopping || preparedCount - writtenCount < 2; });
                    if (stopping) return;
                }
                Prepared& next = prepared[chunk % 2];
                next.coders->resetCounts();
                next.final = gatherSymbols(plan, path, *next.buffer, *next.coders);
                if (replacementAnalysis) decideReplacements(data, *next.buffer, *next.coders);
                next.coders->buildCodes();
                next.end = position;
                {
                    std::lock_guard<std::mutex> lock(mutex);
                    ++preparedCount;
                }
                changed.notify_all();
                if (next.final) return;
            }
        } catch (...) {
            std::lock_guard<std::mutex> lock(mutex);
            failure = std::current_exception();
            changed.notify_all();
        }
    };
    std::thread preparer;
    try {
        preparer = std::thread(prepare);
    } catch (const std::system_error&) {
        return false;  // no thread to be had: the caller writes alone
    }
    // Stopped and joined on every way out, also when writing throws.
    struct StopAndJoin {
        std::thread& thread;
        std::mutex& mutex;
        std::condition_variable& changed;
        bool& stopping;
        ~StopAndJoin() {
            {
                std::lock_guard<std::mutex> lock(mutex);
                stopping = true;
            }
            changed.notify_all();
            thread.join();
        }
    } stopAndJoin{preparer, mutex, changed, stopping};

    if (progress) progress(0);
    for (std::uint32_t chunk = 0;; ++chunk) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            changed.wait(lock, [&] { return failure || preparedCount > writtenCount; });
            if (failure) std::rethrow_exception(failure);
        }
        const Prepared& next = prepared[chunk % 2];
        if (statisticsSplit) {
            splitByStatistics(next.final, data, *next.buffer, *next.coders, writer);
        } else {
            writeDynamicHeader(next.final, *next.coders, writer);
            writeSymbols(*next.buffer, data, *next.coders, writer);
        }
        // The slot goes back to the other thread: what is needed of it, first.
        const bool final = next.final;
        const std::uint32_t end = next.end;
        {
            std::lock_guard<std::mutex> lock(mutex);
            ++writtenCount;
        }
        changed.notify_all();
        if (progress) progress(static_cast<std::uint64_t>(end) * 100 / dataSize);
        if (final) break;
    }
    if (progress) progress(100);
    return true;
}

void ParsePath::traceBack(std::uint32_t dataSize) {
    std::int64_t i = static_cast<std::int64_t>(dataSize) - 1;
    std::int64_t free = i;
    while (i >= 0) {
        const std::uint16_t step = pathStep[i];
        // A literal's distance entry was never written: it gets a defined value.
        pathDistance[free] = step == 1 ? 0 : pathDistance[i];
        pathStep[free] = step;
        pathCursor = static_cast<std::uint32_t>(free);
        --free;
        i -= step;
    }
}

bool DeflateCompressor::gatherSymbols(const BlockPlan& plan, ParsePath& path, SymbolBuffer& buffer,
                                      ChunkCoders& coders) {
    const std::uint32_t blockEnd = plan.blockEnds[currentBlock];
    const std::uint16_t* pathStep = path.pathStep.data();
    const std::uint16_t* pathDistance = path.pathDistance.data();
    std::uint32_t pathCursor = path.pathCursor;
    PngHuffmanEncoder& literalCoder = coders.literalCoder;
    PngHuffmanEncoder& distanceCoder = coders.distanceCoder;
    buffer.clear();
    while (!buffer.full() && position < blockEnd) {
        const std::uint32_t step = pathStep[pathCursor];
        const std::uint32_t distance = pathDistance[pathCursor];
        ++pathCursor;
        if (step == 1) {
            const std::uint8_t byte = data[position];
            buffer.addLiteral(byte);
            literalCoder.countSymbol(byte);
            ++position;
            continue;
        }
        std::uint32_t symbol, extraBits, extraValue;
        lengthCode(step, symbol, extraBits, extraValue);
        literalCoder.countSymbol(symbol);
        distanceCode(distance, symbol, extraBits, extraValue);
        distanceCoder.countSymbol(symbol);
        buffer.addMatch(step, distance, position);
        position += step;
    }
    path.pathCursor = pathCursor;
    literalCoder.countSymbol(endOfBlock);
    if (position == dataSize) return true;
    while (plan.blockEnds[currentBlock] <= position) ++currentBlock;
    return false;
}
