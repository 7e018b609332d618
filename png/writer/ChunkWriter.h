// The bytes a write puts on its stream: the PNG signature, chunks framed with
// their CRC, and the zlib container (RFC 1950) around the compressor's raw
// deflate stream, cut into IDAT chunks of exactly idatChunkSize bytes as the
// one chunk buffer fills up. One ChunkWriter serves one write; it borrows the
// stream and never flushes or closes it.
#pragma once

#include "deflate/BitWriter.h"
#include "deflate/ByteSink.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <ostream>
#include <vector>

class ChunkWriter {
public:
    // Bytes of IDAT data per chunk, and the size of the one chunk buffer.
    static constexpr std::uint32_t idatChunkSize = 65536;

    explicit ChunkWriter(std::ostream& output);
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // Whole chunks
    void writeSignature();
    void writeHeaderChunk(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth, std::uint8_t colorType);
    void writeEndChunk();

    // The chunk under construction
    void beginChunk(const char type[4]);
    void appendChunkData(const std::uint8_t* bytes, std::uint32_t count);
    void endChunk();

    // Zlib data, cut into IDAT chunks of exactly idatChunkSize bytes; a full
    // chunk goes out only once more data follows, so the last is never empty.
    void writeIdatBytes(const std::uint8_t* bytes, std::size_t count);
    void writeZlibHeader(BitWriter& writer, std::int32_t compressionLevel) const;
    void finishZlibStream(BitWriter& writer, std::uint32_t adlerSum);
    // The compressor's sink: its bytes become IDAT data.
    class IdatSink : public ByteSink {
    public:
        explicit IdatSink(ChunkWriter& chunk) : chunk(chunk) {}
        void writeBytes(const std::uint8_t* bytes, std::size_t count) override { chunk.writeIdatBytes(bytes, count); }

    private:
        ChunkWriter& chunk;
    };

    std::ostream& outputStream;
    std::vector<std::uint8_t> chunkData;
    std::array<std::uint8_t, 4> chunkType{};
    std::uint32_t chunkLength = 0;
};
