// Encodes an image made from the fuzz input with our PNG writer, decodes the
// file with our PNG reader, and requires the same pixels back. The first two
// bytes give the width and height (1 to 64), the last byte the encoder's
// options, and the bytes between are the pixels, repeated as needed; small,
// repetitive images reach the match finder's and the parses' corner cases.
// Any exception, a pixel that differs, a crash or a sanitizer report is a bug.
#include "fuzz/EncoderOptionsFromByte.h"
#include "png/reader/PngDecoder.h"
#include "png/writer/PngEncoder.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Sides stay small so that each input runs quickly.
constexpr std::uint32_t largestSide = 64;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint32_t width = 1 + data[0] % largestSide;
    const std::uint32_t height = 1 + data[1] % largestSide;
    const std::uint8_t options = data[size - 1];
    const std::uint8_t* pixels = data + 2;
    const std::size_t pixelBytes = size - 3;

    BitmapImage image;
    image.setSize(0, 24, width, height);
    std::size_t next = 0;
    for (std::uint32_t row = 0; row < height; ++row) {
        std::uint8_t* out = image.rowData(row);
        for (std::uint32_t i = 0; i < 3 * width; ++i) {
            out[i] = pixels[next];
            next = (next + 1) % pixelBytes;
        }
    }

    PngEncoder encoder;
    applyFuzzOptions(encoder, options);
    MemoryOutput file;
    encoder.writeImage(file, image);

    PngDecoder decoder;
    BitmapImage decoded;
    MemoryInput written(file.bytes);
    decoder.readImage(written, decoded);
    if (decoded.bitCount != 24 || decoded.width != width || decoded.height != height) std::abort();
    for (std::uint32_t row = 0; row < height; ++row) {
        if (std::memcmp(decoded.rowData(row), image.rowData(row), 3 * width) != 0) std::abort();
    }
    return 0;
}
