// RLE8 and RLE4 pixel data. Codes come in byte pairs (count, value): a count
// above zero is an encoded run of count pixels; a count of zero is an escape
// chosen by value: 0 end of line, 1 end of bitmap, 2 delta (two more bytes: dx,
// dy), 3 to 255 an absolute run of that many literal pixels padded to an even
// number of bytes.
//
// Rows are counted from the top of the picture and the data starts at the
// bottom, at row height - 1, using the header's signed height: run-length
// bitmaps are stored bottom-up only, so with a top-down (negative) height no
// row lies inside the image and every run is refused. Deltas and ends of line
// move the position without any check; each run checks it before storing, so
// nothing is written outside the raster. Row and column are 32-bit registers
// that wrap, the row read as signed.
#include "bmp/BmpDecoder.h"

#include "image/GraphicsExceptions.h"

#include <array>
#include <cstdint>

namespace {

// Escape values after a zero count.
constexpr std::uint8_t escapeEndOfLine = 0;
constexpr std::uint8_t escapeEndOfBitmap = 1;
constexpr std::uint8_t escapeDelta = 2;

// Every code is read whole; data that stops inside one never reaches its end
// of bitmap.
void readCodeBytes(ByteInput& input, std::uint8_t* bytes, std::size_t count) {
    if (input.read(bytes, count) != count) throw EBmpCorruptFile("Corrupt Windows Bitmap stream");
}

// A 4-bit pixel at an even column starts a fresh byte (its low half is
// cleared); at an odd column it is ORed into the byte.
void storeNibble(std::uint8_t* row, std::uint32_t column, std::uint8_t pixel) {
    std::uint8_t& byte = row[column / 2];
    if (column % 2 == 0) {
        byte = static_cast<std::uint8_t>(pixel << 4);
    } else {
        byte = static_cast<std::uint8_t>(byte | pixel);
    }
}

}  // namespace

void BmpDecoder::readRunLengthData(ByteInput& input, BitmapImage& image, std::int32_t height) {
    const bool fourBit = image.bitCount == 4;
    const std::uint64_t width = image.width;
    const std::uint32_t heightBits = static_cast<std::uint32_t>(height);
    std::uint32_t row = heightBits - 1;
    std::uint32_t column = 0;

    // Row inside the image and the run inside the row: checked before any store.
    auto checkRun = [&](std::uint32_t length) {
        const std::int64_t signedRow = static_cast<std::int32_t>(row);
        if (signedRow < 0 || signedRow >= height || column + static_cast<std::uint64_t>(length) > width) {
            throw EBmpCorruptFile("Corrupt Windows Bitmap stream");
        }
        return image.rowData(row);
    };

    bool done = false;
    while (!done) {
        // An image without rows has nothing to measure progress by; it stays at 0
        // until the end of bitmap.
        reportProgress(height == 0 ? 0 : (heightBits - 1 - row) * 100u / heightBits);
        std::array<std::uint8_t, 2> code{};
        readCodeBytes(input, code.data(), code.size());
        const std::uint8_t count = code[0];
        const std::uint8_t value = code[1];

        if (count > 0) {
            // Encoded run; RLE4 alternates the high and the low half of value.
            std::uint8_t* data = checkRun(count);
            for (std::uint32_t i = 0; i < count; ++i) {
                if (fourBit) {
                    storeNibble(data, column + i, i % 2 == 0 ? value >> 4 : value & 0x0F);
                } else {
                    data[column + i] = value;
                }
            }
            column += count;
            continue;
        }

        switch (value) {
        case escapeEndOfLine:
            row -= 1;
            column = 0;
            break;
        case escapeEndOfBitmap:
            done = true;
            break;
        case escapeDelta: {
            std::array<std::uint8_t, 2> delta{};
            readCodeBytes(input, delta.data(), delta.size());
            column += delta[0];
            row -= delta[1];
            break;
        }
        default: {
            // Absolute run: value literal pixels, one per byte or two per byte
            // (high half first), then padding to an even number of bytes.
            std::uint8_t* data = checkRun(value);
            const std::uint32_t dataBytes = fourBit ? (value + 1u) / 2 : value;
            std::array<std::uint8_t, 256> literals{};
            readCodeBytes(input, literals.data(), dataBytes + dataBytes % 2);
            for (std::uint32_t i = 0; i < value; ++i) {
                if (fourBit) {
                    const std::uint8_t byte = literals[i / 2];
                    storeNibble(data, column + i, i % 2 == 0 ? byte >> 4 : byte & 0x0F);
                } else {
                    data[column + i] = literals[i];
                }
            }
            column += value;
            break;
        }
        }
    }
    reportProgress(100);
}
