/*
 * Hands the encoder's options, compressor and callbacks to a write. Plain rasters become rows and
 * go through writeRows; exact images go to the candidate search instead. Both paths share one
 * compressor.
 */
#include "png/writer/PngEncoder.h"

#include "deflate/Log2.h"
#include "image/GraphicsExceptions.h"
#include "png/common/Checksums.h"

#include <utility>

PngEncoder::PngEncoder() { buildCrc32Table(); }

PngEncoder::~PngEncoder() { releaseBuffers(); }

void PngEncoder::setCompressionLevel(std::int32_t level) {
    // Throws before the assignment, so a refused level leaves the earlier one in force.
    if (level < 0 || level > 3) throw EPngError("Invalid Compression Level");
    compressionLevel = level;
}

void PngEncoder::setUseFilters(bool use) { filterMask = use ? 0xFFFFFFFF : 1; }

void PngEncoder::writeImage(ByteOutput& output, const BitmapImage& image) { writeRows(output, rgbRowsOf(image)); }

void PngEncoder::writeRows(ByteOutput& output, OutputRows rows) {
    const StopRequest stop(stopCheck);
    // Moving the rows keeps their reserved room, which a copy need not have.
    writePng(
        output, std::move(rows), *this, compressor, [this](std::uint64_t percent) { reportProgress(percent); }, stop);
}

ExactWriteResult PngEncoder::writeExactImage(ByteOutput& output, const ExactImage& image) {
    const StopRequest stop(stopCheck);
    return writeExactPng(
        output, image, *this, compressor, [this](std::uint64_t percent) { reportProgress(percent); }, stop);
}

void PngEncoder::releaseBuffers() { compressor.releaseWorkspaces(); }

// Clamps before narrowing to 32 bits, so 250 is reported as 100. The exception ends the write from
// inside.
void PngEncoder::reportProgress(std::uint64_t percent) {
    if (progressFunction == nullptr) return;
    // Stopping here is safe: the write's state goes with its scope.
    if (callProgressFunction(1, 1, static_cast<std::uint32_t>(percent > 100 ? 100 : percent))) {
        throw EGraphicsAbort("Abort");
    }
}

// Without the leading :: this would call itself endlessly.
double PngEncoder::log2Of(double x) { return ::log2Of(x); }
