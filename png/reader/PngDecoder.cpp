#include "png/reader/PngDecoder.h"

#include "image/GraphicsExceptions.h"
#include "png/common/BigEndian.h"
#include "png/common/Checksums.h"
#include "png/reader/ChunkListing.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

// The eight bytes that open every PNG file (the PNG standard, 5.2).
constexpr std::array<std::uint8_t, 8> pngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// The PNG standard caps chunk lengths at 2^31 - 1.
constexpr std::uint32_t maxChunkLength = 0x7FFFFFFF;
// A long chunk is read in pieces, the first one this large, so that a length
// field announcing more than the file holds costs no more memory than the
// file itself.
constexpr std::uint32_t firstChunkPiece = 65536;

bool typeIs(const std::array<std::uint8_t, 4>& type, const char* name) {
    return std::memcmp(type.data(), name, 4) == 0;
}

const char* colorTypeName(std::uint32_t colorType) {
    switch (colorType) {
    case 0: return "grayscale";
    case 2: return "RGB";
    case 3: return "palette";
    case 4: return "grayscale/alpha";
    case 6: return "RGB/alpha";
    default: return "invalid";
    }
}

const char* interlaceName(unsigned interlaceMethod) {
    switch (interlaceMethod) {
    case 0: return "none";
    case 1: return "Adam7";
    default: return "unknown";
    }
}

// Reads up to count bytes; returns how many arrived.
std::size_t readUpTo(ByteInput& input, std::uint8_t* destination, std::size_t count) {
    return input.read(destination, count);
}

}  // namespace

PngDecoder::PngDecoder() : inflate([this] { return nextImageData(); }) { buildCrc32Table(); }

PngDecoder::~PngDecoder() { releaseReadBuffers(); }

void PngDecoder::readImage(ByteInput& input, BitmapImage& image) {
    outputImage = &image;
    exactImage = nullptr;
    readFile(input);
}

void PngDecoder::readFile(ByteInput& input) {
    inputStream = &input;
    imageDataActive = false;
    imageDataSeen = false;
    headerSeen = false;
    endSeen = false;
    paletteSeen = false;
    paletteSize = 0;
    transparencyKept = false;
    colorKey = {};
    struct ReleaseOnExit {
        PngDecoder& decoder;
        ~ReleaseOnExit() { decoder.releaseReadBuffers(); }
    } guard{*this};

    checkSignature();
    // The header chunk is judged before any handler sees it.
    if (!readChunkHead() || !typeIs(chunkType, "IHDR")) throw EPngError("Missing IHDR block");
    dispatchChunk();
    // Whatever follows IEND is never read.
    while (!input.ended() && !endSeen) readChunk();
    applyChannelFixes();
    releaseReadBuffers();
    if (!imageDataSeen) throw EPngError("Image Contains no Pixel Data");
}

void PngDecoder::checkSignature() {
    std::array<std::uint8_t, 8> bytes{};
    const std::size_t received = readUpTo(*inputStream, bytes.data(), bytes.size());
    if (received != bytes.size() || bytes != pngSignature) throw EPngError("Not a PNG file");
}

void PngDecoder::readChunk() {
    if (readChunkHead()) dispatchChunk();
}

bool PngDecoder::readChunkHead() {
    ByteInput& input = *inputStream;
    std::array<std::uint8_t, 4> field{};
    readUpTo(input, field.data(), field.size());
    if (input.ended()) return false;
    chunkLength = readBigEndian32(field.data());
    if (chunkLength > maxChunkLength) throw EPngError("Block length too large");

    chunkType = {};
    bool complete = readUpTo(input, chunkType.data(), chunkType.size()) == chunkType.size();

    // The data, in pieces that grow with what has arrived, so that only a
    // file that really holds the bytes makes the buffer large.
    std::uint32_t received = 0;
    while (complete && received < chunkLength) {
        const std::uint32_t piece = std::min(chunkLength - received, std::max(firstChunkPiece, received));
        if (received + piece > chunkData.size()) chunkData.resize(static_cast<std::size_t>(received) + piece);
        const std::size_t arrived = readUpTo(input, chunkData.data() + received, piece);
        received += static_cast<std::uint32_t>(arrived);
        complete = arrived == piece;
    }
    chunkDataSize = static_cast<std::uint32_t>(chunkData.size());

    field = {};
    complete = complete && readUpTo(input, field.data(), field.size()) == field.size();
    storedCrc = readBigEndian32(field.data());

    std::uint32_t crc = crc32Update(0xFFFFFFFF, chunkType.data(), chunkType.size());
    crc = crc32Update(crc, chunkData.data(), received) ^ 0xFFFFFFFF;
    if (verbose) {
        listLine("{");
        listLine(" Block Type: ", std::string(chunkType.begin(), chunkType.end()));
        listLine(" Length: ", chunkLength);
        listLine(" Block CRC: ", ListedHex{storedCrc});
        listLine(" Calculated CRC: ", ListedHex{crc});
    }
    // A chunk cut short by the end of the file has no CRC to match: its
    // missing bytes are refused like damaged ones.
    if (!complete || crc != storedCrc) throw EPngError("Invalid CRC");
    return true;
}

void PngDecoder::dispatchChunk() {
    if (imageDataActive) {
        // The zlib stream asked for more data: only its next IDAT may follow.
        if (!typeIs(chunkType, "IDAT")) throw EPngError("IDAT Block Expected");
    } else if (typeIs(chunkType, "IHDR")) {
        readHeader();
    } else if (typeIs(chunkType, "IDAT")) {
        readImageData();
    } else if (typeIs(chunkType, "PLTE")) {
        readPalette();
    } else if (typeIs(chunkType, "IEND")) {
        endSeen = true;
    } else if (typeIs(chunkType, "bKGD")) {
        readBackground();
    } else if (typeIs(chunkType, "gAMA")) {
        readGamma();
    } else if (typeIs(chunkType, "cHRM")) {
        readChromaticity();
    } else if (typeIs(chunkType, "hIST")) {
        readHistogram();
    } else if (typeIs(chunkType, "sBIT")) {
        readSignificantBits();
    } else if (typeIs(chunkType, "tRNS")) {
        readTransparency();
    } else if (typeIs(chunkType, "pHYs")) {
        readPhysicalSize();
    } else if (typeIs(chunkType, "tIME")) {
        readTime();
    } else if (typeIs(chunkType, "tEXt")) {
        readText();
    } else if (typeIs(chunkType, "zTXt")) {
        readCompressedText();
    } else if (typeIs(chunkType, "cmOd")) {
        readChannelFixes();
    } else if ((chunkType[0] & 0x20) == 0) {
        // Bit 5 of the first type byte clear marks a chunk that a reader must
        // understand (the PNG standard, 5.4).
        throw EPngError("Unknown critical chunk");
    }
    if (exactImage != nullptr) keepChunk();
    if (verbose) listLine("}");
}

void PngDecoder::readHeader() {
    if (headerSeen) throw EPngError("Duplicate IHDR Block");
    headerSeen = true;
    if (chunkLength != 13) throw EPngError("Invalid Header Length");
    const std::uint8_t* data = chunkData.data();
    imageWidth = readBigEndian32(data);
    imageHeight = readBigEndian32(data + 4);
    bitDepth = data[8];
    colorType = data[9];
    compressionMethod = data[10];
    filterMethod = data[11];
    interlaceMethod = data[12];
    if (verbose) {
        listLine(" Image Dimensions: ", imageHeight, " x ", imageWidth);
        listLine(" Bit Depth: ", unsigned{bitDepth});
        listLine(" Color Type: (", colorType, ") ", colorTypeName(colorType));
        listLine(" Compression Method: ", unsigned{compressionMethod});
        listLine(" Filter Method: ", unsigned{filterMethod});
        listLine(" Interlace Method: (", unsigned{interlaceMethod}, ") ", interlaceName(interlaceMethod));
    }

    if (compressionMethod != 0) throw EPngError("Invalid Compression Method");
    if (filterMethod != 0) throw EPngError("Invalid Filter Method");
    if (interlaceMethod != 0 && interlaceMethod != 1) throw EPngError("Invalid Interlace Method");
    if (bitDepth != 1 && bitDepth != 2 && bitDepth != 4 && bitDepth != 8 && bitDepth != 16) {
        throw EPngError("Invalid Bit Depth");
    }
    switch (colorType) {
    case 0: break;
    case 2:
    case 4:
    case 6:
        if (bitDepth != 8 && bitDepth != 16) throw EPngError("Invalid Bit Depth for Color Type");
        break;
    case 3:
        if (bitDepth == 16) throw EPngError("Invalid Bit Depth for Color Type");
        break;
    default: throw EPngError("Invalid Color Type");
    }

    // Raster format: true colour becomes 24 bits; greyscale and palette keep
    // their packing where the raster has it (1, 4, 8 bits) and become bytes
    // otherwise. Every interlaced pass is scattered pixel by pixel, so those
    // images are always bytes.
    std::uint32_t colorCount = 0;
    std::uint32_t bitCount = 24;
    if (colorType == 0 || colorType == 3 || colorType == 4) {
        colorCount = bitDepth == 16 ? 256 : 1u << bitDepth;
        bitCount = (interlaceMethod == 1 || bitDepth == 2 || bitDepth == 16) ? 8 : bitDepth;
    }

    // Every size below is kept in 32 bits, and the raster's row stride in a
    // signed 32-bit field; refuse what does not fit before allocating.
    const std::uint64_t width = imageWidth;
    std::uint64_t filteredRowBytes = 0;
    switch (colorType) {
    case 2: filteredRowBytes = 3 * bitDepth * width / 8; break;
    case 4: filteredRowBytes = 2 * bitDepth * width / 8; break;
    case 6: filteredRowBytes = 4 * bitDepth * width / 8; break;
    default: filteredRowBytes = (bitDepth * width + 7) / 8; break;
    }
    const std::uint64_t stride = ((bitCount * width + 7) / 8 + 3) & ~std::uint64_t{3};
    if (imageWidth == 0 || imageHeight == 0 || filteredRowBytes > std::numeric_limits<std::uint32_t>::max() ||
        stride > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ||
        stride * imageHeight > std::numeric_limits<std::uint32_t>::max()) {
        throw EPngError("Invalid Image Size");
    }

    if (exactImage != nullptr) {
        sizeExactImage();
        return;
    }
    outputImage->setSize(colorCount, bitCount, imageWidth, imageHeight);
    if (colorType == 0 || colorType == 4) {
        // Grey ramp from black to white: depths below 8 spread their levels
        // over 0-255; 16-bit samples keep their high byte, so 256 levels.
        const std::uint32_t levels = colorCount;
        for (std::uint32_t i = 0; i < levels; ++i) {
            const std::uint32_t level = levels == 256 ? i : (i * 255 + levels - 2) / (levels - 1);
            std::uint8_t* entry = outputImage->colorMapEntry(i);
            entry[0] = entry[1] = entry[2] = static_cast<std::uint8_t>(level);
        }
    }
}

void PngDecoder::readPalette() {
    if (paletteSeen) throw EPngError("Duplicate PLTE block");
    paletteSeen = true;
    if (colorType == 0 || colorType == 4) throw EPngError("Grayscale image contains a PLTE block");
    if (chunkLength % 3 != 0) throw EPngError("PLTE chunk length not divisible by 3");
    // 256 entries of 3 bytes at most.
    if (chunkLength > 768) throw EPngError("PLTE chunk length too large");
    paletteSize = chunkLength / 3;
    // A palette in a true-colour file is only a suggestion for viewers.
    if (colorType != 3) return;
    if (exactImage != nullptr) {
        keepExactPalette();
        return;
    }
    for (std::uint32_t i = 0; i < paletteSize; ++i) {
        // colorMapEntry refuses entries beyond 2^bitDepth.
        std::uint8_t* entry = outputImage->colorMapEntry(i);
        entry[2] = chunkData[3 * i];
        entry[1] = chunkData[3 * i + 1];
        entry[0] = chunkData[3 * i + 2];
    }
}

void PngDecoder::releaseReadBuffers() {
    chunkData = std::vector<std::uint8_t>();
    chunkDataSize = 0;
    inflate.releaseBuffers();
    rowBuffers[0] = std::vector<std::uint8_t>();
    rowBuffers[1] = std::vector<std::uint8_t>();
}

Inflate::Input PngDecoder::nextImageData() {
    readChunk();
    // The stream ended between chunks while the image still needs data.
    if (inputStream->ended()) throw EPngError("Premature End-Of-File");
    return {chunkData.data(), chunkLength};
}

void PngDecoder::reportProgress(std::uint32_t percent) {
    if (progressFunction == nullptr) return;
    percent = std::min<std::uint32_t>(percent, 100);
    if (interlaceMethod == 0) {
        callProgressFunction(1, 1, percent);
    } else {
        // The abort flag is not honoured: a PNG read always runs to its end.
        callProgressFunction(std::min<std::uint32_t>(interlacePass + 1, 7), 7, percent);
    }
}
