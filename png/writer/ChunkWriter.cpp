// The bytes the writer puts on the output: the signature, chunk framing with
// CRC, and the zlib container (RFC 1950) around the compressor's deflate
// stream, cut into IDAT chunks of exactly idatChunkSize bytes as the one
// chunk buffer fills up.
#include "image/GraphicsExceptions.h"
#include "png/common/BigEndian.h"
#include "png/common/Checksums.h"
#include "png/writer/ChunkWriter.h"

#include <cstring>

ChunkWriter::ChunkWriter(ByteOutput& output) : output(output) {}

void ChunkWriter::writeSignature() {
    static const std::uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    output.write(signature, sizeof signature);
}

void ChunkWriter::writeHeaderChunk(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth,
                                   std::uint8_t colorType) {
    std::uint8_t header[13];
    putBigEndian32(header, width);
    putBigEndian32(header + 4, height);
    header[8] = bitDepth;
    header[9] = colorType;
    header[10] = 0;  // compression method: deflate
    header[11] = 0;  // filter method: adaptive
    header[12] = 0;  // not interlaced
    beginChunk("IHDR");
    appendChunkData(header, sizeof header);
    endChunk();
}

void ChunkWriter::writeFormatChunks(const PixelFormat& format, std::uint32_t width, std::uint32_t height,
                                    const std::vector<KeptChunk>& carried) {
    writeHeaderChunk(width, height, format.bitDepth, format.colorType);
    writeCarried(carried, ChunkPlace::beforePalette);
    if (format.colorType == PixelFormat::palette) {
        std::vector<std::uint8_t> entries;
        for (const std::array<std::uint8_t, 3>& entry : format.paletteEntries) {
            entries.insert(entries.end(), entry.begin(), entry.end());
        }
        writeChunk("PLTE", entries.data(), static_cast<std::uint32_t>(entries.size()));
        if (!format.paletteAlphas.empty()) {
            writeChunk("tRNS", format.paletteAlphas.data(), static_cast<std::uint32_t>(format.paletteAlphas.size()));
        }
    } else if (format.colorKey && (format.colorType == PixelFormat::grey || format.colorType == PixelFormat::rgb)) {
        // Each key sample in two bytes, most significant first, whatever the bit depth.
        const std::uint32_t samples = format.colorType == PixelFormat::grey ? 1 : 3;
        std::uint8_t key[6];
        for (std::uint32_t i = 0; i < samples; ++i) putBigEndian16(key + 2 * i, (*format.colorKey)[i]);
        writeChunk("tRNS", key, 2 * samples);
    }
    writeCarried(carried, ChunkPlace::beforeImageData);
}

void ChunkWriter::writeTrailingChunks(const std::vector<KeptChunk>& carried) {
    writeCarried(carried, ChunkPlace::afterImageData);
}

void ChunkWriter::writeCarried(const std::vector<KeptChunk>& carried, ChunkPlace place) {
    for (const KeptChunk& chunk : carried) {
        if (chunk.place != place) continue;
        char type[4];
        std::memcpy(type, chunk.type.data(), 4);
        writeChunk(type, chunk.data.data(), static_cast<std::uint32_t>(chunk.data.size()));
    }
}

void ChunkWriter::writeChunk(const char type[4], const std::uint8_t* bytes, std::uint32_t count) {
    std::uint8_t head[8];
    putBigEndian32(head, count);
    std::memcpy(head + 4, type, 4);
    std::uint32_t crc = crc32Update(0xFFFFFFFF, head + 4, 4);
    crc = crc32Update(crc, bytes, count) ^ 0xFFFFFFFF;
    std::uint8_t check[4];
    putBigEndian32(check, crc);
    output.write(head, sizeof head);
    output.write(bytes, count);
    output.write(check, sizeof check);
}

void ChunkWriter::writeEndChunk() {
    beginChunk("IEND");
    endChunk();
}

void ChunkWriter::beginChunk(const char type[4]) {
    // Room for a whole chunk, taken only with the first chunk: a write
    // begins its file once the compressor's passes are over, and their
    // memory, freed by then, holds it. A small file never touches the rest.
    if (chunkData.capacity() == 0) chunkData.reserve(idatChunkSize);
    std::memcpy(chunkType.data(), type, 4);
    chunkData.clear();
    chunkLength = 0;
}

void ChunkWriter::appendChunkData(const std::uint8_t* bytes, std::uint32_t count) {
    if (static_cast<std::uint64_t>(chunkLength) + count > idatChunkSize) {
        throw EPngError("Output Buffer Overrun");
    }
    chunkData.insert(chunkData.end(), bytes, bytes + count);
    chunkLength += count;
}

void ChunkWriter::endChunk() {
    std::uint32_t crc = crc32Update(0xFFFFFFFF, chunkType.data(), 4);
    crc = crc32Update(crc, chunkData.data(), chunkLength) ^ 0xFFFFFFFF;
    std::uint8_t length[4];
    std::uint8_t check[4];
    putBigEndian32(length, chunkLength);
    putBigEndian32(check, crc);
    output.write(length, 4);
    output.write(chunkType.data(), 4);
    output.write(chunkData.data(), chunkLength);
    output.write(check, 4);
    chunkData.clear();
    chunkLength = 0;
}

void ChunkWriter::writeIdatBytes(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
        if (chunkLength == idatChunkSize) {
            endChunk();
            beginChunk("IDAT");
        }
        const std::size_t room = idatChunkSize - chunkLength;
        const std::size_t taken = count < room ? count : room;
        chunkData.insert(chunkData.end(), bytes, bytes + taken);
        chunkLength += static_cast<std::uint32_t>(taken);
        bytes += taken;
        count -= taken;
    }
}

void ChunkWriter::writeZlibHeader(std::int32_t compressionLevel) {
    // CMF: deflate with a 32 KiB window; FLG: the level in its top bits and a
    // check value that makes CMF * 256 + FLG a multiple of 31 (RFC 1950).
    const std::uint32_t cmf = 0x78;
    const std::uint32_t levelBits = static_cast<std::uint32_t>(compressionLevel) << 6;
    const std::uint32_t flg = levelBits | (31 - ((cmf << 8 | levelBits) % 31));
    const std::uint8_t header[2] = {static_cast<std::uint8_t>(cmf), static_cast<std::uint8_t>(flg)};
    writeIdatBytes(header, sizeof header);
}

void ChunkWriter::finishZlibStream(std::uint32_t adlerSum) {
    std::uint8_t trailer[4];
    putBigEndian32(trailer, adlerSum);
    writeIdatBytes(trailer, sizeof trailer);
}
