// The bytes a write puts on its stream: the PNG signature, chunks framed with
// their CRC, the chunks that state the pixel format (IHDR, PLTE, tRNS), and
// the zlib container (RFC 1950) around the compressor's raw deflate stream,
// cut into IDAT chunks of exactly idatChunkSize bytes as the one chunk
// buffer fills up. One ChunkWriter serves one write; it borrows the output
// and never flushes it.
#pragma once

#include "deflate/ByteSink.h"
#include "image/ByteOutput.h"
#include "image/ExactImage.h"
#include "png/writer/PixelFormat.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class ChunkWriter {
public:
    // Bytes of IDAT data per chunk, and the size of the one chunk buffer.
    static constexpr std::uint32_t idatChunkSize = 65536;

    explicit ChunkWriter(ByteOutput& output);
    ChunkWriter(const ChunkWriter&) = delete;
    ChunkWriter& operator=(const ChunkWriter&) = delete;

    // Whole chunks
    void writeSignature();
    void writeHeaderChunk(std::uint32_t width, std::uint32_t height, std::uint8_t bitDepth, std::uint8_t colorType);
    // IHDR for format, then PLTE and tRNS where the format has them, each
    // carried chunk in its place around them: the file up to its first IDAT.
    void writeFormatChunks(const PixelFormat& format, std::uint32_t width, std::uint32_t height,
                           const std::vector<KeptChunk>& carried = {});
    // The carried chunks that follow the image data.
    void writeTrailingChunks(const std::vector<KeptChunk>& carried);
    // The carried chunks of one place, in their order.
    void writeCarried(const std::vector<KeptChunk>& carried, ChunkPlace place);
    // A whole chunk of any length up to the PNG standard's 2^31 - 1, straight to the output.
    void writeChunk(const char type[4], const std::uint8_t* bytes, std::uint32_t count);
    void writeEndChunk();

    // The chunk under construction
    void beginChunk(const char type[4]);
    void appendChunkData(const std::uint8_t* bytes, std::uint32_t count);
    void endChunk();

    // Zlib data in the IDAT chunk begun last, cut into chunks of exactly
    // idatChunkSize bytes; a full chunk goes out only once more data
    // follows, so the last is never empty.
    void writeIdatBytes(const std::uint8_t* bytes, std::size_t count);
    // The two header bytes: deflate with a 32 KiB window, the compression level.
    void writeZlibHeader(std::int32_t compressionLevel);
    // The Adler-32 of the uncompressed data, after the deflate stream.
    void finishZlibStream(std::uint32_t adlerSum);

    // The compressor's sink: its bytes become IDAT data. opening, if given,
    // runs once when the stream begins, so that a write can hold back the
    // file's first chunks until the compressor has finished its silent passes.
    class IdatSink : public ByteSink {
    public:
        explicit IdatSink(ChunkWriter& chunk, std::function<void()> opening = nullptr)
            : chunk(chunk), opening(std::move(opening)) {}
        void beginStream() override {
            if (!opening) return;
            const std::function<void()> once = std::move(opening);
            opening = nullptr;
            once();
        }
        void writeBytes(const std::uint8_t* bytes, std::size_t count) override {
            beginStream();
            chunk.writeIdatBytes(bytes, count);
        }

    private:
        ChunkWriter& chunk;
        std::function<void()> opening;
    };

    ByteOutput& output;
    std::vector<std::uint8_t> chunkData;
    std::array<std::uint8_t, 4> chunkType{};
    std::uint32_t chunkLength = 0;
};
