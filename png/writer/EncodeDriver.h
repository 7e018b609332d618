// The order of work for one PNG file, as phases that hand their results on
// as values: the rows (already in the file's pixel format) are evaluated,
// the blocks planned and the rows filtered; the compressor turns the
// filtered image into a deflate stream; the chunk writer frames it. Nothing
// reaches the stream until the compressor's first byte, so a failure in
// planning or in the refinement pass leaves the stream untouched.
#pragma once

#include "deflate/DeflateCompressor.h"
#include "deflate/ProgressReport.h"
#include "deflate/StopRequest.h"
#include "image/ByteOutput.h"
#include "image/ExactImage.h"
#include "png/writer/BlockPlanning.h"
#include "png/writer/OutputRows.h"

#include <cstdint>

// The user's choices for a write; every thread count gives the same bytes.
struct PngWriteOptions {
    // 0 fastest .. 3 maximal search; also stated in the zlib header.
    std::int32_t compressionLevel = 2;
    // Bit t permits filter type t; a mask of 1 (None only) skips planning.
    std::uint32_t filterMask = 0xFFFFFFFF;
    bool costRefinement = false;
    bool replacementAnalysis = true;
    bool statisticsSplit = false;
    std::uint32_t threadCount = 1;
    // Batches may take the fixed code where it is shorter (the exact mode's
    // choice: the default output writes dynamic blocks only).
    bool fixedCodeWhenShorter = false;
};

// What one write's planning took from the rows' evaluation, for the next
// write of the same rows: it depends on the rows and the permitted filters
// alone, not on the search or the threads. The exact mode writes a format
// quickly and then in full.
struct KeptGrouping {
    bool held = false;
    std::uint32_t filterMask = 0;
    RowGrouping grouping;
};

// Writes rows as a whole PNG file to output, with the carried ancillary
// chunks each in its place. Throws EPngError "Invalid Compression Level"
// before anything else for a level outside 0..3; progress hears the
// compressor's passes; a stop request ends the write with EGraphicsAbort
// within milliseconds. compressor lends its coders and memory and holds no
// workspace afterwards. The rows are taken: the filtered image is built in
// their memory. With kept, the rows are neither evaluated nor grouped when it
// holds their grouping for the same filters (which the write takes, leaving
// it empty); otherwise the write leaves their grouping in it.
void writePng(ByteOutput& output, OutputRows rows, const PngWriteOptions& options,
              DeflateCompressor& compressor, const ProgressReport& progress, const StopRequest& stop,
              const std::vector<KeptChunk>& carried = {}, KeptGrouping* kept = nullptr);

// The fewest bytes writePng can write for rows of this format and size with
// these carried chunks: every chunk but the image data whole, and one IDAT
// chunk holding the shortest zlib stream there is (header, one byte of
// deflate data, Adler-32). A write's size is never below it.
std::uint64_t leastPngSize(const PixelFormat& format, std::uint32_t width, std::uint32_t height,
                           const std::vector<KeptChunk>& carried = {});
