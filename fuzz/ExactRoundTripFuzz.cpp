// The exact mode's promise on any file: whatever PNG file our reader accepts
// at full precision, the exact writer's output read back the same way has
// every sample of it. The input is a PNG file (seeded from PngSuite) with
// its CRCs repaired and its size capped small, since every candidate format
// is compressed; the input's last byte, as the fuzzer chose it, picks the
// encoder's options. A refusal of the input is a normal outcome; a refusal
// or a difference in the output, a crash or a sanitizer report is a bug.
#include "fuzz/EncoderOptionsFromByte.h"
#include "fuzz/PngFuzzInput.h"
#include "png/writer/PngEncoder.h"

#include <cstdlib>

namespace {

// Images stay small so that each input runs quickly.
constexpr std::uint64_t largestImage = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::uint8_t options = data[size - 1];
    std::vector<std::uint8_t> file(data, data + size);
    pngfuzz::repairChunks(file, largestImage);
    ExactImage image;
    try {
        MemoryInput input(file);
        PngDecoder decoder;
        decoder.readExactImage(input, image);
    } catch (const EGraphicsException&) {
        return 0;
    }

    PngEncoder encoder;
    applyFuzzOptions(encoder, options);
    MemoryOutput written;
    encoder.writeExactImage(written, image);

    PngDecoder decoder;
    ExactImage decoded;
    MemoryInput writtenInput(written.bytes);
    decoder.readExactImage(writtenInput, decoded);
    if (decoded.width != image.width || decoded.height != image.height || decoded.samples != image.samples) {
        std::abort();
    }
    return 0;
}
