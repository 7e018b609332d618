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
// keeps the three Huffman coders, the symbol buffer of the chunk under way,
// which the chunk's steps share, and the match finder's memory, which each
// pass (and a planner's trials) attaches to its data anew: one allocation
// for all passes of a compression.
#pragma once

#include "deflate/BitWriter.h"
#include "deflate/BlockPlan.h"
#include "deflate/PngHuffmanEncoder.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class MatchFinder;
class MatchSearch;
class ParsePath;

// Told each pass's progress in percent, 0 first and 100 last; may be empty.
using ProgressReport = std::function<void(std::uint64_t percent)>;

class DeflateCompressor {
public:
    // Matches shorter than this are candidates for the replacement analysis.
    static constexpr std::uint32_t shortMatchLimit = 12;

    DeflateCompressor();
    ~DeflateCompressor();
    DeflateCompressor(const DeflateCompressor&) = delete;
    DeflateCompressor& operator=(const DeflateCompressor&) = delete;

    // The match finder's memory, attached to data with the current search limit.
    MatchFinder& matchFinderFor(const std::uint8_t* input, std::uint32_t inputSize);
    // Frees the match finder and the symbol buffer until the next pass.
    void releaseWorkspaces();

    // Passes over data[0, dataSize) (Refinement.cpp, OptimalParse.cpp)
    void refineBlockCodeLengths(const std::uint8_t* input, std::uint32_t inputSize, BlockPlan& plan,
                                const ProgressReport& progress);
    void encodeImageData(const std::uint8_t* input, std::uint32_t inputSize, const BlockPlan& plan, BitWriter& writer,
                         const ProgressReport& progress);

    // The final pass's steps: forward costs, (trace back,) follow the path and write.
    void findCheapestPath(const BlockPlan& plan, ParsePath& path);
    void followPath(const BlockPlan& plan, ParsePath& path, BitWriter& writer, const ProgressReport& progress);

    // Checks the plan against the data and points the pass at the data's start.
    void beginPass(const std::uint8_t* input, std::uint32_t inputSize, const BlockPlan& plan);

    // Steps of one chunk: parse into the symbol buffer, then decide, then write
    bool lazyParseChunk(MatchSearch& search, const BlockPlan& plan);
    bool gatherSymbols(const BlockPlan& plan, ParsePath& path);
    void allocateSymbolBuffers();
    void freeSymbolBuffers();
    // Replacement analysis (ReplacementAnalysis.cpp)
    void decideReplacements();
    // Statistics split (StatisticsSplit.cpp)
    void splitByStatistics(bool final, BitWriter& writer);
    // Estimated bits of a block of n symbols (end-of-block included) with this
    // literal/length histogram of 288 counts, header included.
    static std::int64_t entropyCost(const std::uint32_t* histogram, std::uint64_t n);
    static std::int64_t mergedEntropyCost(const std::uint32_t* first, const std::uint32_t* second, std::uint64_t n);

    // Block output (BlockEmission.cpp)
    void writeDynamicHeader(bool final, BitWriter& writer);
    enum class CodeLengthAction { count, write };
    void runLengthCodeLengths(const std::uint8_t* lengths, std::uint32_t count, CodeLengthAction action,
                              BitWriter* writer);
    void writeSymbols(BitWriter& writer);
    void writeLiteral(std::uint32_t byte, BitWriter& writer);
    void writeMatch(std::uint32_t length, std::uint32_t distance, BitWriter& writer);
    void writeEndOfBlock(BitWriter& writer);

    // Settings, kept across compressions.
    std::uint32_t searchLimit = 128;
    bool replacementAnalysis = true;
    bool statisticsSplit = false;
    // Threads a compression may use; every count gives the same bytes.
    std::uint32_t threadCount = 1;

    // The coders live as long as the compressor.
    PngHuffmanEncoder distanceCoder;
    PngHuffmanEncoder literalCoder;
    PngHuffmanEncoder codeLengthCoder;

    // The bytes borrowed by the pass under way, and its place in them.
    const std::uint8_t* data = nullptr;
    std::uint32_t dataSize = 0;
    std::uint32_t position = 0;
    std::uint32_t currentBlock = 0;

    // The symbol buffer of one chunk: a slot per literal, two per match.
    std::uint32_t symbolCapacity = 65536;
    std::vector<std::uint16_t> symbols;
    std::uint32_t symbolCount = 0;
    std::vector<std::uint8_t> matchKept;
    std::vector<std::uint32_t> shortMatches;
    std::uint32_t shortMatchCount = 0;
    std::vector<std::uint32_t> matchSources;

private:
    std::unique_ptr<MatchFinder> finder;
    // The forward pass of the optimal parse as the refinement pass left it,
    // with the data and plan it ran over; the final pass takes it.
    std::unique_ptr<ParsePath> refinedPath;
    const std::uint8_t* refinedData = nullptr;
    std::uint32_t refinedSize = 0;
    const BlockPlan* refinedPlan = nullptr;
};
