// Shared by the PNG reader's fuzz targets: turns fuzz bytes into a PNG file
// that gets past the checks a mutation almost always breaks (chunk CRCs, huge
// declared sizes), so the mutations reach the inflate and the row code, and
// runs the reader on it. A refusal through the EGraphicsException family is a
// normal outcome; anything else escapes to the fuzzer as a fault.
#pragma once

#include "image/GraphicsExceptions.h"
#include "png/common/BigEndian.h"
#include "png/common/Checksums.h"
#include "png/reader/ChunkListing.h"
#include "png/reader/PngDecoder.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pngfuzz {

inline void appendBig32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t bytes[4];
    putBigEndian32(bytes, value);
    out.insert(out.end(), bytes, bytes + 4);
}

inline std::uint32_t chunkCrc(const std::uint8_t* typeAndData, std::uint32_t dataLength) {
    return crc32Update(0xFFFFFFFF, typeAndData, 4 + static_cast<std::size_t>(dataLength)) ^ 0xFFFFFFFF;
}

inline void appendChunk(std::vector<std::uint8_t>& out, const char* type, const std::uint8_t* data,
                        std::uint32_t length) {
    appendBig32(out, length);
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + length);
    appendBig32(out, chunkCrc(out.data() + start, length));
}

// Keeps a declared image small enough for the fuzzer's memory limit; a zero
// stays zero so that the refusal of empty images is still reached.
inline void capImageSize(std::uint8_t* ihdrData, std::uint64_t maxPixels) {
    constexpr std::uint32_t maxSide = 4096;
    std::uint32_t width = readBigEndian32(ihdrData);
    std::uint32_t height = readBigEndian32(ihdrData + 4);
    if (width > maxSide) width = width % maxSide + 1;
    if (height > maxSide) height = height % maxSide + 1;
    if (std::uint64_t{width} * height > maxPixels) height = static_cast<std::uint32_t>(maxPixels / width);
    putBigEndian32(ihdrData, width);
    putBigEndian32(ihdrData + 4, height);
}

// Walks the chunks after the signature, capping IHDR sizes and rewriting
// every CRC that the file holds completely.
inline void repairChunks(std::vector<std::uint8_t>& file, std::uint64_t maxPixels = 1u << 20) {
    std::size_t position = 8;
    while (position + 12 <= file.size()) {
        const std::uint32_t length = readBigEndian32(&file[position]);
        if (length > file.size() - position - 12) break;
        std::uint8_t* typeAndData = &file[position + 4];
        if (length == 13 && std::string(reinterpret_cast<char*>(typeAndData), 4) == "IHDR") capImageSize(typeAndData + 4, maxPixels);
        putBigEndian32(typeAndData + 4 + length, chunkCrc(typeAndData, length));
        position += 12 + static_cast<std::size_t>(length);
    }
}

// Runs the reader, into the raster or at full precision, with the chunk
// listing on (sent nowhere) when asked.
inline void decode(const std::vector<std::uint8_t>& file, bool verbose, bool exact = false) {
    MemoryInput input(file);
    setListingOutput([](const std::string&) {});
    try {
        PngDecoder decoder;
        decoder.verbose = verbose;
        if (exact) {
            ExactImage image;
            decoder.readExactImage(input, image);
        } else {
            BitmapImage image;
            decoder.readImage(input, image);
        }
    } catch (const EGraphicsException&) {
    }
    setListingOutput(nullptr);
}

}  // namespace pngfuzz
