// The order of work for one PNG file. Nothing reaches the stream until the
// plan and the refinement pass are done, so a failure there leaves the
// stream untouched. The PNG side prepares the bytes and the plan; the
// compressor only ever sees a buffer, a plan and a bit writer.
#include "image/GraphicsExceptions.h"
#include "png/common/Checksums.h"
#include "png/writer/PngEncoder.h"
#include "png/writer/PngWrite.h"

#include <limits>

namespace {

// searchLimit by compression level: one candidate, 64, 128, or no limit.
constexpr std::uint32_t searchLimits[4] = {1, 64, 128, 0xFFFFFFFF};
// The single block of an unfiltered image is parsed as type 1 (see the lazy parse).
constexpr std::uint8_t singleBlockType = 1;
// Its literal estimates start from 3 bits; length symbols and distance codes get fixed guesses.
constexpr double singleBlockBaseBits = 3.0;
constexpr std::uint8_t singleBlockLengthEstimate = 6;
constexpr std::uint8_t singleBlockDistanceEstimate = 5;

}  // namespace

PngWrite::PngWrite(PngEncoder& encoder, std::ostream& output, const BitmapImage& image)
    : encoder(encoder), image(image), chunk(output) {}

void PngWrite::encodeImage() {
    prepareWrite();

    DeflateCompressor& compressor = encoder.compressor;
    const std::int32_t compressionLevel = encoder.compressionLevel;
    if (compressionLevel < 0 || compressionLevel > 3) throw EPngError("Invalid Compression Level");
    compressor.searchLimit = searchLimits[compressionLevel];
    compressor.replacementAnalysis = encoder.replacementAnalysis;
    compressor.statisticsSplit = encoder.statisticsSplit;
    compressor.threadCount = encoder.threadCount;

    // Block plan: planned by trial compression when filters may be chosen.
    const bool planned = encoder.filterMask > 1;
    if (planned) {
        planBlocks();
    } else {
        plan.blockEnds.assign(1, dataSize);
        plan.blockTypes.assign(1, singleBlockType);
    }

    // The filtered image, top row first, each row with its final filter. Every
    // row byte is written again here, and nothing ever writes the spare bytes,
    // so the planner's trials leave nothing behind.
    for (std::uint32_t row = 0; row < imageHeight; ++row) {
        const std::uint32_t type = planned ? rowFinalFilters[row] : 0;
        filterRow(rowScratch, row, type);
        placeFilteredRow(row, type, rowScratch.filterRows[type].data(), filteredData.data());
    }
    if (planned) {
        rowFinalFilters = std::vector<std::uint8_t>();
    } else {
        estimateSingleBlock();
    }

    const ProgressReport progress = [this](std::uint64_t percent) { encoder.reportProgress(percent); };
    if (encoder.costRefinement) compressor.refineBlockCodeLengths(filteredData.data(), dataSize, plan, progress);

    chunk.writeSignature();
    chunk.writeHeaderChunk(imageWidth, imageHeight, 8, 2);  // 8 bits per sample, truecolour
    writeImageData();
    chunk.writeEndChunk();
}

void PngWrite::writeImageData() {
    chunk.beginChunk("IDAT");
    ChunkWriter::IdatSink sink(chunk);
    BitWriter writer(sink);
    chunk.writeZlibHeader(writer, encoder.compressionLevel);
    encoder.compressor.encodeImageData(filteredData.data(), dataSize, plan, writer,
                                       [this](std::uint64_t percent) { encoder.reportProgress(percent); });
    // Adler-32 over the uncompressed data, which the filtered image is whole.
    const std::uint32_t adlerSum = adler32Update(1, filteredData.data(), dataSize);
    chunk.finishZlibStream(writer, adlerSum);
    chunk.endChunk();
}

void PngWrite::prepareWrite() {
    // Geometry. Only 24-bit images are written; positions in the filtered
    // image are 32-bit, so its size and the spare bytes must fit.
    if (image.bitCount != 24 || image.width == 0 || image.height == 0) {
        throw EPngError("Invalid Image Size");
    }
    const std::uint64_t wideRowBytes = 3 * static_cast<std::uint64_t>(image.width);
    const std::uint64_t wideDataSize = (wideRowBytes + 1) * image.height;
    if (wideDataSize + filteredDataSpare > std::numeric_limits<std::uint32_t>::max()) {
        throw EPngError("Invalid Image Size");
    }
    rowBytes = static_cast<std::uint32_t>(wideRowBytes);
    pixelBytes = 3;

    // Buffers.
    imageHeight = image.height;
    imageWidth = image.width;
    dataSize = static_cast<std::uint32_t>(wideDataSize);
    prepareRowScratch(rowScratch);
    zeroRow.assign(rowBytes, 0);
    filteredData.assign(static_cast<std::size_t>(dataSize) + filteredDataSpare, 0);
}

void PngWrite::estimateSingleBlock() {
    std::vector<std::uint8_t>& blockLiteralLengths = plan.blockLiteralLengths;
    std::vector<std::uint8_t>& blockDistanceLengths = plan.blockDistanceLengths;
    blockLiteralLengths.assign(286, 0);
    blockDistanceLengths.assign(30, 0);
    std::uint32_t counts[256] = {};
    for (std::uint32_t i = 0; i < dataSize; ++i) ++counts[filteredData[i]];
    const double total = dataSize;
    for (std::uint32_t value = 0; value < 256; ++value) {
        if (counts[value] == 0) continue;
        const double bits = singleBlockBaseBits - PngEncoder::log2Of(counts[value] / total);
        blockLiteralLengths[value] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(bits));
    }
    // End of block (256) is never priced from these tables and stays 0.
    for (std::uint32_t symbol = 257; symbol < 286; ++symbol) blockLiteralLengths[symbol] = singleBlockLengthEstimate;
    for (std::uint32_t code = 0; code < 30; ++code) blockDistanceLengths[code] = singleBlockDistanceEstimate;
}
