// Writes one BitmapImage as a PNG file: 8-bit RGB, not interlaced, its image
// data compressed by our own deflate. The encoder keeps the user's options
// between writes and owns the three Huffman coders; everything else it needs
// for one write (geometry, the filtered image, the block plan, the match
// finder's chains, the chunk under construction, the symbol buffer) lives in
// fields that the PNG writer and the compressor share, so that the hot loops
// work on flat arrays without passing them around. Those fields are valid only
// inside writeImage, which releases them on every exit.
//
// The member functions are defined across png/writer/ and deflate/; each group
// below names the file that defines it.
#pragma once

#include "deflate/PngHuffmanEncoder.h"
#include "image/BitmapImage.h"
#include "image/BitmapImageCoder.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

class PngEncoder : public BitmapImageEncoder {
public:
    // Bytes of IDAT data per chunk, and the size of the one chunk buffer.
    static constexpr std::uint32_t idatChunkSize = 65536;
    // Zero bytes after the filtered image: match comparisons and hashes may run
    // past the data into them without bound tests.
    static constexpr std::uint32_t filteredDataSpare = 500;
    // Positions a match may reach back: the largest multiple of 3 not above 32768.
    static constexpr std::uint32_t matchWindowSize = 32766;
    // Chains of the match finder, one per 15-bit hash.
    static constexpr std::uint32_t hashChainCount = 32768;
    // Extra path entries past the data absorb relaxations of matches that run past the end.
    static constexpr std::uint32_t pathSpare = 300;
    // Matches shorter than this are candidates for the replacement analysis.
    static constexpr std::uint32_t shortMatchLimit = 12;

    // Object, options, write, progress (PngEncoder.cpp)
    PngEncoder();
    ~PngEncoder() override;
    void setCompressionLevel(std::int32_t level);
    void setUseFilters(bool use);
    void writeImage(std::ostream& output, const BitmapImage& image) override;
    void releaseBuffers();
    void reportProgress(std::uint64_t percent);
    static double log2Of(double x);

    // Encode driver (EncodeDriver.cpp)
    void encodeImage();
    // Geometry and every per-write buffer, for the image already set.
    void prepareWrite();
    void estimateSingleBlock();

    // Chunk and zlib stream output (ChunkWriter.cpp)
    void writeSignature();
    void writeHeaderChunk(std::uint8_t bitDepth, std::uint8_t colorType);
    void writeEndChunk();
    void beginChunk(const char type[4]);
    void appendChunkData(const std::uint8_t* bytes, std::uint32_t count);
    void pushChunkByte(std::uint8_t byte) { chunkData[chunkLength++] = byte; }
    void endChunk();
    void writeBits(std::uint32_t value, std::uint32_t count) {
        while (count > 0) {
            if (bitPosition >= 8) flushBitByte();
            const std::uint32_t room = 8 - bitPosition;
            const std::uint32_t taken = count < room ? count : room;
            chunkData[chunkLength] = static_cast<std::uint8_t>(
                chunkData[chunkLength] | ((value & ((1u << taken) - 1)) << bitPosition));
            bitPosition += taken;
            value >>= taken;
            count -= taken;
        }
    }
    void flushBitByte();
    void finishZlibStream();

    // Row filters and filter choice (RowFilters.cpp)
    void filterRow(std::uint32_t row, std::uint32_t type);
    void filterRowInto(std::uint32_t row, std::uint32_t type, std::uint8_t* output) const;
    void evaluateRowFilters(std::uint32_t row);
    void buildStrategyData(std::uint32_t strategy);
    void placeFilteredRow(std::uint32_t row, std::uint32_t type, const std::uint8_t* filtered);

    // LZ77 match finder (MatchFinder.cpp)
    std::uint32_t hashAt(std::uint32_t p) const {
        const std::uint8_t* bytes = filteredData.data() + p;
        return (bytes[0] & 31u) | ((bytes[1] & 31u) << 5) | ((bytes[2] & 31u) << 10);
    }
    void insertPosition(std::uint32_t p, std::uint32_t hash);
    void retirePosition(std::uint32_t p);
    // Enters a position the pass has passed over: retire the oldest, insert this one.
    void enterPosition(std::uint32_t p) {
        retirePosition(p);
        insertPosition(p, hashAt(p));
    }
    void resetMatchFinder();
    std::uint32_t matchLength(std::uint32_t current, std::int64_t candidate, std::uint32_t checkOffset) const;
    std::uint32_t findMatch(std::uint32_t& distance);
    std::uint32_t findMatchAndRelax(std::uint32_t& distance);
    template <bool relax>
    std::uint32_t searchMatch(std::uint32_t& distance);
    // Offers the lengths fromLength..toLength of one candidate to the optimal parse.
    void offerMatch(std::uint32_t here, std::uint32_t matchDistance, std::uint32_t fromLength,
                    std::uint32_t toLength);

    // Block planning (BlockPlanning.cpp)
    std::uint32_t planBlocks();

    // Deflate block emission (BlockEmission.cpp)
    void writeZlibHeader();
    void writeDynamicHeader(bool final);
    enum class CodeLengthAction { count, write };
    void runLengthCodeLengths(const std::uint8_t* lengths, std::uint32_t count, CodeLengthAction action);
    void writeSymbols();
    void writeLiteral(std::uint32_t byte);
    void writeMatch(std::uint32_t length, std::uint32_t distance);
    void writeEndOfBlock();

    // Refinement pass (Refinement.cpp)
    void refineBlockCodeLengths();
    bool lazyParseChunk();
    void allocateSymbolBuffers();
    void freeSymbolBuffers();

    // Optimal parse and compressed output (OptimalParse.cpp)
    void encodeImageData();
    bool gatherSymbols();

    // Statistics split (StatisticsSplit.cpp)
    void splitByStatistics(bool final);
    // Estimated bits of a block of n symbols (end-of-block included) with this
    // literal/length histogram of 288 counts, header included.
    static std::int64_t entropyCost(const std::uint32_t* histogram, std::uint64_t n);
    static std::int64_t mergedEntropyCost(const std::uint32_t* first, const std::uint32_t* second, std::uint64_t n);

    // Replacement analysis (ReplacementAnalysis.cpp)
    void decideReplacements();

    // Options, kept across writes.
    std::int32_t compressionLevel = 2;
    std::uint32_t filterMask = 0xFFFFFFFF;
    bool costRefinement = false;
    bool replacementAnalysis = true;
    bool statisticsSplit = false;

    // The coders live as long as the encoder.
    PngHuffmanEncoder distanceCoder;
    PngHuffmanEncoder literalCoder;
    PngHuffmanEncoder codeLengthCoder;

    // Per-write state: the image and stream borrowed for the write.
    const BitmapImage* image = nullptr;
    std::ostream* outputStream = nullptr;

    // Geometry and the filtered image.
    std::uint32_t searchLimit = 0;
    std::uint32_t rowBytes = 0;
    std::uint8_t pixelBytes = 0;
    std::uint32_t imageWidth = 0;
    std::uint32_t imageHeight = 0;
    std::uint32_t dataSize = 0;
    std::uint32_t position = 0;
    std::array<std::vector<std::uint8_t>, 5> filterRows;
    std::uint32_t currentFilter = 0;
    std::vector<std::uint8_t> filteredData;

    // The chunk under construction.
    std::vector<std::uint8_t> chunkData;
    std::array<std::uint8_t, 4> chunkType{};
    std::uint32_t chunkLength = 0;
    std::uint32_t bitPosition = 0;
    std::uint32_t adlerSum = 1;

    // The block plan: per block its end, its type and 286 + 30 estimated code lengths.
    std::vector<std::uint32_t> blockEnds;
    std::vector<std::uint8_t> blockTypes;
    std::vector<std::uint8_t> blockLiteralLengths;
    std::vector<std::uint8_t> blockDistanceLengths;
    std::uint32_t currentBlock = 0;

    // Per-row results of the filter evaluation, used by the planner.
    std::vector<std::uint8_t> rowFilterChoices;
    std::vector<std::uint32_t> rowSizes;
    std::vector<std::uint32_t> rowHistograms;
    // The table of the quick LZ estimate, kept between rows.
    std::vector<std::uint32_t> quickHashHeads;

    // The match finder: nodes reused by position modulo the window, chains
    // never unlinked; a live count per chain bounds every walk instead.
    struct ChainNode {
        std::uint32_t position;
        std::uint32_t link;
    };
    std::uint32_t windowSize = 0;
    std::vector<ChainNode> chainNodes;
    std::vector<std::uint32_t> hashHeads;
    std::vector<std::uint32_t> chainCounts;

    // The symbol buffer of one chunk: a slot per literal, two per match.
    std::uint32_t symbolCapacity = 65536;
    std::vector<std::uint16_t> symbols;
    std::uint32_t symbolCount = 0;
    std::vector<std::uint8_t> matchKept;
    std::vector<std::uint32_t> shortMatches;
    std::uint32_t shortMatchCount = 0;
    std::vector<std::uint32_t> matchSources;

    // The optimal parse: cheapest cost to each byte and the step that reaches it.
    std::vector<std::uint32_t> pathCost;
    std::vector<std::uint16_t> pathStep;
    std::vector<std::uint16_t> pathDistance;
    std::uint32_t pathCursor = 0;
    std::array<std::uint8_t, 259> lengthCosts{};
    std::array<std::uint8_t, 30> distanceCosts{};
};
