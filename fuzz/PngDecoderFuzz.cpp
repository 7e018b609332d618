// Fuzzes PngDecoder::readImage on whole files, with repaired chunk CRCs and
// capped image sizes. An odd-sized input also runs the chunk listing.
#include "fuzz/PngFuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> file(data, data + size);
    pngfuzz::repairChunks(file);
    pngfuzz::decode(file, size % 2 == 1);
    return 0;
}
