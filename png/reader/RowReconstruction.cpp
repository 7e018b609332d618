// Rebuilds the image rows from the inflated data: one filter-type byte and
// the filtered bytes per row (the PNG standard, 9), pass by pass for Adam7
// interlacing (the PNG standard, 8.2), and converts every sample into what
// the raster holds. Sixteen-bit samples keep their high byte; alpha is
// blended against the background; greyscale and palette pixels become colour
// map indexes. Only the current row and the one above it are held.
#include "png/reader/PngDecoder.h"

#include "image/GraphicsExceptions.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

struct Adam7Pass {
    std::uint32_t firstRow;
    std::uint32_t firstColumn;
    std::uint32_t rowStep;
    std::uint32_t columnStep;
};

// The seven passes of Adam7 (the PNG standard, 8.2).
constexpr Adam7Pass adam7Passes[7] = {
    {0, 0, 8, 8}, {0, 4, 8, 8}, {4, 0, 8, 4}, {0, 2, 4, 4}, {2, 0, 4, 2}, {0, 1, 2, 2}, {1, 0, 2, 1},
};

// Filtered bytes of a row of pixelCount pixels, without the filter byte.
std::uint64_t filteredRowSize(std::uint32_t colorType, std::uint32_t bitDepth, std::uint64_t pixelCount) {
    switch (colorType) {
    case 2: return 3 * bitDepth * pixelCount / 8;
    case 4: return 2 * bitDepth * pixelCount / 8;
    case 6: return 4 * bitDepth * pixelCount / 8;
    default: return (bitDepth * pixelCount + 7) / 8;
    }
}

// Bytes per complete pixel, at least 1: the left neighbour of the filters.
std::uint32_t filterDistance(std::uint32_t colorType, std::uint32_t bitDepth) {
    switch (colorType) {
    case 2: return 3 * bitDepth / 8;
    case 4: return 2 * bitDepth / 8;
    case 6: return 4 * bitDepth / 8;
    default: return bitDepth == 16 ? 2 : 1;
    }
}

std::uint8_t blend(std::uint32_t value, std::uint32_t alpha, std::uint32_t background) {
    return static_cast<std::uint8_t>((value * alpha + (255 - alpha) * background) / 255);
}

// The Paeth predictor (the PNG standard, 9.4).
inline int paethPredictor(int left, int up, int upperLeft) {
    const int estimate = left + up - upperLeft;
    const int toLeft = std::abs(estimate - left);
    const int toUp = std::abs(estimate - up);
    const int toUpperLeft = std::abs(estimate - upperLeft);
    return (toLeft <= toUp && toLeft <= toUpperLeft) ? left : (toUp <= toUpperLeft ? up : upperLeft);
}

// The filters undone byte by byte, distance bytes to the left neighbour:
// the plain form, for any distance.
void unfilterBytes(std::uint8_t filterType, std::uint8_t* current, const std::uint8_t* previous,
                   std::uint32_t byteCount, std::uint32_t distance) {
    switch (filterType) {
    case 1:
        for (std::uint32_t i = distance; i < byteCount; ++i) current[i] = static_cast<std::uint8_t>(current[i] + current[i - distance]);
        break;
    case 2: {
        std::uint32_t i = 0;
#if defined(__SSE2__)
        for (; i + 16 <= byteCount; i += 16) {
            const __m128i sum = _mm_add_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(current + i)),
                                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + i)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(current + i), sum);
        }
#endif
        for (; i < byteCount; ++i) current[i] = static_cast<std::uint8_t>(current[i] + previous[i]);
        break;
    }
    case 3:
        for (std::uint32_t i = 0; i < distance; ++i) current[i] = static_cast<std::uint8_t>(current[i] + previous[i] / 2);
        for (std::uint32_t i = distance; i < byteCount; ++i) {
            current[i] = static_cast<std::uint8_t>(current[i] + (current[i - distance] + previous[i]) / 2);
        }
        break;
    case 4:
        // With no left neighbour the predictor is always the byte above.
        for (std::uint32_t i = 0; i < distance; ++i) current[i] = static_cast<std::uint8_t>(current[i] + previous[i]);
        for (std::uint32_t i = distance; i < byteCount; ++i) {
            current[i] = static_cast<std::uint8_t>(current[i] + paethPredictor(current[i - distance], previous[i], previous[i - distance]));
        }
        break;
    default: break;
    }
}

// The same for a distance known when compiling, one whole pixel a turn: the
// left pixel (and for Paeth the upper-left one) stays in registers from one
// pixel to the next instead of being read back from the bytes just written.
// k... are the byte indexes 0 to distance - 1 of a pixel.
template <std::uint32_t... k>
void unfilterPixels(std::uint8_t filterType, std::uint8_t* current, const std::uint8_t* previous,
                    std::uint32_t byteCount, std::integer_sequence<std::uint32_t, k...>) {
    constexpr std::uint32_t distance = sizeof...(k);
    if (filterType == 0) return;
    if (filterType == 2 || byteCount % distance != 0) {
        unfilterBytes(filterType, current, previous, byteCount, distance);
        return;
    }
    // The first pixel has no left neighbour: Sub keeps it, Average adds half
    // the byte above, Paeth the byte above.
    if (filterType == 3) ((current[k] = static_cast<std::uint8_t>(current[k] + previous[k] / 2)), ...);
    if (filterType == 4) ((current[k] = static_cast<std::uint8_t>(current[k] + previous[k])), ...);
    std::uint8_t left[distance] = {current[k]...};
    std::uint8_t upperLeft[distance] = {previous[k]...};
    if (filterType == 1) {
        for (std::uint32_t i = distance; i < byteCount; i += distance) {
            ((current[i + k] = left[k] = static_cast<std::uint8_t>(current[i + k] + left[k])), ...);
        }
    } else if (filterType == 3) {
        for (std::uint32_t i = distance; i < byteCount; i += distance) {
            ((current[i + k] = left[k] = static_cast<std::uint8_t>(current[i + k] + (left[k] + previous[i + k]) / 2)), ...);
        }
    } else {
        for (std::uint32_t i = distance; i < byteCount; i += distance) {
            std::uint8_t up[distance] = {previous[i + k]...};
            ((current[i + k] = left[k] =
                  static_cast<std::uint8_t>(current[i + k] + paethPredictor(left[k], up[k], upperLeft[k]))),
             ...);
            ((upperLeft[k] = up[k]), ...);
        }
    }
}

template <std::uint32_t distance>
void unfilterPixels(std::uint8_t filterType, std::uint8_t* current, const std::uint8_t* previous,
                    std::uint32_t byteCount) {
    unfilterPixels(filterType, current, previous, byteCount, std::make_integer_sequence<std::uint32_t, distance>());
}

}  // namespace

void PngDecoder::readImageData() {
    if (imageDataSeen) throw EPngError("Image Contains Multiple Data Segments");
    imageDataSeen = true;
    if (colorType == 3 && !paletteSeen) throw EPngError("PLTE block must occur before IDAT");
    imageDataActive = true;
    inflate.beginZlibStream({chunkData.data(), chunkLength}, verbose);
    // readHeader made sure this fits.
    rowBytes = static_cast<std::uint32_t>(filteredRowSize(colorType, bitDepth, imageWidth));
    rowBuffers[0].assign(rowBytes, 0);
    rowBuffers[1].assign(rowBytes, 0);
    if (interlaceMethod == 0) {
        readRows();
    } else {
        interlacePass = 0;
        reportProgress(0);
        for (interlacePass = 0; interlacePass < 7; ++interlacePass) readPass();
        reportProgress(100);
    }
    inflate.endZlibStream();
    imageDataActive = false;
}

void PngDecoder::readRows() {
    currentRow = 0;
    std::fill(rowBuffers[0].begin(), rowBuffers[0].end(), 0);
    std::fill(rowBuffers[1].begin(), rowBuffers[1].end(), 0);
    reportProgress(0);
    for (std::uint32_t row = 0; row < imageHeight; ++row) {
        const std::uint8_t filterType = inflate.nextDecodedByte();
        inflate.nextDecodedBytes(rowBuffers[currentRow].data(), rowBytes);
        unfilterRow(filterType, rowBytes);
        copyRow(row);
        currentRow = 1 - currentRow;
        reportProgress(static_cast<std::uint32_t>(std::uint64_t{row} * 100 / imageHeight));
    }
    reportProgress(100);
}

void PngDecoder::readPass() {
    const Adam7Pass& pass = adam7Passes[interlacePass];
    // A pass that holds no pixel has no rows in the data either, not even filter bytes.
    if (pass.firstRow >= imageHeight || pass.firstColumn >= imageWidth) return;
    currentRow = 0;
    std::fill(rowBuffers[0].begin(), rowBuffers[0].end(), 0);
    std::fill(rowBuffers[1].begin(), rowBuffers[1].end(), 0);
    const std::uint64_t passWidth =
        (std::uint64_t{imageWidth} - pass.firstColumn + pass.columnStep - 1) / pass.columnStep;
    const std::uint32_t passRowBytes = static_cast<std::uint32_t>(filteredRowSize(colorType, bitDepth, passWidth));
    for (std::uint64_t row = pass.firstRow; row < imageHeight; row += pass.rowStep) {
        const std::uint8_t filterType = inflate.nextDecodedByte();
        inflate.nextDecodedBytes(rowBuffers[currentRow].data(), passRowBytes);
        unfilterRow(filterType, passRowBytes);
        copyPassRow(static_cast<std::uint32_t>(row), passRowBytes);
        reportProgress(static_cast<std::uint32_t>(interlacePass * row * 100 / imageHeight / 6));
        currentRow = 1 - currentRow;
    }
}

void PngDecoder::unfilterRow(std::uint8_t filterType, std::uint32_t byteCount) {
    if (filterType > 4) throw EPngError("Invalid Filter Method");
    std::uint8_t* const current = rowBuffers[currentRow].data();
    const std::uint8_t* const previous = rowBuffers[1 - currentRow].data();
    const std::uint32_t distance = std::min(filterDistance(colorType, bitDepth), byteCount);
    switch (distance) {
    case 1: unfilterPixels<1>(filterType, current, previous, byteCount); break;
    case 2: unfilterPixels<2>(filterType, current, previous, byteCount); break;
    case 3: unfilterPixels<3>(filterType, current, previous, byteCount); break;
    case 4: unfilterPixels<4>(filterType, current, previous, byteCount); break;
    case 6: unfilterPixels<6>(filterType, current, previous, byteCount); break;
    case 8: unfilterPixels<8>(filterType, current, previous, byteCount); break;
    default: unfilterBytes(filterType, current, previous, byteCount, distance); break;
    }
}

void PngDecoder::copyRow(std::uint32_t row) {
    // Packings the raster shares (1, 4 and 8 bits, most significant first) are copied as they are.
    if (exactImage == nullptr && (colorType == 0 || colorType == 3) && bitDepth != 2 && bitDepth != 16) {
        std::memcpy(outputImage->rowData(row), rowBuffers[currentRow].data(), rowBytes);
        return;
    }
    copyPassRow(row, rowBytes);
}

void PngDecoder::copyPassRow(std::uint32_t row, std::uint32_t passRowBytes) {
    (void)passRowBytes;
    // A non-interlaced row is one pass over every column.
    std::uint32_t firstColumn = 0;
    std::uint32_t columnStep = 1;
    if (interlaceMethod != 0) {
        firstColumn = adam7Passes[interlacePass].firstColumn;
        columnStep = adam7Passes[interlacePass].columnStep;
    }
    if (exactImage != nullptr) {
        copyExactPixels(row, firstColumn, columnStep);
        return;
    }
    const std::uint8_t* source = rowBuffers[currentRow].data();
    std::uint8_t* const destination = outputImage->rowData(row);
    const std::uint64_t width = imageWidth;
    const std::uint32_t sampleBytes = bitDepth == 16 ? 2 : 1;

    switch (colorType) {
    case 0:
    case 3:
        if (bitDepth < 8) {
            // Packed samples, most significant bits first; the unused bits at the row's end are never reached.
            const std::uint32_t mask = (1u << bitDepth) - 1;
            std::uint64_t bit = 0;
            for (std::uint64_t column = firstColumn; column < width; column += columnStep, bit += bitDepth) {
                destination[column] = static_cast<std::uint8_t>((source[bit / 8] >> (8 - bitDepth - bit % 8)) & mask);
            }
        } else {
            for (std::uint64_t column = firstColumn; column < width; column += columnStep, source += sampleBytes) {
                destination[column] = source[0];
            }
        }
        break;
    case 2:
        if (columnStep == 1 && sampleBytes == 1) {
            // The common row, every pixel in order: red, green, blue become blue, green, red.
            std::uint8_t* pixel = destination;
            for (const std::uint8_t* const end = source + 3 * width; source != end; source += 3, pixel += 3) {
                const std::uint8_t red = source[0];
                const std::uint8_t green = source[1];
                const std::uint8_t blue = source[2];
                pixel[0] = blue;
                pixel[1] = green;
                pixel[2] = red;
            }
            break;
        }
        for (std::uint64_t column = firstColumn; column < width; column += columnStep, source += 3 * sampleBytes) {
            std::uint8_t* pixel = destination + 3 * column;
            pixel[0] = source[2 * sampleBytes];
            pixel[1] = source[sampleBytes];
            pixel[2] = source[0];
        }
        break;
    case 4:
        for (std::uint64_t column = firstColumn; column < width; column += columnStep, source += 2 * sampleBytes) {
            destination[column] = blend(source[0], source[sampleBytes], backgroundGray);
        }
        break;
    case 6:
        for (std::uint64_t column = firstColumn; column < width; column += columnStep, source += 4 * sampleBytes) {
            const std::uint32_t alpha = source[3 * sampleBytes];
            std::uint8_t* pixel = destination + 3 * column;
            pixel[0] = blend(source[2 * sampleBytes], alpha, backgroundBlue);
            pixel[1] = blend(source[sampleBytes], alpha, backgroundGreen);
            pixel[2] = blend(source[0], alpha, backgroundRed);
        }
        break;
    default: break;
    }
}
