// The row source of a write: the image's rows exactly as the PNG file lays
// them out, in its pixel format, top row first, without filter bytes. It is
// the first phase of a write and the only one that knows where the pixels
// came from; every later phase (row evaluation, planning, filtering) reads
// these bytes and the format, and nothing else of the image.
#pragma once

#include "image/BitmapImage.h"
#include "png/writer/PixelFormat.h"

#include <cstdint>
#include <vector>

struct OutputRows {
    PixelFormat format;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // format.rowBytes(width), checked to fit.
    std::uint32_t rowBytes = 0;
    // height rows of rowBytes bytes.
    std::vector<std::uint8_t> bytes;
    // The row evaluation's quick LZ estimate reads a row's bytes in order, so
    // the filters it proposes depend on the order of the samples within a
    // pixel. Rows of a 24-bit raster have always been judged in the raster's
    // blue-green-red order, and their output bytes rest on that: set for
    // them, the evaluation reads every pixel's bytes back to front.
    bool evaluatePixelsReversed = false;

    const std::uint8_t* row(std::uint32_t y) const { return bytes.data() + static_cast<std::size_t>(rowBytes) * y; }
    std::uint8_t* row(std::uint32_t y) { return bytes.data() + static_cast<std::size_t>(rowBytes) * y; }
    // Bytes of the filtered image: every row behind its filter-type byte.
    std::uint64_t filteredSize() const { return (static_cast<std::uint64_t>(rowBytes) + 1) * height; }
};

// Rows of width x height pixels in format, zeroed, for a caller to fill.
// Throws EPngError "Invalid Image Size" for an empty image or one whose
// filtered bytes, with the compressor's spare bytes behind them, would not
// fit the compressor's 32-bit positions.
OutputRows makeOutputRows(const PixelFormat& format, std::uint32_t width, std::uint32_t height);

// The 8-bit RGB rows of a 24-bit raster: its blue, green, red become the
// file's red, green, blue, judged in the raster's order. Any other raster is
// refused as "Invalid Image Size".
OutputRows rgbRowsOf(const BitmapImage& image);
