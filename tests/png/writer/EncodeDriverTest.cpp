// A whole write of rows in any pixel format: every colour type and bit depth
// the PNG standard allows, with a palette and its alphas or a colour key
// where the format has them, read back by libpng sample for sample; and a
// stop request that ends the write.
#include "image/GraphicsExceptions.h"
#include "png/writer/EncodeDriver.h"
#include "png/writer/PngEncoder.h"
#include "tests/support/LibpngReference.h"
#include "tests/support/PngOutput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>

namespace {

// Rows of random samples in format, packed as the PNG standard packs them:
// most significant bits first, 16-bit samples most significant byte first.
// The samples come back in samples, one per channel and pixel.
OutputRows randomRows(const PixelFormat& format, std::uint32_t width, std::uint32_t height, std::uint32_t seed,
                      std::vector<std::uint16_t>& samples) {
    OutputRows rows = makeOutputRows(format, width, height);
    std::mt19937 random(seed);
    const std::uint32_t channels = format.channels();
    const std::uint32_t depth = format.bitDepth;
    // Palette indexes stay within the palette; other samples take every value.
    const std::uint32_t limit =
        format.colorType == PixelFormat::palette ? static_cast<std::uint32_t>(format.paletteEntries.size()) : 1u << depth;
    samples.clear();
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = rows.row(y);
        for (std::uint32_t i = 0; i < width * channels; ++i) {
            // Runs of equal samples as well as noise, so that matches occur.
            const std::uint32_t value = (i / 7 + y) % 3 == 0 ? static_cast<std::uint32_t>(random() % limit) : (i / 5) % limit;
            samples.push_back(static_cast<std::uint16_t>(value));
            if (depth == 16) {
                row[2 * i] = static_cast<std::uint8_t>(value >> 8);
                row[2 * i + 1] = static_cast<std::uint8_t>(value);
            } else {
                const std::uint32_t bit = i * depth;
                row[bit / 8] = static_cast<std::uint8_t>(row[bit / 8] | value << (8 - depth - bit % 8));
            }
        }
    }
    return rows;
}

std::vector<std::uint8_t> written(const OutputRows& rows, const std::function<void(PngEncoder&)>& configure = nullptr) {
    PngEncoder encoder;
    encoder.costRefinement = true;
    if (configure) configure(encoder);
    MemoryOutput out;
    encoder.writeRows(out, rows);
    return std::move(out.bytes);
}

}  // namespace

TEST(WritePng, EveryColourTypeAndBitDepthReadsBackSampleForSample) {
    struct Case { std::uint8_t colorType, bitDepth; };
    const Case cases[] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                          {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        // Widths whose rows end inside a byte, and one pixel wide.
        for (const std::uint32_t width : {1u, 13u, 40u}) {
            SCOPED_TRACE(testing::Message() << "colour type " << int{c.colorType} << ", depth " << int{c.bitDepth}
                                            << ", width " << width);
            PixelFormat format;
            format.colorType = c.colorType;
            format.bitDepth = c.bitDepth;
            ASSERT_TRUE(format.isValid());
            if (c.colorType == PixelFormat::palette) {
                // Fewer entries than the depth allows, and alphas for the first few.
                const std::uint32_t entries = (1u << c.bitDepth) - (c.bitDepth > 1 ? 1 : 0);
                for (std::uint32_t i = 0; i < entries; ++i) {
                    format.paletteEntries.push_back({static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(255 - i),
                                                     static_cast<std::uint8_t>(i * 3 + 1)});
                }
                format.paletteAlphas = {0, 128};
            }
            std::vector<std::uint16_t> samples;
            const OutputRows rows = randomRows(format, width, 11, seed++, samples);
            const std::vector<std::uint8_t> file = written(rows);
            const LibpngSamples read = decodeSamplesWithLibpng(file);
            EXPECT_EQ(read.width, width);
            EXPECT_EQ(read.height, 11u);
            EXPECT_EQ(read.colorType, c.colorType);
            EXPECT_EQ(read.bitDepth, c.bitDepth);
            EXPECT_EQ(read.interlace, 0);
            EXPECT_EQ(read.samples, samples);
            if (c.colorType == PixelFormat::palette) {
                EXPECT_EQ(read.palette.size(), 3 * format.paletteEntries.size());
                EXPECT_EQ(read.palette[3], 7);
                EXPECT_EQ(read.transparency, format.paletteAlphas);
            } else {
                EXPECT_TRUE(read.palette.empty());
                EXPECT_FALSE(read.hasTransparency);
            }
        }
    }
}

TEST(WritePng, ColourKeysAreStatedInTwoBytesPerSample) {
    struct Case { std::uint8_t colorType, bitDepth; std::array<std::uint16_t, 3> key; std::vector<std::uint8_t> bytes; };
    const Case cases[] = {
        {0, 2, {3, 0, 0}, {0, 3}},
        {0, 16, {0x1234, 0, 0}, {0x12, 0x34}},
        {2, 8, {1, 2, 255}, {0, 1, 0, 2, 0, 255}},
        {2, 16, {0xFFFF, 0, 0x0102}, {0xFF, 0xFF, 0, 0, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "colour type " << int{c.colorType} << ", depth " << int{c.bitDepth});
        PixelFormat format;
        format.colorType = c.colorType;
        format.bitDepth = c.bitDepth;
        format.colorKey = c.key;
        std::vector<std::uint16_t> samples;
        const LibpngSamples read = decodeSamplesWithLibpng(written(randomRows(format, 9, 4, 77, samples)));
        EXPECT_EQ(read.samples, samples);
        EXPECT_TRUE(read.hasTransparency);
        EXPECT_EQ(read.transparency, c.bytes);
    }
}

TEST(WritePng, ChunksComeInTheOrderThePngStandardAsks) {
    PixelFormat format;
    format.colorType = PixelFormat::palette;
    format.bitDepth = 2;
    format.paletteEntries = {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}};
    format.paletteAlphas = {10};
    std::vector<std::uint16_t> samples;
    const std::vector<PngChunk> chunks = splitChunks(written(randomRows(format, 30, 20, 5, samples)));
    ASSERT_GE(chunks.size(), 5u);
    EXPECT_EQ(chunks[0].type, "IHDR");
    EXPECT_EQ(chunks[1].type, "PLTE");
    EXPECT_EQ(chunks[1].data, (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(chunks[2].type, "tRNS");
    EXPECT_EQ(chunks[2].data, std::vector<std::uint8_t>{10});
    EXPECT_EQ(chunks[3].type, "IDAT");
    EXPECT_EQ(chunks.back().type, "IEND");
}

TEST(WritePngThreads, AStopRequestEndsTheWriteWithAbortAndNothingHeld) {
    // Stops at once, at the first poll of a later phase, and far into the
    // compressor: the write always ends with "Abort", and the compressor
    // holds nothing afterwards.
    std::vector<std::uint16_t> samples;
    const OutputRows rows = randomRows(PixelFormat::rgb8(), 300, 200, 3, samples);
    for (const std::uint32_t threads : {1u, 2u}) {
        for (const int pollsBeforeStop : {0, 3, 200, 3000}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, stop after " << pollsBeforeStop << " polls");
            std::atomic<int> polls{0};
            PngEncoder encoder;
            encoder.costRefinement = true;
            encoder.threadCount = threads;
            encoder.setStopCheck([&polls, pollsBeforeStop] { return polls++ >= pollsBeforeStop; });
            MemoryOutput out;
            try {
                encoder.writeRows(out, rows);
                ADD_FAILURE() << "the write ran to its end";
            } catch (const EGraphicsAbort& abort) {
                EXPECT_STREQ(abort.what(), "Abort");
            }
            EXPECT_FALSE(encoder.compressor.holdsWorkspaces());
        }
    }
}

TEST(WritePng, AKeptGroupingGivesTheBytesOfAFreshPlan) {
    // A quick write leaves its rows' grouping for a full write of the same
    // rows; one made for other filters must neither be used nor stay.
    PixelFormat rgb;
    rgb.colorType = PixelFormat::rgb;
    rgb.bitDepth = 8;
    PixelFormat palette;
    palette.colorType = PixelFormat::palette;
    palette.bitDepth = 4;
    for (std::uint8_t i = 0; i < 16; ++i) palette.paletteEntries.push_back({i, static_cast<std::uint8_t>(3 * i), 9});
    for (const PixelFormat& format : {rgb, palette}) {
        SCOPED_TRACE(int{format.colorType});
        std::vector<std::uint16_t> samples;
        const OutputRows rows = randomRows(format, 40, 30, 7, samples);
        PngWriteOptions quick;
        quick.compressionLevel = 0;
        PngWriteOptions full;
        full.costRefinement = true;
        PngWriteOptions someFilters = quick;
        someFilters.filterMask = 0x3;
        const auto write = [&](const PngWriteOptions& options, KeptGrouping* kept) {
            DeflateCompressor compressor;
            MemoryOutput out;
            writePng(out, rows, options, compressor, nullptr, StopRequest::none(), {}, kept);
            return std::move(out.bytes);
        };
        const std::vector<std::uint8_t> fresh = write(full, nullptr);

        KeptGrouping kept;
        EXPECT_EQ(write(quick, &kept), write(quick, nullptr));
        ASSERT_TRUE(kept.held);
        EXPECT_EQ(kept.grouping.rowFilterChoices.size(), 2u * 30);
        ASSERT_FALSE(kept.grouping.groups.empty());
        EXPECT_EQ(kept.grouping.groups.back().endRow, 30u);
        const RowGrouping quickGrouping = kept.grouping;
        EXPECT_EQ(write(full, &kept), fresh);
        EXPECT_FALSE(kept.held) << "taken by the write";

        KeptGrouping other;
        write(someFilters, &other);
        EXPECT_EQ(other.filterMask, 0x3u);
        // Sub alone against every filter: the candidates differ, so a wrong grouping would show.
        EXPECT_NE(other.grouping.rowFilterChoices, quickGrouping.rowFilterChoices);
        EXPECT_EQ(write(full, &other), fresh);
        EXPECT_TRUE(other.held);
        EXPECT_EQ(other.filterMask, full.filterMask);
        EXPECT_EQ(other.grouping.rowFilterChoices, quickGrouping.rowFilterChoices);
    }
}
