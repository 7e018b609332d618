#include "png/writer/PngEncoder.h"

#include "deflate/NaturalLog.h"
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
    blockEnds = std::vector<std::uint32_t>();
    blockTypes = std::vector<std::uint8_t>();
    blockLiteralLengths = std::vector<std::uint8_t>();
    blockDistanceLengths = std::vector<std::uint8_t>();
    rowFilterChoices = std::vector<std::uint8_t>();
    rowSizes = std::vector<std::uint32_t>();
    rowHistograms = std::vector<std::uint32_t>();
    quickHashHeads = std::vector<std::uint32_t>();
    chainNodes = std::vector<ChainNode>();
    hashHeads = std::vector<std::uint32_t>();
    chainCounts = std::vector<std::uint32_t>();
    freeSymbolBuffers();
    pathCost = std::vector<std::uint32_t>();
    pathStep = std::vector<std::uint16_t>();
    pathDistance = std::vector<std::uint16_t>();
}

void PngEncoder::reportProgress(std::uint64_t percent) {
    if (progressFunction == nullptr) return;
    // Stopping here is safe: writeImage releases every buffer on the way out.
    if (callProgressFunction(1, 1, static_cast<std::uint32_t>(percent > 100 ? 100 : percent))) {
        throw EGraphicsAbort("Abort");
    }
}

double PngEncoder::log2Of(double x) {
    // A ten-decimal reciprocal of ln 2; its last digit decides truncated estimates.
    return naturalLog(x) * 1.4426950409;
}
