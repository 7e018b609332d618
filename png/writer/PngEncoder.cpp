#include "png/writer/PngEncoder.h"

#include "deflate/Log2.h"
#include "image/GraphicsExceptions.h"
#include "png/common/Checksums.h"

PngEncoder::PngEncoder() { buildCrc32Table(); }

PngEncoder::~PngEncoder() { releaseBuffers(); }

void PngEncoder::setCompressionLevel(std::int32_t level) {
    if (level < 0 || level > 3) throw EPngError("Invalid Compression Level");
    compressionLevel = level;
}

void PngEncoder::setUseFilters(bool use) { filterMask = use ? 0xFFFFFFFF : 1; }

void PngEncoder::writeImage(std::ostream& output, const BitmapImage& source) {
    // Buffers go on every exit, normal or thrown; the exception itself passes unchanged.
    struct ReleaseOnExit {
        PngEncoder& encoder;
        ~ReleaseOnExit() { encoder.releaseBuffers(); }
    } guard{*this};
    image = &source;
    outputStream = &output;
    encodeImage();
}

void PngEncoder::releaseBuffers() {
    image = nullptr;
    outputStream = nullptr;
    for (auto& row : filterRows) row = std::vector<std::uint8_t>();
    filteredData = std::vector<std::uint8_t>();
    chunkData = std::vector<std::uint8_t>();
    plan = BlockPlan();
    rowFilterChoices = std::vector<std::uint8_t>();
    rowSizes = std::vector<std::uint32_t>();
    rowHistograms = std::vector<std::uint32_t>();
    quickHashHeads = std::vector<std::uint32_t>();
    compressor.releaseWorkspaces();
}

void PngEncoder::reportProgress(std::uint64_t percent) {
    if (progressFunction == nullptr) return;
    // Stopping here is safe: writeImage releases every buffer on the way out.
    if (callProgressFunction(1, 1, static_cast<std::uint32_t>(percent > 100 ? 100 : percent))) {
        throw EGraphicsAbort("Abort");
    }
}

double PngEncoder::log2Of(double x) { return ::log2Of(x); }
