/*
 * Manages the storage of a raster and turns a row and column into a colour. setSize() and
 * assignment both start from clear(), then fill in the sizes, the stride and the buffers that
 * rowData() and getRgb() need to find a pixel. Indexed pixels take a second step through the
 * colour map, while 24-bit pixels hold their colour directly.
 */
#include "image/BitmapImage.h"

#include "image/GraphicsExceptions.h"

#include <limits>
#include <new>

namespace {

bool isIndexedBitCount(std::uint32_t bitCount) {
    return bitCount == 1 || bitCount == 2 || bitCount == 4 || bitCount == 8;
}

}  // namespace

BitmapImage::BitmapImage() { clear(); }

BitmapImage::BitmapImage(const BitmapImage& other) { *this = other; }

std::int32_t BitmapImage::computeRowStride(std::uint32_t bitCount, std::uint32_t width) {
    // Computed wide: a width near 2^32 must not wrap into a small, valid-looking stride.
    const std::uint64_t rowBytes = (static_cast<std::uint64_t>(bitCount) * width + 7) / 8;
    // Adding 3 and clearing the two low bits rounds up to a multiple of four: 5 pixels of 24 bits
    // take 15 bytes, and 18 with those bits cleared gives 16.
    const std::uint64_t stride = (rowBytes + 3) & ~std::uint64_t{3};
    if (stride > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) {
        throw std::bad_alloc();
    }
    return static_cast<std::int32_t>(stride);
}

void BitmapImage::clear() {
    bitCount = 0;
    width = 0;
    height = 0;
    colorCount = 0;
    colorMap = std::vector<std::uint8_t>();
    pixels = std::vector<std::uint8_t>();
}

void BitmapImage::allocatePixels() {
    // computeRowStride() keeps the stride within 31 bits, so its product with a 32-bit height fits
    // in 64; the check below matters where size_t is narrower.
    const std::uint64_t size = static_cast<std::uint64_t>(rowStride) * height;
    if (size > std::numeric_limits<std::size_t>::max()) throw std::bad_alloc();
    pixels.assign(static_cast<std::size_t>(size), 0);
}

void BitmapImage::setSize(std::uint32_t newColorCount, std::uint32_t newBitCount,
                          std::uint32_t newWidth, std::uint32_t newHeight) {
    clear();
    if (!isIndexedBitCount(newBitCount) && newBitCount != 24) {
        throw EInvalidBitCount("Invalid bit count");
    }
    // Computed before any field is set, so a width that is refused leaves the image empty, not
    // half sized.
    const std::int32_t newStride = computeRowStride(newBitCount, newWidth);
    bitCount = newBitCount;
    width = newWidth;
    height = newHeight;
    colorCount = newColorCount;
    rowStride = newStride;
    if (isIndexedBitCount(newBitCount)) {
        colorMap.assign(3 * static_cast<std::size_t>(newColorCount), 0);
    }
    allocatePixels();
}

BitmapImage& BitmapImage::operator=(const BitmapImage& other) {
    if (this == &other) return *this;
    clear();
    bitCount = other.bitCount;
    width = other.width;
    height = other.height;
    colorCount = other.colorCount;
    // Without pixels, or without colours in an indexed image, the copy ends here: both buffers
    // stay empty and rowStride is not taken over.
    if (width == 0 || height == 0 || bitCount == 0 || (bitCount != 24 && colorCount == 0)) {
        return *this;
    }
    if (isIndexedBitCount(bitCount)) {
        colorMap = other.colorMap;
    } else if (bitCount != 24) {
        throw EInvalidBitCount("Invalid bit count");
    }
    rowStride = computeRowStride(bitCount, width);
    pixels = other.pixels;
    return *this;
}

std::uint8_t* BitmapImage::colorMapEntry(std::uint32_t index) {
    if (index >= colorCount) throw ESubscriptOutOfRange("Subscript out of range");
    return colorMap.data() + 3 * static_cast<std::size_t>(index);
}

const std::uint8_t* BitmapImage::colorMapEntry(std::uint32_t index) const {
    if (index >= colorCount) throw ESubscriptOutOfRange("Subscript out of range");
    return colorMap.data() + 3 * static_cast<std::size_t>(index);
}

void BitmapImage::getRgb(std::uint32_t row, std::uint32_t column, std::uint8_t& red,
                         std::uint8_t& green, std::uint8_t& blue) const {
    if (row >= height || column >= width) throw ESubscriptOutOfRange("Subscript out of range");
    const std::uint8_t* data = rowData(row);
    std::uint32_t index;
    switch (bitCount) {
    // The leftmost pixel sits in the highest bits of its byte, so the shift falls as the column
    // grows: at 2 bits, column 5 is in byte 1, shifted right by 6 - 2 = 4.
    case 1: index = (data[column / 8] >> (7 - column % 8)) & 1; break;
    case 2: index = (data[column / 4] >> (6 - 2 * (column % 4))) & 3; break;
    case 4: index = (column % 2 == 0) ? (data[column / 2] >> 4) : (data[column / 2] & 0x0F); break;
    case 8: index = data[column]; break;
    case 24: {
        const std::uint8_t* pixel = data + 3 * static_cast<std::size_t>(column);
        red = pixel[2];
        green = pixel[1];
        blue = pixel[0];
        return;
    }
    default: throw EInvalidBitCount("Invalid bit count");
    }
    // An index without a colour map entry is refused like any other bad subscript.
    const std::uint8_t* entry = colorMapEntry(index);
    red = entry[2];
    green = entry[1];
    blue = entry[0];
}
