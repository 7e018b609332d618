// An image as its PNG file holds it, with nothing converted away: every
// sample at full precision, the palette in the file's own order with each
// pixel's index, and the ancillary chunks that a writer may carry over.
// BitmapImage is the raster every coder exchanges; it keeps 8 bits a sample
// and blends alpha away, so a writer that must reproduce the file's own
// picture reads into this instead. Samples are kept at one 16-bit scale,
// whatever the file's depth, so that one comparison tells whether two files
// hold the same picture.
#pragma once

#include "image/GraphicsExceptions.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

// One colour at full precision: every sample at 16-bit scale.
struct ExactColor {
    std::uint16_t red = 0;
    std::uint16_t green = 0;
    std::uint16_t blue = 0;
    std::uint16_t alpha = 0;
    bool operator==(const ExactColor& other) const {
        return red == other.red && green == other.green && blue == other.blue && alpha == other.alpha;
    }
    bool operator!=(const ExactColor& other) const { return !(*this == other); }
};

// Where an ancillary chunk stood in its file: the PNG standard places chunks
// relative to PLTE and IDAT. In a file without PLTE, everything before IDAT
// is beforePalette.
enum class ChunkPlace : std::uint8_t { beforePalette, beforeImageData, afterImageData };

struct KeptChunk {
    std::array<std::uint8_t, 4> type{};
    // The payload, byte for byte.
    std::vector<std::uint8_t> data;
    ChunkPlace place = ChunkPlace::beforePalette;
};

class ExactImage {
public:
    // Red, green, blue and alpha.
    static constexpr std::uint32_t samplesPerPixel = 4;
    // Every sample is at this scale: a d-bit sample v is stored as
    // v * 65535 / (2^d - 1), exact for the depths PNG has (an 8-bit v is 257 v).
    static constexpr std::uint16_t opaque = 65535;

    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Four samples a pixel, rows top first, no padding. Grey samples are
    // copied to red, green and blue; opaque pixels have alpha 65535.
    std::vector<std::uint16_t> samples;
    // How the file stored the pixels: PNG colour type (0, 2, 3, 4, 6) and bit depth.
    std::uint8_t colorType = 2;
    std::uint8_t bitDepth = 8;
    // Colour type 3: the file's palette in its own order, tRNS alphas
    // applied (65535 where tRNS has no entry), at the samples' scale. Empty
    // for other colour types.
    std::vector<ExactColor> palette;
    // Colour type 3: each pixel's palette index as the file holds it (width x
    // height, rows top first), so that a writer can keep the file's own
    // palette order. Empty for other colour types.
    std::vector<std::uint8_t> paletteIndexes;
    // The ancillary chunks to consider for carrying over, in file order.
    std::vector<KeptChunk> chunks;
    // The file has an acTL chunk: it is an animation, of which the samples
    // hold only the default image.
    bool animated = false;

    // Access: the four samples of pixel (x, y). No bound check; callers keep
    // x < width and y < height.
    const std::uint16_t* pixel(std::uint32_t x, std::uint32_t y) const { return samples.data() + offset(x, y); }
    std::uint16_t* pixel(std::uint32_t x, std::uint32_t y) { return samples.data() + offset(x, y); }

    // Sizing: every sample zero. The size is checked in 64 bits, so that no
    // width and height can wrap into a small buffer.
    void setSize(std::uint32_t newWidth, std::uint32_t newHeight) {
        const std::uint64_t pixelCount = std::uint64_t{newWidth} * newHeight;
        const std::uint64_t mostPixels =
            std::numeric_limits<std::size_t>::max() / sizeof(std::uint16_t) / samplesPerPixel;
        if (pixelCount > mostPixels) throw EGraphicsException("Image too large");
        // Empty while the buffer is being allocated, should that fail.
        samples = std::vector<std::uint16_t>();
        width = 0;
        height = 0;
        samples.assign(static_cast<std::size_t>(pixelCount) * samplesPerPixel, 0);
        width = newWidth;
        height = newHeight;
    }

private:
    std::size_t offset(std::uint32_t x, std::uint32_t y) const {
        return (static_cast<std::size_t>(y) * width + x) * samplesPerPixel;
    }
};
