// The bytes the writer puts on the stream: the signature, chunk framing with
// CRC, and the bit writer that packs the deflate stream into the one chunk
// buffer, cutting IDAT chunks of exactly idatChunkSize bytes as it fills up.
#include "image/GraphicsExceptions.h"
#include "png/common/Checksums.h"
#include "png/writer/PngEncoder.h"

#include <cstring>

namespace {

void putBigEndian(std::uint8_t* out, std::uint32_t value) {
    out[0] = static_cast<std::uint8_t>(value >> 24);
    out[1] = static_cast<std::uint8_t>(value >> 16);
    out[2] = static_cast<std::uint8_t>(value >> 8);
    out[3] = static_cast<std::uint8_t>(value);
}

}  // namespace

void PngEncoder::writeSignature() {
    static const std::uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    outputStream->write(reinterpret_cast<const char*>(signature), sizeof signature);
}

void PngEncoder::writeHeaderChunk(std::uint8_t bitDepth, std::uint8_t colorType) {
    std::uint8_t header[13];
    putBigEndian(header, imageWidth);
    putBigEndian(header + 4, imageHeight);
    header[8] = bitDepth;
    header[9] = colorType;
    header[10] = 0;  // compression method: deflate
    header[11] = 0;  // filter method: adaptive
    header[12] = 0;  // not interlaced
    beginChunk("IHDR");
    appendChunkData(header, sizeof header);
    endChunk();
}

void PngEncoder::writeEndChunk() {
    beginChunk("IEND");
    endChunk();
}

void PngEncoder::beginChunk(const char type[4]) {
    std::memcpy(chunkType.data(), type, 4);
    chunkLength = 0;
    bitPosition = 0;
    chunkData[0] = 0;
}

void PngEncoder::appendChunkData(const std::uint8_t* bytes, std::uint32_t count) {
    if (static_cast<std::uint64_t>(chunkLength) + count > idatChunkSize) {
        throw EPngError("Output Buffer Overrun");
    }
    std::memcpy(chunkData.data() + chunkLength, bytes, count);
    chunkLength += count;
}

void PngEncoder::endChunk() {
    std::uint32_t crc = crc32Update(0xFFFFFFFF, chunkType.data(), 4);
    crc = crc32Update(crc, chunkData.data(), chunkLength) ^ 0xFFFFFFFF;
    std::uint8_t length[4];
    std::uint8_t check[4];
    putBigEndian(length, chunkLength);
    putBigEndian(check, crc);
    outputStream->write(reinterpret_cast<const char*>(length), 4);
    outputStream->write(reinterpret_cast<const char*>(chunkType.data()), 4);
    outputStream->write(reinterpret_cast<const char*>(chunkData.data()), chunkLength);
    outputStream->write(reinterpret_cast<const char*>(check), 4);
    chunkLength = 0;
    bitPosition = 0;
}

void PngEncoder::flushBitByte() {
    if (bitPosition == 0) return;
    // A byte is completed lazily, so a full buffer is cut only once more data follows.
    ++chunkLength;
    if (chunkLength == idatChunkSize) {
        endChunk();
        beginChunk("IDAT");
    }
    chunkData[chunkLength] = 0;
    bitPosition = 0;
}

void PngEncoder::finishZlibStream() {
    flushBitByte();
    for (int shift = 24; shift >= 0; shift -= 8) {
        if (chunkLength == idatChunkSize) endChunk();
        chunkData[chunkLength++] = static_cast<std::uint8_t>(adlerSum >> shift);
    }
}
