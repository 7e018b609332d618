// Writes one BitmapImage as a PNG file: 8-bit RGB, not interlaced, its image
// data compressed by our own deflate. The encoder keeps the user's options and
// the compressor (with its three Huffman coders) between writes. It owns what
// is PNG about a write: the filtered image and the row filters, the strategy
// half of block planning, the zlib container around the compressor's raw
// deflate stream, IDAT chunks and their CRCs. The per-write fields below are
// valid only inside writeImage, which releases them on every exit.
#pragma once

#include "deflate/BitWriter.h"
#include "deflate/BlockPlan.h"
#include "deflate/ByteSink.h"
#include "deflate/DeflateCompressor.h"
#include "deflate/MatchFinder.h"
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
    // Zero bytes after the filtered image, as the compressor needs them.
    static constexpr std::uint32_t filteredDataSpare = MatchFinder::dataSpare;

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
    // The zlib stream in IDAT chunks: header, the compressor's deflate data, Adler-32.
    void writeImageData();

    // Chunk and zlib stream output (ChunkWriter.cpp)
    void writeSignature();
    void writeHeaderChunk(std::uint8_t bitDepth, std::uint8_t colorType);
    void writeEndChunk();
    void beginChunk(const char type[4]);
    void appendChunkData(const std::uint8_t* bytes, std::uint32_t count);
    void endChunk();
    // Zlib data, cut into IDAT chunks of exactly idatChunkSize bytes; a full
    // chunk goes out only once more data follows, so the last is never empty.
    void writeIdatBytes(const std::uint8_t* bytes, std::size_t count);
    void writeZlibHeader(BitWriter& writer) const;
    void finishZlibStream(BitWriter& writer, std::uint32_t adlerSum);
    // The compressor's sink: its bytes become IDAT data.
    class IdatSink : public ByteSink {
    public:
        explicit IdatSink(PngEncoder& encoder) : encoder(encoder) {}
        void writeBytes(const std::uint8_t* bytes, std::size_t count) override { encoder.writeIdatBytes(bytes, count); }

    private:
        PngEncoder& encoder;
    };

    // Row filters and filter choice (RowFilters.cpp)
    void filterRow(std::uint32_t row, std::uint32_t type);
    void filterRowInto(std::uint32_t row, std::uint32_t type, std::uint8_t* output) const;
    void evaluateRowFilters(std::uint32_t row);
    void buildStrategyData(std::uint32_t strategy);
    void placeFilteredRow(std::uint32_t row, std::uint32_t type, const std::uint8_t* filtered);

    // Block planning: rows, filter strategies, blocks (BlockPlanning.cpp)
    std::uint32_t planBlocks();
    // The same with the five strategy trials in the given order; any order gives the same plan.
    std::uint32_t planBlocks(const std::array<std::uint32_t, 5>& trialOrder);

    // Options, kept across writes.
    std::int32_t compressionLevel = 2;
    std::uint32_t filterMask = 0xFFFFFFFF;
    bool costRefinement = false;
    bool replacementAnalysis = true;
    bool statisticsSplit = false;
    // Threads a write may use; every count gives the same bytes.
    std::uint32_t threadCount = 1;

    // The compressor and its coders live as long as the encoder.
    DeflateCompressor compressor;

    // Per-write state: the image and stream borrowed for the write.
    const BitmapImage* image = nullptr;
    std::ostream* outputStream = nullptr;

    // Geometry and the filtered image.
    std::uint32_t rowBytes = 0;
    std::uint8_t pixelBytes = 0;
    std::uint32_t imageWidth = 0;
    std::uint32_t imageHeight = 0;
    std::uint32_t dataSize = 0;
    std::array<std::vector<std::uint8_t>, 5> filterRows;
    std::uint32_t currentFilter = 0;
    std::vector<std::uint8_t> filteredData;

    // The chunk under construction.
    std::vector<std::uint8_t> chunkData;
    std::array<std::uint8_t, 4> chunkType{};
    std::uint32_t chunkLength = 0;

    // The block plan: per block its end, its type and 286 + 30 estimated code lengths.
    BlockPlan plan;

    // Per-row results of the filter evaluation, used by the planner.
    std::vector<std::uint8_t> rowFilterChoices;
    std::vector<std::uint32_t> rowSizes;
    std::vector<std::uint32_t> rowHistograms;
    // The table of the quick LZ estimate, kept between rows.
    std::vector<std::uint32_t> quickHashHeads;
};
