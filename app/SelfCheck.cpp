/*
 * Both file checks share one template that decodes the file into a fresh image and hands it, with
 * the expected one, to a comparison. They differ only in the decoder call and the comparison
 * passed in. A refused file and a differing image raise the same error.
 */
#include "app/SelfCheck.h"

#include "image/GraphicsExceptions.h"
#include "png/reader/PngDecoder.h"

#include <cstring>

bool samePixels(const BitmapImage& expected, const BitmapImage& actual) {
    // Equal sizes keep the row loop inside both rasters.
    if (expected.bitCount != 24 || actual.bitCount != 24 || expected.width != actual.width ||
        expected.height != actual.height) {
        return false;
    }
    // Widened before multiplying, so nothing wraps at 32 bits where size_t has 64; width 5 gives
    // 15 bytes.
    const std::size_t rowBytes = std::size_t{3} * expected.width;
    for (std::uint32_t row = 0; row < expected.height; ++row) {
        if (std::memcmp(expected.rowData(row), actual.rowData(row), rowBytes) != 0) return false;
    }
    return true;
}

namespace {

// Reads the file with read (into a fresh image) and compares it with same.
template <class Image, class Read, class Same>
void checkWritten(const Image& image, Read read, Same same) {
    Image decoded;
    try {
        PngDecoder decoder;
        read(decoder, decoded);
    } catch (const EGraphicsException&) {
        // A file our own reader refuses is as wrong as one with other pixels.
        throw EPngError("INTERNAL ERROR - output does not match the image");
    }
    if (!same(image, decoded)) throw EPngError("INTERNAL ERROR - output does not match the image");
}

}  // namespace

void checkWrittenImage(ByteInput& input, const BitmapImage& image) {
    checkWritten(
        image, [&input](PngDecoder& decoder, BitmapImage& decoded) { decoder.readImage(input, decoded); }, samePixels);
}

// The size counts too: a 2 by 3 and a 3 by 2 image can hold equal samples.
bool sameSamples(const ExactImage& expected, const ExactImage& actual) {
    return expected.width == actual.width && expected.height == actual.height && expected.samples == actual.samples;
}

void checkWrittenExactImage(ByteInput& input, const ExactImage& image) {
    checkWritten(
        image, [&input](PngDecoder& decoder, ExactImage& decoded) { decoder.readExactImage(input, decoded); },
        sameSamples);
}
