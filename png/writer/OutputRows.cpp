/*
 * Builds the row buffer a write starts from, either zeroed for the caller or filled from a 24-bit
 * raster. rgbRowsOf has makeOutputRows check the size and allocate, then overwrites the zeros. A
 * refused size throws before row memory is reserved.
 */
#include "png/writer/OutputRows.h"

#include "deflate/MatchFinder.h"
#include "image/GraphicsExceptions.h"

#include <limits>

OutputRows makeOutputRows(const PixelFormat& format, std::uint32_t width, std::uint32_t height) {
    // Positions in the filtered image are 32-bit, so its size and the spare
    // bytes after it must fit.
    if (width == 0 || height == 0) throw EPngError("Invalid Image Size");
    const std::uint64_t rowBytes = format.rowBytes(width);
    const std::uint64_t filteredSize = (rowBytes + 1) * height;
    if (filteredSize + MatchFinder::dataSpare > std::numeric_limits<std::uint32_t>::max()) {
        throw EPngError("Invalid Image Size");
    }
    OutputRows rows;
    rows.format = format;
    rows.width = width;
    rows.height = height;
    rows.rowBytes = static_cast<std::uint32_t>(rowBytes);
    // Room for the filtered image, which is built in this memory.
    rows.bytes.reserve(static_cast<std::size_t>(filteredSize) + MatchFinder::dataSpare);
    // Assigning within the reserved capacity does not reallocate, so filterImage can later grow
    // this buffer in place: a 2 x 2 RGB image holds 12 bytes here and 14 once filtered, plus the
    // spare.
    rows.bytes.assign(static_cast<std::size_t>(rowBytes) * height, 0);
    return rows;
}

OutputRows rgbRowsOf(const BitmapImage& image) {
    if (image.bitCount != 24) throw EPngError("Invalid Image Size");
    OutputRows rows = makeOutputRows(PixelFormat::rgb8(), image.width, image.height);
    rows.evaluatePixelsReversed = true;
    for (std::uint32_t y = 0; y < rows.height; ++y) {
        const std::uint8_t* in = image.rowData(y);
        std::uint8_t* out = rows.row(y);
        for (std::uint32_t x = 0; x < rows.width; ++x) {
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = in[3 * x];
        }
    }
    return rows;
}
