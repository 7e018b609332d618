/*
 * Checks the bytes a ChunkWriter puts out, from single chunks written straight into memory up to a
 * whole encoded image. The stream tests take one path: open an IDAT chunk, send bits through a
 * BitWriter into an IdatSink, flush, add the trailer, end the chunk, then split the output again
 * and compare. What they pin down is the framing: lengths, CRCs, the cut at 65536 bytes, and a
 * trailer that follows the data without a gap.
 */
#include "deflate/BitWriter.h"
#include "image/GraphicsExceptions.h"
#include "png/writer/ChunkWriter.h"
#include "tests/support/Encoding.h"
#include "tests/support/Fixtures.h"
#include "tests/support/PngOutput.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace {

// A chunk writer writing into memory, as a write sets it up.
struct ChunkHarness {
    // Must stay above encoder: members are initialised in declaration order, and encoder is built
    // from out.
    MemoryOutput out;
    ChunkWriter encoder{out};
    std::vector<std::uint8_t> bytes() const { return out.bytes; }
    // The chunks written so far, behind a signature so the splitter accepts them.
    std::vector<PngChunk> chunks() const {
        std::vector<std::uint8_t> file = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
        // One named copy, because bytes() returns by value and begin() and end() of two separate
        // calls would belong to different vectors.
        const std::vector<std::uint8_t> written = bytes();
        file.insert(file.end(), written.begin(), written.end());
        return splitChunks(file);
    }
};

}  // namespace

TEST(ChunkWriter, EndChunkIsTwelveFixedBytes) {
    ChunkHarness harness;
    harness.encoder.writeEndChunk();
    // Length 0, the letters IEND, then the CRC, which covers the type but not the length and so is
    // constant for an empty chunk.
    EXPECT_EQ(harness.bytes(), (std::vector<std::uint8_t>{0, 0, 0, 0, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82}));
}

TEST(ChunkWriter, HeaderChunkOfOnePixelImage) {
    ChunkHarness harness;
    harness.encoder.writeHeaderChunk(1, 1, 8, 2);
    const std::vector<PngChunk> chunks = harness.chunks();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[0].data, (std::vector<std::uint8_t>{0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0}));
    EXPECT_TRUE(chunks[0].crcValid);
}

TEST(ChunkWriter, AppendRefusesToOverrunTheBuffer) {
    ChunkHarness harness;
    harness.encoder.beginChunk("tEST");
    const std::vector<std::uint8_t> block(65535, 7);
    harness.encoder.appendChunkData(block.data(), 65535);
    const std::uint8_t two[2] = {1, 2};
    try {
        harness.encoder.appendChunkData(two, 2);
        ADD_FAILURE() << "overrun accepted";
    } catch (const EPngError& e) {
        EXPECT_STREQ(e.what(), "Output Buffer Overrun");
    }
    // 65535 + 2 would be 65537, one past the limit. The refused append must leave the length as it
    // was, or the single byte below would no longer fit.
    EXPECT_EQ(harness.encoder.chunkLength, 65535u);
    harness.encoder.appendChunkData(two, 1);  // exactly full is fine
    EXPECT_EQ(harness.encoder.chunkLength, 65536u);
}

TEST(ChunkWriter, ZlibHeaderByLevel) {
    // The top two bits of the second byte hold the level, and its low bits make the pair a
    // multiple of 31: for level 2, 0x789C = 30876 = 31 * 996.
    const std::uint8_t expected[4][2] = {{0x78, 0x01}, {0x78, 0x5E}, {0x78, 0x9C}, {0x78, 0xDA}};
    for (int level = 0; level < 4; ++level) {
        ChunkHarness harness;
        harness.encoder.beginChunk("IDAT");
        harness.encoder.writeZlibHeader(level);
        harness.encoder.endChunk();
        const std::vector<PngChunk> chunks = harness.chunks();
        ASSERT_EQ(chunks.size(), 1u);
        EXPECT_EQ(chunks[0].data, (std::vector<std::uint8_t>{expected[level][0], expected[level][1]}));
    }
}

TEST(ChunkWriter, IdatChunksAreCutAtExactly65536Bytes) {
    // streamBytes: bytes of deflate data written before the 4-byte trailer.
    struct Case { std::uint32_t streamBytes; std::vector<std::uint32_t> chunkSizes; };
    // The sizes in each case add up to streamBytes + 4. A chunk that is exactly full at the end is
    // not followed by an empty one.
    const Case cases[] = {
        {65532, {65536}},              // stream plus trailer fill one chunk exactly
        {65533, {65536, 1}},           // one byte more: the last trailer byte spills over
        {65531, {65535}},
        {65534, {65536, 2}},           // the trailer splits across the cut
        {65536, {65536, 4}},           // the data ends at the cut: the trailer forms its own chunk
        {65537, {65536, 5}},
        {2 * 65536 - 4, {65536, 65536}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.streamBytes);
        ChunkHarness harness;
        ChunkWriter& encoder = harness.encoder;
        encoder.beginChunk("IDAT");
        ChunkWriter::IdatSink sink(encoder);
        BitWriter writer(sink);
        std::vector<std::uint8_t> expected;
        for (std::uint32_t i = 0; i < c.streamBytes; ++i) {
            // Neighbouring bytes differ, so one lost or doubled at a cut shows up in the joined
            // data.
            const auto byte = static_cast<std::uint8_t>(i * 7 + 3);
            writer.writeBits(byte, 8);
            expected.push_back(byte);
        }
        // Flushing comes before the trailer, since bits still held by the writer would otherwise
        // land behind it or be lost.
        writer.flush();
        encoder.finishZlibStream(0x01020304);
        encoder.endChunk();
        expected.insert(expected.end(), {1, 2, 3, 4});
        const std::vector<PngChunk> chunks = harness.chunks();
        std::vector<std::uint32_t> sizes;
        std::vector<std::uint8_t> joined;
        for (const PngChunk& chunk : chunks) {
            EXPECT_EQ(chunk.type, "IDAT");
            EXPECT_TRUE(chunk.crcValid);
            sizes.push_back(static_cast<std::uint32_t>(chunk.data.size()));
            joined.insert(joined.end(), chunk.data.begin(), chunk.data.end());
        }
        EXPECT_EQ(sizes, c.chunkSizes);
        EXPECT_EQ(joined, expected);
    }
}

TEST(ChunkWriter, PartialLastBytePaddedWithZeros) {
    ChunkHarness harness;
    ChunkWriter& encoder = harness.encoder;
    encoder.beginChunk("IDAT");
    ChunkWriter::IdatSink sink(encoder);
    BitWriter writer(sink);
    // Bits fill a byte from its low end: five ones give 0x1F, where filling from the top would
    // give 0xF8. The trailer then starts on a whole byte.
    writer.writeBits(0x1F, 5);
    writer.flush();
    encoder.finishZlibStream(0xA1B2C3D4);
    encoder.endChunk();
    const std::vector<PngChunk> chunks = harness.chunks();
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].data, (std::vector<std::uint8_t>{0x1F, 0xA1, 0xB2, 0xC3, 0xD4}));
}

TEST(ChunkWriter, LargeIncompressibleImageSpansSeveralIdatChunks) {
    // Noise does not compress, so its stream is longer than one chunk.
    std::mt19937 random(11);
    std::vector<std::uint8_t> rgb(3 * 150 * 160);
    for (auto& byte : rgb) byte = static_cast<std::uint8_t>(random());
    const std::vector<std::uint8_t> file = encodeToMemory(makeRgbImage(150, 160, rgb));
    const std::vector<PngChunk> chunks = splitChunks(file);
    // IHDR, at least two IDAT and IEND: the 72000 noise bytes cannot fit in one chunk of 65536.
    ASSERT_GE(chunks.size(), 4u);
    EXPECT_EQ(chunks.front().type, "IHDR");
    EXPECT_EQ(chunks.back().type, "IEND");
    for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
        EXPECT_EQ(chunks[i].type, "IDAT");
        EXPECT_TRUE(chunks[i].crcValid);
        // Leaves out the last IDAT, which holds the remainder and may be shorter.
        if (i + 2 < chunks.size()) {
            EXPECT_EQ(chunks[i].data.size(), 65536u);
        }
    }
    EXPECT_EQ(decodeRgbPng(file).rgb, rgb);
}
