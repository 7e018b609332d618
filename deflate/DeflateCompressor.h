// A raw deflate compressor (RFC 1951) for one buffer under a given block plan.
// It borrows the bytes, which must be followed by MatchFinder::dataSpare zero
// bytes, and writes its bits through a BitWriter; any container around the
// stream (zlib, PNG chunks) is the caller's.
//
// Two passes: the refinement pass, a lazy parse priced by the plan's
// estimates, turns its symbol counts into better estimates; the final pass
// finds the cheapest parse under those estimates and writes it chunk by
// chunk, each chunk a dynamic-Huffman block (or several, under the statistics
// split). The final pass owns its parse table as a local. The compressor
// keeps the chunk's coders (the three Huffman coders) and the SymbolBuffer of
// the chunk under way, which the chunk's steps take as arguments, and the
// match finder's memory, which each pass (and a planner's trials) attaches to
// its data anew: one allocation for all passes of a compression.
#pragma once

#include "deflate/BitWriter.h"
#include "deflate/BlockPlan.h"
#include "deflate/ChunkCoders.h"

#include <cstdint>
#include <functional>
#include <memory>

class MatchFinder;
class MatchSearch;
class ParsePath;
class SymbolBuffer;

// Told each pass's progress in percent, 0 first and 100 last; may be empty.
using ProgressReport = std::function<void(std::uint64_t percent)>;

class DeflateCompressor {
public:
    DeflateCompressor();
    ~DeflateCompressor();
    DeflateCompressor(const DeflateCompressor&) = delete;
    DeflateCompressor& operator=(const DeflateCompressor&) = delete;

    // The match finder's memory, attached to data with the current search limit.
    MatchFinder& matchFinderFor(const std::uint8_t* input, std::uint32_t inputSize);
    // Frees the match finder and the symbol buffer until the next pass.
    void releaseWorkspaces();
    // Whether a pass's workspaces are still held (none between compressions).
    bool holdsWorkspaces() const { return symbolBuffer != nullptr || finder != nullptr || refinedPath != nullptr; }

    // Passes over data[0, dataSize) (Refinement.cpp, OptimalParse.cpp).
    // The refinement pass also runs the final pass's forward parse, block by
    // block, over its own searches; encodeImageData takes that table when it
    // is called next with the same data pointer, size and plan object, so
    // between the two calls neither the bytes, nor the plan, nor a setting
    // may change (releaseWorkspaces drops the table). Otherwise it parses anew.
    void refineBlockCodeLengths(const std::uint8_t* input, std::uint32_t inputSize, BlockPlan& plan,
                                const ProgressReport& progress);
    void encodeImageData(const std::uint8_t* input, std::uint32_t inputSize, const BlockPlan& plan, BitWriter& writer,
                         const ProgressReport& progress);

    // The final pass's steps: forward costs, (trace back,) follow the path and write.
    void findCheapestPath(const BlockPlan& plan, ParsePath& path);
    void followPath(const BlockPlan& plan, ParsePath& path, BitWriter& writer, const ProgressReport& progress);
    // The same with the next chunk prepared on a second thread while this one
    // writes; false, with nothing done, when no thread could be started.
    bool followPathAhead(const BlockPlan& plan, ParsePath& path, BitWriter& writer, const ProgressReport& progress);

    // Checks the plan against the data and points the pass at the data's start.
    void beginPass(const std::uint8_t* input, std::uint32_t inputSize, const BlockPlan& plan);

    // First step of a chunk: fill buffer (cleared first) from `position`, by
    // a lazy parse or from the traced path, and count its symbols in coders
    // (reset by the caller); true once the data's end is reached. The chunk's
    // further steps take the same buffer and coders: decideReplacements
    // (ReplacementAnalysis.h), writeDynamicHeader and writeSymbols
    // (BlockEmission.h), splitByStatistics (StatisticsSplit.h).
    bool lazyParseChunk(MatchSearch& search, const BlockPlan& plan, SymbolBuffer& buffer, ChunkCoders& coders);
    bool gatherSymbols(const BlockPlan& plan, ParsePath& path, SymbolBuffer& buffer, ChunkCoders& coders);
    // Each pass allocates the symbol buffer for its run.
    void allocateSymbolBuffers();
    void freeSymbolBuffers();

    // Settings, kept across compressions.
    std::uint32_t searchLimit = 128;
    bool replacementAnalysis = true;
    bool statisticsSplit = false;
    // Threads a compression may use; every count gives the same bytes.
    std::uint32_t threadCount = 1;

    // The bytes borrowed by the pass under way, and its place in them.
    const std::uint8_t* data = nullptr;
    std::uint32_t dataSize = 0;
    std::uint32_t position = 0;
    std::uint32_t currentBlock = 0;

private:
    // The coders live as long as the compressor.
    ChunkCoders coders;
    std::unique_ptr<SymbolBuffer> symbolBuffer;
    std::unique_ptr<MatchFinder> finder;
    // The forward pass of the optimal parse as the refinement pass left it,
    // with the data and plan it ran over; the final pass takes it.
    std::unique_ptr<ParsePath> refinedPath;
    const std::uint8_t* refinedData = nullptr;
    std::uint32_t refinedSize = 0;
    const BlockPlan* refinedPlan = nullptr;
};
