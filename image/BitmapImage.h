// The raster that every reader fills and the PNG writer reads. Its memory
// layout is the Windows bitmap's own: rows padded to four bytes, the bottom row
// stored first, colours in blue-green-red order. That lets bitmap rows be
// copied in byte for byte, and lets every other module address a row with
// rowData() instead of going through getRgb() for each pixel.
#pragma once

#include <cstdint>
#include <vector>

class BitmapImage {
public:
    BitmapImage();
    virtual ~BitmapImage() = default;
    // Copies follow the assignment rules: an image without pixels copies its
    // sizes only.
    BitmapImage(const BitmapImage& other);
    BitmapImage& operator=(const BitmapImage& other);

    // Sizing. Bit counts 1, 2, 4 and 8 get a zeroed colour map of colorCount
    // entries; 24 gets none. Pixels start at zero.
    void setSize(std::uint32_t colorCount, std::uint32_t bitCount, std::uint32_t width,
                 std::uint32_t height);
    // Forgets the buffers and zeroes the sizes; rowStride keeps its value.
    void clear();

    // Access
    std::uint8_t* colorMapEntry(std::uint32_t index);
    const std::uint8_t* colorMapEntry(std::uint32_t index) const;
    // Row 0 is the top of the picture; no bound check, callers keep row < height.
    std::uint8_t* rowData(std::uint32_t row) {
        return pixels.data() + static_cast<std::size_t>(height - 1 - row) * static_cast<std::size_t>(rowStride);
    }
    const std::uint8_t* rowData(std::uint32_t row) const {
        return pixels.data() + static_cast<std::size_t>(height - 1 - row) * static_cast<std::size_t>(rowStride);
    }
    void getRgb(std::uint32_t row, std::uint32_t column, std::uint8_t& red, std::uint8_t& green,
                std::uint8_t& blue) const;

    // Bytes per stored row for a bit count and width, padded to four bytes.
    static std::int32_t computeRowStride(std::uint32_t bitCount, std::uint32_t width);

    std::uint32_t bitCount = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::int32_t rowStride = 0;
    std::vector<std::uint8_t> pixels;
    std::uint32_t colorCount = 0;
    std::vector<std::uint8_t> colorMap;

private:
    void allocatePixels();
};
