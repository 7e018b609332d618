#include "png/writer/PngEncoder.h"

#include "deflate/Log2.h"
#include "image/GraphicsExceptions.h"
#include "png/common/Checksums.h"
#include "png/writer/PngWrite.h"

PngEncoder::PngEncoder() { buildCrc32Table(); }

PngEncoder::~PngEncoder() { releaseBuffers(); }

void PngEncoder::setCompressionLevel(std::int32_t level) {
    if (level < 0 || level > 3) throw EPngError("Invalid Compression Level");
    compressionLevel = level;
}

void PngEncoder::setUseFilters(bool use) { filterMask = use ? 0xFFFFFFFF : 1; }

void PngEncoder::writeImage(std::ostream& output, const BitmapImage& source) {
    // The compressor's workspaces go on every exit, normal or thrown; the
    // write's own state goes with its scope. The exception passes unchanged.
    struct ReleaseOnExit {
        PngEncoder& encoder;
        ~ReleaseOnExit() { encoder.releaseBuffers(); }
    } guard{*this};
    PngWrite write(*this, output, source);
    write.encodeImage();
}

void PngEncoder::releaseBuffers() { compressor.releaseWorkspaces(); }

void PngEncoder::reportProgress(std::uint64_t percent) {
    if (progressFunction == nullptr) return;
    // Stopping here is safe: the write's state goes with its scope.
    if (callProgressFunction(1, 1, static_cast<std::uint32_t>(percent > 100 ? 100 : percent))) {
        throw EGraphicsAbort("Abort");
    }
}

double PngEncoder::log2Of(double x) { return ::log2Of(x); }
