/*
 * Expands a decoded bitmap into 16-bit red, green, blue and alpha samples, pixel by pixel. Indexed
 * bitmaps first have their colour map turned into the palette, which then supplies each pixel's
 * colour while the index is stored beside it.
 */
#include "app/ExactConversion.h"

#include "image/GraphicsExceptions.h"

namespace {

// Pixels are packed from the high bits down. At 2 bits, column 5 is in byte 1 and is shifted right
// by 4.
std::uint32_t indexAt(const std::uint8_t* row, std::uint32_t column, std::uint32_t bitCount) {
    switch (bitCount) {
    case 1: return (row[column / 8] >> (7 - column % 8)) & 1;
    case 2: return (row[column / 4] >> (6 - 2 * (column % 4))) & 3;
    case 4: return column % 2 == 0 ? row[column / 2] >> 4 : row[column / 2] & 0x0F;
    default: return row[column];
    }
}

// Multiplying by 257 repeats the byte, so 0xAB becomes 0xABAB and 255 becomes 65535; the high byte
// gives back the original sample.
std::uint16_t at16Bits(std::uint8_t sample) { return static_cast<std::uint16_t>(257 * sample); }

}  // namespace

ExactImage exactImageOf(const BitmapImage& image) {
    ExactImage exact;
    exact.setSize(image.width, image.height);
    exact.bitDepth = 8;
    const bool indexed = image.bitCount != 24;
    if (indexed) {
        exact.colorType = 3;
        for (std::uint32_t i = 0; i < image.colorCount; ++i) {
            // Colour map entries are blue, green, red.
            const std::uint8_t* entry = image.colorMapEntry(i);
            exact.palette.push_back(
                ExactColor{at16Bits(entry[2]), at16Bits(entry[1]), at16Bits(entry[0]), ExactImage::opaque});
        }
        exact.paletteIndexes.assign(static_cast<std::size_t>(image.width) * image.height, 0);
    } else {
        exact.colorType = 2;
    }
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t* row = image.rowData(y);
        for (std::uint32_t x = 0; x < image.width; ++x) {
            std::uint16_t* pixel = exact.pixel(x, y);
            if (indexed) {
                const std::uint32_t index = indexAt(row, x, image.bitCount);
                // A 4-bit pixel can hold 12 while the map has only 10 entries, so the check must
                // precede the palette access.
                if (index >= exact.palette.size()) throw ESubscriptOutOfRange("Subscript out of range");
                const ExactColor& color = exact.palette[index];
                pixel[0] = color.red, pixel[1] = color.green, pixel[2] = color.blue;
                // The cast loses nothing, as an index comes from at most eight bits.
                exact.paletteIndexes[static_cast<std::size_t>(y) * image.width + x] = static_cast<std::uint8_t>(index);
            } else {
                const std::uint8_t* bgr = row + 3 * static_cast<std::size_t>(x);
                pixel[0] = at16Bits(bgr[2]), pixel[1] = at16Bits(bgr[1]), pixel[2] = at16Bits(bgr[0]);
            }
            pixel[3] = ExactImage::opaque;
        }
    }
    return exact;
}
