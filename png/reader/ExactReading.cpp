// What the full-precision read keeps that the raster cannot hold. The chunk
// loop, the inflate and the row filters are those of readImage; only the
// places where a value lands differ:
// - IHDR sizes an ExactImage instead of the raster;
// - a palette file's PLTE becomes the image's palette, in the file's order;
// - tRNS, which the raster ignores, becomes alpha: a palette's alphas go into
//   its entries, a grey or RGB file's colour key makes every pixel whose raw
//   samples equal it transparent;
// - every rebuilt row, of the whole image or of an Adam7 pass, is scaled to
//   16 bits a sample and put in place, with no blending against bKGD;
// - the ancillary chunks are kept with their payloads and places, except
//   tRNS and cmOd, whose effect is in the samples;
// - cmOd's channel fixes are undone on the red, green and blue samples of a
//   true-colour file, wrapping at the file's sample depth.
//
// A tRNS chunk that does not fit its place or its colour type is accepted
// without a word by the raster read, and so here too; it is then passed over,
// as the widespread readers pass it over: a palette's tRNS counts only after
// PLTE and with at most one alpha per entry, a colour key only with exactly
// one sample per channel, and only the first tRNS that counts is applied.
#include "png/reader/PngDecoder.h"

#include "image/GraphicsExceptions.h"
#include "png/common/BigEndian.h"

#include <utility>

namespace {

// Samples per pixel of each colour type.
std::uint32_t channelCount(std::uint32_t colorType) {
    switch (colorType) {
    case 2: return 3;
    case 4: return 2;
    case 6: return 4;
    default: return 1;
    }
}

// Sample number index of a row of depth-bit samples, packed most significant first.
std::uint32_t sampleAt(const std::uint8_t* row, std::uint64_t index, std::uint32_t depth) {
    if (depth == 16) return readBigEndian16(row + 2 * index);
    if (depth == 8) return row[index];
    const std::uint64_t bit = index * depth;
    return (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
}

bool sameType(const std::array<std::uint8_t, 4>& type, const char (&name)[5]) {
    return type[0] == name[0] && type[1] == name[1] && type[2] == name[2] && type[3] == name[3];
}

}  // namespace

void PngDecoder::readExactImage(ByteInput& input, ExactImage& image) {
    image = ExactImage();
    outputImage = nullptr;
    exactImage = &image;
    readFile(input);
}

void PngDecoder::sizeExactImage() {
    ExactImage& image = *exactImage;
    image.setSize(imageWidth, imageHeight);
    image.colorType = static_cast<std::uint8_t>(colorType);
    image.bitDepth = bitDepth;
    // setSize made sure that four samples a pixel fit, so one index a pixel does.
    if (colorType == 3) image.paletteIndexes.assign(static_cast<std::size_t>(imageWidth) * imageHeight, 0);
}

void PngDecoder::keepExactPalette() {
    std::vector<ExactColor>& palette = exactImage->palette;
    for (std::uint32_t i = 0; i < paletteSize; ++i) {
        // The raster's colour map has 2^bitDepth entries and refuses the first
        // entry beyond them; so does this read.
        if (i >= (1u << bitDepth)) throw ESubscriptOutOfRange("Subscript out of range");
        const std::uint8_t* entry = chunkData.data() + 3 * i;
        // 257 v puts an 8-bit v at the 16-bit scale.
        palette.push_back({static_cast<std::uint16_t>(entry[0] * 257), static_cast<std::uint16_t>(entry[1] * 257),
                           static_cast<std::uint16_t>(entry[2] * 257), ExactImage::opaque});
    }
}

void PngDecoder::keepTransparency() {
    if (transparencyKept) return;
    const std::uint8_t* data = chunkData.data();
    // A key is compared with raw samples; bits above the depth cannot match
    // any sample, so they are dropped, as the widespread readers drop them.
    const std::uint32_t sampleMask = bitDepth == 16 ? 0xFFFF : (1u << bitDepth) - 1;
    switch (colorType) {
    case 3:
        if (!paletteSeen || chunkLength == 0 || chunkLength > paletteSize) return;
        for (std::uint32_t i = 0; i < chunkLength; ++i) {
            exactImage->palette[i].alpha = static_cast<std::uint16_t>(data[i] * 257);
        }
        break;
    case 0:
        if (chunkLength != 2) return;
        colorKey[0] = static_cast<std::uint16_t>(readBigEndian16(data) & sampleMask);
        break;
    case 2:
        if (chunkLength != 6) return;
        for (std::uint32_t channel = 0; channel < 3; ++channel) {
            colorKey[channel] = static_cast<std::uint16_t>(readBigEndian16(data + 2 * channel) & sampleMask);
        }
        break;
    default:
        // Grey and RGB with alpha carry their own alpha.
        return;
    }
    transparencyKept = true;
}

void PngDecoder::keepChunk() {
    // Critical chunks are the image itself; tRNS and cmOd are in the samples now.
    if ((chunkType[0] & 0x20) == 0 || sameType(chunkType, "tRNS") || sameType(chunkType, "cmOd")) return;
    if (sameType(chunkType, "acTL")) exactImage->animated = true;
    KeptChunk chunk;
    chunk.type = chunkType;
    // The buffer may be longer than the chunk: it is kept from longer chunks.
    chunk.data.assign(chunkData.begin(), chunkData.begin() + chunkLength);
    chunk.place = imageDataSeen ? ChunkPlace::afterImageData
                  : paletteSeen ? ChunkPlace::beforeImageData
                                : ChunkPlace::beforePalette;
    exactImage->chunks.push_back(std::move(chunk));
}

void PngDecoder::copyExactPixels(std::uint32_t row, std::uint32_t firstColumn, std::uint32_t columnStep) {
    ExactImage& image = *exactImage;
    const std::uint8_t* const source = rowBuffers[currentRow].data();
    const std::uint32_t channels = channelCount(colorType);
    // 65535 / (2^d - 1) is whole for every PNG depth d, so the scaling is exact.
    const std::uint32_t scale = 65535 / ((1u << bitDepth) - 1);
    const bool keyed = transparencyKept && (colorType == 0 || colorType == 2);
    std::uint64_t firstSample = 0;
    for (std::uint64_t column = firstColumn; column < imageWidth; column += columnStep, firstSample += channels) {
        std::uint32_t raw[4] = {};
        for (std::uint32_t channel = 0; channel < channels; ++channel) {
            raw[channel] = sampleAt(source, firstSample + channel, bitDepth);
        }
        std::uint16_t* pixel = image.pixel(static_cast<std::uint32_t>(column), row);
        switch (colorType) {
        case 0:
            pixel[0] = pixel[1] = pixel[2] = static_cast<std::uint16_t>(raw[0] * scale);
            pixel[3] = keyed && raw[0] == colorKey[0] ? 0 : ExactImage::opaque;
            break;
        case 2:
            for (std::uint32_t channel = 0; channel < 3; ++channel) {
                pixel[channel] = static_cast<std::uint16_t>(raw[channel] * scale);
            }
            pixel[3] = keyed && raw[0] == colorKey[0] && raw[1] == colorKey[1] && raw[2] == colorKey[2]
                           ? 0
                           : ExactImage::opaque;
            break;
        case 3: {
            image.paletteIndexes[static_cast<std::size_t>(row) * imageWidth + column] = static_cast<std::uint8_t>(raw[0]);
            // An index the PLTE does not cover is black, as in the raster.
            ExactColor color{0, 0, 0, ExactImage::opaque};
            if (raw[0] < image.palette.size()) color = image.palette[raw[0]];
            pixel[0] = color.red;
            pixel[1] = color.green;
            pixel[2] = color.blue;
            pixel[3] = color.alpha;
            break;
        }
        case 4:
            pixel[0] = pixel[1] = pixel[2] = static_cast<std::uint16_t>(raw[0] * scale);
            pixel[3] = static_cast<std::uint16_t>(raw[1] * scale);
            break;
        default:
            for (std::uint32_t channel = 0; channel < 4; ++channel) {
                pixel[channel] = static_cast<std::uint16_t>(raw[channel] * scale);
            }
            break;
        }
    }
}

void PngDecoder::addExactChannel(std::uint32_t target, std::uint32_t source) {
    // Channel numbers count the stored bytes of a 24-bit pixel, blue first;
    // samples run red first.
    const std::uint32_t targetSample = 2 - target;
    const std::uint32_t sourceSample = 2 - source;
    // The sum wraps at the file's sample depth (8 or 16 for true colour),
    // where the transform was made.
    const std::uint32_t scale = bitDepth == 16 ? 1 : 257;
    const std::uint32_t mask = bitDepth == 16 ? 0xFFFF : 0xFF;
    std::vector<std::uint16_t>& samples = exactImage->samples;
    for (std::size_t i = 0; i < samples.size(); i += ExactImage::samplesPerPixel) {
        std::uint16_t* pixel = samples.data() + i;
        const std::uint32_t sum = pixel[targetSample] / scale + pixel[sourceSample] / scale;
        pixel[targetSample] = static_cast<std::uint16_t>((sum & mask) * scale);
    }
}
