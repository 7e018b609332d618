// Fuzzes PngDecoder::readImage and readExactImage on whole files, with
// repaired chunk CRCs and capped image sizes, and the animation probe on the
// same bytes. An odd-sized input also runs the chunk listing; bit 0 of the
// input's last byte (a CRC byte in most files, which the repair rewrites
// anyway) picks the full-precision read.
#include "fuzz/PngFuzzInput.h"
#include "png/reader/AnimationProbe.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file(data, data + size);
    pngfuzz::repairChunks(file);
    MemoryInput probed(file);
    isAnimatedPng(probed);
    const bool exact = size > 0 && (data[size - 1] & 1) != 0;
    pngfuzz::decode(file, size % 2 == 1, exact);
    return 0;
}
