// One write of one image: the state that lives only while writeImage runs,
// and the steps that use it. PngEncoder::writeImage creates it as a local, so
// the borrowed image and stream, the filtered image, the row tables, the plan
// and the chunk under construction go away on every exit, normal or thrown.
// The options and the compressor stay on the encoder, which the write
// borrows too.
#pragma once

#include "deflate/BlockPlan.h"
#include "deflate/MatchFinder.h"
#include "deflate/TrialParse.h"
#include "image/BitmapImage.h"
#include "png/writer/ChunkWriter.h"

#include <array>
#include <cstdint>
#include <ostream>
#include <vector>

class PngEncoder;

// What evaluating a row needs besides the row: the row filtered by each type
// and the table of the quick LZ estimate. The driver has one; so does every
// thread that evaluates rows, which makes rows independent of each other.
struct RowFilterScratch {
    // Index = filter type; a buffer exists only for the permitted types.
    std::array<std::vector<std::uint8_t>, 5> filterRows;
    // The type that filterRow computed last.
    std::uint32_t currentFilter = 0;
    // The quick LZ table, emptied for every row and type by a new stamp
    // instead of a clear: entry = stamp << 32 | position + 1, and an entry of
    // an older stamp counts as empty.
    std::vector<std::uint64_t> quickHashHeads;
    std::uint32_t quickHashStamp = 0;
};

class PngWrite {
public:
    // Zero bytes after the filtered image, as the compressor needs them.
    static constexpr std::uint32_t filteredDataSpare = MatchFinder::dataSpare;

    PngWrite(PngEncoder& encoder, std::ostream& output, const BitmapImage& image);
    PngWrite(const PngWrite&) = delete;
    PngWrite& operator=(const PngWrite&) = delete;

    // Encode driver (EncodeDriver.cpp)
    void encodeImage();
    // Geometry and every per-write buffer; refuses an image it cannot write.
    void prepareWrite();
    void estimateSingleBlock();
    // The zlib stream in IDAT chunks: header, the compressor's deflate data, Adler-32.
    void writeImageData();

    // Row filters and filter choice (RowFilters.cpp)
    // Sizes scratch for this image's rows and permitted filters.
    void prepareRowScratch(RowFilterScratch& scratch) const;
    void filterRow(RowFilterScratch& scratch, std::uint32_t row, std::uint32_t type) const;
    void filterRowInto(std::uint32_t row, std::uint32_t type, std::uint8_t* output) const;
    // Writes row's entries of rowFilterChoices, rowSizes and rowHistograms only.
    void evaluateRowFilters(RowFilterScratch& scratch, std::uint32_t row);
    // The trial data of a strategy into trialData, which has room for the
    // filtered image; its spare bytes are left as they are.
    void buildStrategyData(std::uint32_t strategy, std::uint8_t* trialData) const;
    // The same for the rows that hold the bytes [from, to) only.
    void buildStrategyRows(std::uint32_t strategy, std::uint32_t from, std::uint32_t to,
                           std::uint8_t* trialData) const;
    void placeFilteredRow(std::uint32_t row, std::uint32_t type, const std::uint8_t* filtered,
                          std::uint8_t* target) const;

    // Block planning: rows, filter strategies, blocks (BlockPlanning.cpp)
    std::uint32_t planBlocks();
    // The same with the five strategy trials in the given order; any order gives the same plan.
    std::uint32_t planBlocks(const std::array<std::uint32_t, 5>& trialOrder);
    // Phase 1's row evaluation: every row's candidates, size and histogram,
    // runs of rows on up to threadCount threads.
    void evaluateRows();
    // Phase 2: the trial parse of each strategy, taken in trialOrder by up to
    // threadCount threads; results[s] holds strategy s's cost per group. With
    // more threads than trials divide evenly, each trial runs in parts of at
    // least trialPartBytes, so that no thread waits for the last trials.
    void runStrategyTrials(const std::vector<std::uint64_t>& groupEnds, const std::array<std::uint32_t, 5>& trialOrder,
                           std::array<std::vector<TrialResult>, 5>& results);
    // The first group of each part of one trial (the first is 0), for this many workers.
    std::vector<std::uint32_t> trialPartFirstGroups(const std::vector<std::uint64_t>& groupEnds,
                                                    std::uint32_t workers) const;

    // Borrowed for the write: the options, compressor and progress; the image; the stream.
    PngEncoder& encoder;
    const BitmapImage& image;
    ChunkWriter chunk;

    // Geometry and the filtered image.
    std::uint32_t rowBytes = 0;
    std::uint8_t pixelBytes = 0;
    std::uint32_t imageWidth = 0;
    std::uint32_t imageHeight = 0;
    std::uint32_t dataSize = 0;
    RowFilterScratch rowScratch;
    // rowBytes zeros: the row above the top row.
    std::vector<std::uint8_t> zeroRow;
    std::vector<std::uint8_t> filteredData;

    // The block plan: per block its end, its type and 286 + 30 estimated code lengths.
    BlockPlan plan;

    // Per-row results of the filter evaluation, used by the planner: two
    // candidate filters per row (first by byte entropy, second by the quick
    // LZ estimate), the row's size and the byte histogram of its first candidate.
    std::vector<std::uint8_t> rowFilterChoices;
    std::vector<std::uint32_t> rowSizes;
    std::vector<std::uint32_t> rowHistograms;
    // The least data in one part of a strategy trial: a part warms its match
    // finder over the window before it, which costs a little of a parse.
    std::uint32_t trialPartBytes = 131072;
    // The planner's answer, one filter type per row, which the driver uses.
    // Kept apart from the candidates, which stay what the evaluation found.
    std::vector<std::uint8_t> rowFinalFilters;
};
