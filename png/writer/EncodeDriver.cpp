#include "png/writer/EncodeDriver.h"

#include "image/GraphicsExceptions.h"
#include "png/common/Checksums.h"
#include "png/writer/BlockPlanning.h"
#include "png/writer/ChunkWriter.h"
#include "png/writer/FilteredImage.h"
#include "png/writer/RowEvaluation.h"

#include <utility>

namespace {

// searchLimit by compression level: one candidate, 64, 128, or no limit.
constexpr std::uint32_t searchLimits[4] = {1, 64, 128, CompressOptions::noSearchLimit};
// An IDAT chunk around the shortest zlib stream: length, type and CRC; two
// header bytes, a deflate stream of at least one byte, the Adler-32.
constexpr std::uint64_t leastImageDataChunk = 12 + 2 + 1 + 4;

}  // namespace

void writePng(ByteOutput& output, OutputRows rows, const PngWriteOptions& options,
              DeflateCompressor& compressor, const ProgressReport& progress, const StopRequest& stop,
              const std::vector<KeptChunk>& carried, KeptGrouping* kept) {
    const std::int32_t level = options.compressionLevel;
    if (level < 0 || level > 3) throw EPngError("Invalid Compression Level");
    CompressOptions compression;
    compression.searchLimit = searchLimits[level];
    compression.costRefinement = options.costRefinement;
    compression.replacementAnalysis = options.replacementAnalysis;
    compression.statisticsSplit = options.statisticsSplit;
    compression.threadCount = options.threadCount;
    compression.fixedCodeWhenShorter = options.fixedCodeWhenShorter;
    const auto dataSize = static_cast<std::uint32_t>(rows.filteredSize());
    // The rows become the filtered image; what the chunks state of them is kept.
    const PixelFormat format = rows.format;
    const std::uint32_t width = rows.width;
    const std::uint32_t height = rows.height;

    // Row evaluation and block planning when filters may be chosen; else one
    // block of unfiltered rows.
    std::vector<std::uint8_t> filtered;
    BlockPlan plan;
    if (options.filterMask > 1) {
        PlanningOptions planning;
        planning.searchLimit = compression.searchLimit;
        planning.replacementAnalysis = options.replacementAnalysis;
        planning.threadCount = options.threadCount;
        PlannedBlocks planned;
        if (kept != nullptr && kept->held && kept->filterMask == options.filterMask) {
            planned = planBlocks(rows, std::move(kept->grouping), planning, stop);
            *kept = KeptGrouping();
        } else {
            RowGrouping* grouping = nullptr;
            if (kept != nullptr) {
                kept->held = true;
                kept->filterMask = options.filterMask;
                grouping = &kept->grouping;
            }
            planned = planBlocks(rows, evaluateRows(rows, options.filterMask, options.threadCount, stop), planning,
                                 stop, strategyOrder, grouping);
        }
        filtered = filterImage(std::move(rows), planned.rowFilters);
        plan = std::move(planned.plan);
    } else {
        filtered = filterImage(std::move(rows), std::vector<std::uint8_t>(height, 0));
        plan = singleBlockPlan(filtered.data(), dataSize);
    }
    stop.check();

    ChunkWriter chunks(output);
    ChunkWriter::IdatSink sink(chunks, [&] {
        chunks.writeSignature();
        chunks.writeFormatChunks(format, width, height, carried);
        chunks.beginChunk("IDAT");
        chunks.writeZlibHeader(level);
    });
    compressor.compress(filtered.data(), dataSize, std::move(plan), compression, sink, progress, stop);
    // Adler-32 over the uncompressed data, which the filtered image is whole.
    chunks.finishZlibStream(adler32Update(1, filtered.data(), dataSize));
    chunks.endChunk();
    chunks.writeTrailingChunks(carried);
    chunks.writeEndChunk();
}

std::uint64_t leastPngSize(const PixelFormat& format, std::uint32_t width, std::uint32_t height,
                           const std::vector<KeptChunk>& carried) {
    CountingOutput counter;
    ChunkWriter chunks(counter);
    chunks.writeSignature();
    chunks.writeFormatChunks(format, width, height, carried);
    chunks.writeTrailingChunks(carried);
    chunks.writeEndChunk();
    return counter.count + leastImageDataChunk;
}
