// The handlers of the ancillary chunks the reader knows. Each checks the
// chunk's place and size, keeps what the reader uses (the background that
// alpha is blended against, the gamma, the cmOd channel numbers) and lists the
// chunk when verbose. None of them changes a pixel; applyChannelFixes, run
// after the chunk loop, undoes the colour transform a cmOd chunk announces.
//
// cmOd is a private chunk: its first byte holds four 2-bit channel numbers,
// most significant pair first. Each pair (a, b) means "add channel b to
// channel a" over the stored blue-green-red bytes of every pixel.
#include "png/reader/PngDecoder.h"

#include "image/GraphicsExceptions.h"
#include "png/common/BigEndian.h"
#include "png/reader/ChunkListing.h"

#include <string>

namespace {

// Colour types 0, 2, 3, 4 and 6 are the only ones the PNG standard defines.
bool isValidColorType(std::uint32_t colorType) {
    return colorType == 0 || colorType == 2 || colorType == 3 || colorType == 4 || colorType == 6;
}

// PNG keywords are 1-79 bytes followed by a zero byte; the zero must come within the first 80 bytes.
constexpr std::uint32_t keywordLimit = 80;

// Position of the zero byte that ends the keyword, or the chunk length when there is none in reach.
std::uint32_t keywordEnd(const std::uint8_t* data, std::uint32_t length) {
    const std::uint32_t reach = length < keywordLimit ? length : keywordLimit;
    for (std::uint32_t i = 0; i < reach; ++i) {
        if (data[i] == 0) return i;
    }
    return length;
}

}  // namespace

void PngDecoder::paletteColor(std::uint32_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue) {
    if (exactImage == nullptr) {
        const std::uint8_t* entry = outputImage->colorMapEntry(index);
        red = entry[2];
        green = entry[1];
        blue = entry[0];
        return;
    }
    red = green = blue = 0;
    if (index >= exactImage->palette.size()) return;
    // Entries came from 8-bit PLTE samples, stored as 257 v: the high byte is v.
    const ExactColor& entry = exactImage->palette[index];
    red = static_cast<std::uint8_t>(entry.red >> 8);
    green = static_cast<std::uint8_t>(entry.green >> 8);
    blue = static_cast<std::uint8_t>(entry.blue >> 8);
}

void PngDecoder::readBackground() {
    const bool oneSample = colorType == 0 || colorType == 3 || colorType == 4;
    if (oneSample && chunkLength == 0) throw EPngError("bKGD Chunk too small");
    if ((colorType == 2 || colorType == 6) && chunkLength < 6) throw EPngError("bKGD Chunk too small");
    if (oneSample && chunkData[0] >= (1u << bitDepth)) throw EPngError("bKGD palette index too large");
    if (!isValidColorType(colorType)) throw EPngError("Invalid Color Type");

    // Samples are two bytes; the background keeps the high byte of each.
    if (colorType == 0 || colorType == 4) {
        backgroundGray = chunkData[0];
        if (verbose) listLine("Background Grayscale: ", unsigned{backgroundGray});
        return;
    }
    if (colorType == 3) {
        paletteColor(chunkData[0], backgroundRed, backgroundGreen, backgroundBlue);
    } else {
        backgroundRed = chunkData[0];
        backgroundGreen = chunkData[2];
        backgroundBlue = chunkData[4];
    }
    if (verbose) {
        listLine("Background RGB: ", unsigned{backgroundRed}, " ", unsigned{backgroundGreen}, " ",
                 unsigned{backgroundBlue});
    }
}

void PngDecoder::readGamma() {
    if (paletteSeen) throw EPngError("gAMA chunk may not occur before PLTE");
    if (imageDataSeen) throw EPngError("gAMA chunk may not occur before IDAT");
    if (chunkLength < 4) throw EPngError("gAMA chunk too small");
    // Stored as gamma times 100000.
    gamma = readBigEndian32(chunkData.data()) * 0.00001;
    if (verbose) listLine(" Gamma: ", gamma);
}

void PngDecoder::readChromaticity() {
    if (paletteSeen) throw EPngError("cHRM chunk may not occur after PLTE");
    if (imageDataSeen) throw EPngError("cHRM chunk may not occur after IDAT");
    // Eight 4-byte values.
    if (chunkLength != 32) throw EPngError("Invalid cHRM chunk length");
    if (!verbose) return;
    static const char* const labels[8] = {"  White Point X: ", "  White Point y: ", "  Red X:         ",
                                          "  Red Y:         ", "  Green X:       ", "  Green Y:       ",
                                          "  Blue X:        ", "  Blue Y:        "};
    for (std::uint32_t i = 0; i < 8; ++i) listLine(labels[i], readBigEndian32(chunkData.data() + 4 * i) * 0.00001);
}

void PngDecoder::readHistogram() {
    if (!paletteSeen) throw EPngError("hIST chunk may not appear before PLTE");
    if (imageDataSeen) throw EPngError("hIST chunk must appear before IDAT");
    // One 2-byte count per palette entry.
    if (chunkLength != 2 * paletteSize) throw EPngError("Bad size for hIST chunk");
    if (!verbose) return;
    for (std::uint32_t i = 0; i < paletteSize; ++i) listLine("  ", i, ") ", readBigEndian16(chunkData.data() + 2 * i));
}

void PngDecoder::readSignificantBits() {
    if (imageDataSeen) throw EPngError("sBIT chunk must occur before IDAT chunks");
    if (paletteSeen) throw EPngError("sBIT chunk must occur before PTLE chunk");
    // One byte per channel of the colour type.
    std::uint32_t minimumLength = 0;
    switch (colorType) {
    case 0: minimumLength = 1; break;
    case 2:
    case 3: minimumLength = 3; break;
    case 4: minimumLength = 2; break;
    case 6: minimumLength = 4; break;
    default: break;
    }
    if (chunkLength < minimumLength) throw EPngError("sBIT chunk length invalid");
    if (!isValidColorType(colorType)) throw EPngError("Invalid Color Type");
    if (!verbose) return;
    const std::uint8_t* data = chunkData.data();
    switch (colorType) {
    case 0: listLine("  Significant Bits: ", unsigned{data[0]}); break;
    case 4:
        listLine(" Significant Bits: ", unsigned{data[0]});
        listLine(" Significant Alpha Bits: ", unsigned{data[1]});
        break;
    default:
        listLine(" Significant Red Bits: ", unsigned{data[0]});
        listLine(" Significant Green Bits: ", unsigned{data[1]});
        listLine(" Significant Blue Bits: ", unsigned{data[2]});
        if (colorType == 6) listLine(" Significant Alpha Bits: ", unsigned{data[3]});
        break;
    }
}

void PngDecoder::readTransparency() {
    if (imageDataSeen) throw EPngError("tRNS chunk cannot occur before IDAT chunks");
    // Its other rules are only enforced while listing.
    if (verbose) listTransparency();
    // The raster ignores tRNS; the full-precision read applies it.
    if (exactImage != nullptr) keepTransparency();
}

void PngDecoder::listTransparency() {
    const std::uint8_t* data = chunkData.data();
    switch (colorType) {
    case 3:
        if (!paletteSeen) throw EPngError("tRNS chunk must occur after PLTE chunk");
        if (chunkLength != paletteSize) throw EPngError("tRNS block length invalid");
        for (std::uint32_t i = 0; i < chunkLength; ++i) listLine(i, ") ", unsigned{data[i]});
        break;
    case 0:
        if (chunkLength < 2) throw EPngError("tRNS chunk length invalid");
        listLine("  Transparency: ", readBigEndian16(data));
        break;
    case 2:
        if (chunkLength < 6) throw EPngError("tRNS chunk length invalid");
        listLine("  Red Transparency: ", readBigEndian16(data));
        listLine("  Green Transparency: ", readBigEndian16(data + 2));
        listLine("  Blue Transparency: ", readBigEndian16(data + 4));
        break;
    default: throw EPngError("Invalid Color Type of tRNS chunk");
    }
}

void PngDecoder::readPhysicalSize() {
    if (imageDataSeen) throw EPngError("pHYS chunk must come before IDAT chunks");
    // Two 4-byte axis values and a unit byte.
    if (chunkLength != 9) throw EPngError("pHYs chunk size invalid");
    const std::uint32_t unit = chunkData[8];
    if (unit > 1) throw EPngError("pHYs contains an invalid unit");
    if (!verbose) return;
    const char* unitName = unit == 0 ? "unknown unit" : "meter";
    listLine("  ", readBigEndian32(chunkData.data()), " per ", unitName);
    listLine("  ", readBigEndian32(chunkData.data() + 4), " per ", unitName);
    listLine("  Unit: ", unit);
}

void PngDecoder::readTime() {
    // Year (2 bytes), month, day, hour, minute, second.
    if (chunkLength != 7) throw EPngError("tIME chunk size invalid");
    if (!verbose) return;
    const std::uint8_t* data = chunkData.data();
    listLine("  Year: ", readBigEndian16(data));
    listLine("  Month: ", unsigned{data[2]});
    listLine("  Day: ", unsigned{data[3]});
    listLine("  Hour: ", unsigned{data[4]});
    listLine("  Minute: ", unsigned{data[5]});
    listLine("  Second: ", unsigned{data[6]});
}

void PngDecoder::readText() {
    const std::uint32_t end = keywordEnd(chunkData.data(), chunkLength);
    if (end == chunkLength) throw EPngError("tEXt keyword not found");
    if (!verbose) return;
    const char* text = reinterpret_cast<const char*>(chunkData.data());
    listLine(" Keyword: '", std::string(text, end), "'");
    listLine(" Value: '", std::string(text + end + 1, chunkLength - end - 1), "'");
}

void PngDecoder::readCompressedText() {
    const std::uint32_t end = keywordEnd(chunkData.data(), chunkLength);
    if (end == chunkLength) throw EPngError("ZEXt keyword not found");
    if (!verbose) return;
    listLine("Keyword: '", std::string(reinterpret_cast<const char*>(chunkData.data()), end), "'");
    // The text itself stays compressed; a chunk that stops after the keyword has no method byte.
    if (end + 1 < chunkLength) {
        listLine("Compression Method: ", unsigned{chunkData[end + 1]});
    } else {
        listLine("Compression Method: ", "none");
    }
}

void PngDecoder::readChannelFixes() {
    // An empty chunk announces nothing.
    if (chunkLength == 0) return;
    const std::uint8_t packed = chunkData[0];
    channelFixes[0] = static_cast<std::uint8_t>((packed >> 6) & 3);
    channelFixes[1] = static_cast<std::uint8_t>((packed >> 4) & 3);
    channelFixes[2] = static_cast<std::uint8_t>((packed >> 2) & 3);
    channelFixes[3] = static_cast<std::uint8_t>(packed & 3);
}

void PngDecoder::applyChannelFixes() {
    // The numbers index the three bytes of a 24-bit pixel, or the three
    // colour samples of a true-colour file read at full precision. On any
    // other image, or with number 3 (the next pixel's first byte), the
    // transform has no meaning: it is dropped rather than run past the pixels.
    bool applicable = exactImage != nullptr ? colorType == 2 || colorType == 6 : outputImage->bitCount == 24;
    for (std::uint8_t channel : channelFixes) applicable = applicable && channel < 3;
    if (!applicable) {
        channelFixes = {};
        return;
    }
    const auto addChannel = [this](std::uint32_t target, std::uint32_t source) {
        if (exactImage != nullptr) {
            addExactChannel(target, source);
            return;
        }
        for (std::uint32_t row = 0; row < outputImage->height; ++row) {
            std::uint8_t* pixel = outputImage->rowData(row);
            for (std::uint32_t column = 0; column < outputImage->width; ++column, pixel += 3) {
                pixel[target] = static_cast<std::uint8_t>(pixel[target] + pixel[source]);
            }
        }
    };
    if (channelFixes[2] != channelFixes[3]) {
        addChannel(channelFixes[2], channelFixes[3]);
        channelFixes[2] = 0;
        channelFixes[3] = 0;
    }
    if (channelFixes[0] != channelFixes[1]) {
        addChannel(channelFixes[0], channelFixes[1]);
        channelFixes[0] = 0;
        channelFixes[1] = 0;
    }
}
