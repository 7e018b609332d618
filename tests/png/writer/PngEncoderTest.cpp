/*
 * Writes small images with PngEncoder and checks the files from outside: pixels through libpng,
 * the deflate stream through zlib and a block lister. Most tests go through encodeToMemory, with a
 * callback that changes options before the write; those about reuse, refusal and stopping hold an
 * encoder of their own, because its state after a write is what they examine. Progress reports
 * arrive in a ProgressLog handed over as the callback's user pointer, which also tells the
 * callback when to ask for a stop. The thread tests compare whole files byte for byte with one
 * written without setting a thread count.
 */
#include "deflate/SymbolBuffer.h"
#include "image/GraphicsExceptions.h"
#include "png/writer/PngEncoder.h"
#include "png/writer/BlockPlanning.h"
#include "tests/support/Encoding.h"
#include "tests/support/Files.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LibpngReference.h"
#include "tests/support/PngOutput.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <random>

// Pins the values an encoder has before any setter is called. Tests that set only one option
// depend on the rest staying as they are here.
TEST(PngEncoder, DefaultsAfterConstruction) {
    const PngEncoder encoder;
    EXPECT_EQ(encoder.compressionLevel, 2);
    EXPECT_EQ(encoder.filterMask, 0xFFFFFFFFu);
    EXPECT_FALSE(encoder.costRefinement);
    EXPECT_TRUE(encoder.replacementAnalysis);
    EXPECT_FALSE(encoder.statisticsSplit);
    EXPECT_EQ(SymbolBuffer::symbolCapacity, 65536u);
    EXPECT_EQ(encoder.progressFunction, nullptr);
}

// A row of 37 pixels is 111 bytes, not a multiple of 4, so a mistake over row padding would show
// up as shifted pixels.
TEST(PngEncoder, RoundTripsThroughLibpng) {
    const std::vector<std::uint8_t> rgb = makeTestPicture(37, 23, 5);
    const BitmapImage image = makeRgbImage(37, 23, rgb);
    const RgbImage decoded = decodeRgbPng(encodeToMemory(image));
    EXPECT_EQ(decoded.width, 37u);
    EXPECT_EQ(decoded.height, 23u);
    EXPECT_EQ(decoded.rgb, rgb);
}

namespace {

// Turns an exception into its text, so that a test can compare it in one line. A call that throws
// nothing gives "no exception", which then appears in the failure message. Only the text is
// compared, not the exception's type, and anything not derived from std::exception passes through.
std::string messageOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no exception";
}

// One log serves one encoder. Nothing clears it between writes, so a second write adds its reports
// to those of the first.
struct ProgressLog {
    std::vector<std::uint32_t> percents;
    std::vector<std::size_t> streamPositions;
    bool badPass = false;
    void* userValue = nullptr;
    std::size_t abortAt = 0;  // the report (from 1) that asks to stop; 0 never
    const MemoryOutput* stream = nullptr;  // the write's output, whose size each report records
};

void recordProgress(BitmapImageCoder& coder, void* data, std::uint32_t pass, std::uint32_t passCount,
                    std::uint32_t percent, bool& abort) {
    // The cast is valid only because the tests register the address of a ProgressLog together with
    // this function.
    auto* log = static_cast<ProgressLog*>(data);
    log->userValue = data;
    // Once set, the flag stays set, so a single wrong report anywhere in the write is still seen
    // at the end. Pass 1 of 1 is expected even when cost refinement makes the encoder go through
    // the image twice.
    log->badPass |= pass != 1 || passCount != 1;
    log->percents.push_back(percent);
    EXPECT_NE(dynamic_cast<PngEncoder*>(&coder), nullptr);
    if (log->stream != nullptr) log->streamPositions.push_back(log->stream->bytes.size());
    // The report is added before the count is compared, so abortAt 4 stops at the fourth report.
    // The count is at least 1 here, which is why 0 matches no report.
    abort = log->percents.size() == log->abortAt;
}

}  // namespace

TEST(PngEncoder, OptionSetters) {
    PngEncoder encoder;
    EXPECT_EQ(messageOf([&] { encoder.setCompressionLevel(4); }), "Invalid Compression Level");
    EXPECT_EQ(messageOf([&] { encoder.setCompressionLevel(-1); }), "Invalid Compression Level");
    // Both refused values must leave the level as it was, so the check has to come before the
    // first valid call.
    EXPECT_EQ(encoder.compressionLevel, 2);
    encoder.setCompressionLevel(0);
    EXPECT_EQ(messageOf([&] { encoder.setCompressionLevel(7); }), "Invalid Compression Level");
    // The next write still uses level 0.
    MemoryOutput out;
    encoder.writeImage(out, makeRgbImage(3, 3, makeTestPicture(3, 3, 1)));
    const std::vector<PngChunk> chunks = splitChunks(out.bytes);
    // Chunk 1 follows the header chunk and holds the start of the zlib stream. Its second byte
    // carries the level hint in the top two bits; 0x01 has them at zero, the mark of the fastest
    // level. This shows that the refused 7 did not replace the 0 set before it.
    EXPECT_EQ(chunks[1].data[1], 0x01);
    encoder.setUseFilters(false);
    // Only the lowest bit is left, which stands for filter type 0, the unfiltered row. Switching
    // filters back on sets every bit and does not bring back an earlier custom mask.
    EXPECT_EQ(encoder.filterMask, 1u);
    encoder.setUseFilters(true);
    EXPECT_EQ(encoder.filterMask, 0xFFFFFFFFu);
}

TEST(PngEncoder, RefusesImagesItCannotWrite) {
    struct Case { const char* name; std::uint32_t colors, bits, width, height; };
    const Case cases[] = {{"8-bit", 256, 8, 4, 4}, {"no width", 0, 24, 0, 5}, {"no height", 0, 24, 5, 0}};
    // One encoder goes through all the refusals and then writes the good image, so anything a
    // refused write left behind would show in the later output.
    PngEncoder encoder;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapImage image;
        image.setSize(c.colors, c.bits, c.width, c.height);
        MemoryOutput out;
        EXPECT_EQ(messageOf([&] { encoder.writeImage(out, image); }), "Invalid Image Size");
        EXPECT_TRUE(out.bytes.empty());  // nothing written
        EXPECT_FALSE(encoder.compressor.holdsWorkspaces());  // workspaces released on the way out
    }
    // The same encoder then writes a good image, twice, to the same bytes.
    const BitmapImage good = makeRgbImage(17, 9, makeTestPicture(17, 9, 2));
    encoder.costRefinement = true;
    MemoryOutput first;
    MemoryOutput second;
    encoder.writeImage(first, good);
    encoder.writeImage(second, good);
    EXPECT_EQ(first.bytes, second.bytes);
    // Compares the reused encoder with a separate write. Two equal files from the same encoder
    // could still share the same leftover state.
    EXPECT_EQ(first.bytes, encodeToMemory(good));
}

TEST(PngEncoder, ProgressOfBothPassesAndNothingWrittenBeforeTheFinalPass) {
    ProgressLog log;
    const std::vector<std::uint8_t> rgb = makeTestPicture(64, 48, 6);
    PngEncoder encoder;
    encoder.costRefinement = true;
    encoder.setProgressFunction(recordProgress, &log);
    MemoryOutput out;
    log.stream = &out;
    encoder.writeImage(out, makeRgbImage(64, 48, rgb));
    EXPECT_EQ(decodeRgbPng(out.bytes).rgb, rgb);
    EXPECT_FALSE(log.badPass);
    EXPECT_EQ(log.userValue, &log);
    ASSERT_GE(log.percents.size(), 4u);
    std::size_t finalPassStart = 0;
    // Finds the last report of 0, which opens the final pass. The loop starts at 1 because the
    // first report belongs to the refinement pass. For reports of 0, 100, 0, 100 the result is 2.
    for (std::size_t i = 1; i < log.percents.size(); ++i) {
        if (log.percents[i] == 0) finalPassStart = i;
    }
    ASSERT_GT(finalPassStart, 0u) << "two passes, each starting at 0";
    for (std::size_t i = 0; i < log.percents.size(); ++i) {
        EXPECT_LE(log.percents[i], 100u);
        if (i < finalPassStart) {
            EXPECT_EQ(log.streamPositions[i], 0u) << "written during the refinement pass";
        } else {
            // The signature takes 8 bytes and the header chunk 25, 13 of data and 12 of framing,
            // so 33 bytes must be out before the final pass makes its first report.
            EXPECT_GE(log.streamPositions[i], 33u) << "signature and header come first";
        }
    }
    // The report just before the final pass must close the refinement pass at 100, so each pass
    // runs its own full scale instead of sharing one.
    EXPECT_EQ(log.percents[finalPassStart - 1], 100u);
    EXPECT_EQ(log.percents.back(), 100u);
}

TEST(PngEncoder, AbortFlagStopsTheWriteWithEverythingReleased) {
    const BitmapImage image = makeRgbImage(64, 48, makeTestPicture(64, 48, 6));
    // The first report of each pass, and the last of all.
    for (const std::size_t abortAt : {std::size_t{1}, std::size_t{4}}) {
        SCOPED_TRACE(abortAt);
        PngEncoder encoder;
        encoder.costRefinement = true;
        ProgressLog log;
        log.abortAt = abortAt;
        encoder.setProgressFunction(recordProgress, &log);
        MemoryOutput out;
        EXPECT_EQ(messageOf([&] { encoder.writeImage(out, image); }), "Abort");
        EXPECT_EQ(log.percents.size(), abortAt) << "no report after the one that asked to stop";
        EXPECT_FALSE(encoder.compressor.holdsWorkspaces());
        // The same encoder then writes the whole image.
        log.abortAt = 0;
        // The encoder still reports to the same log, whose count goes on from the stopped write.
        // With abortAt back at 0 no count can match, so this write runs to its end.
        MemoryOutput again;
        encoder.writeImage(again, image);
        EXPECT_EQ(decodeRgbPng(again.bytes).rgb, makeTestPicture(64, 48, 6));
    }
}

TEST(PngEncoder, UnfilteredImageIsOneBlockOfRawRows) {
    const std::uint32_t width = 9, height = 7;
    const std::vector<std::uint8_t> rgb = makeTestPicture(width, height, 12);
    const std::vector<std::uint8_t> file =
        encodeToMemory(makeRgbImage(width, height, rgb), [](PngEncoder& encoder) { encoder.setUseFilters(false); });
    const std::vector<std::uint8_t> stream = idatStream(splitChunks(file));
    // Each row is one type byte and 27 colour bytes, so seven rows make 196 bytes.
    std::vector<std::uint8_t> filtered((3 * width + 1) * height);
    uLongf size = static_cast<uLongf>(filtered.size());
    // zlib takes the buffer's capacity in size and returns the length it wrote. A longer stream
    // fails with an error and a shorter one is caught by the size check that follows.
    ASSERT_EQ(uncompress(filtered.data(), &size, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
    ASSERT_EQ(size, filtered.size());
    for (std::uint32_t y = 0; y < height; ++y) {
        EXPECT_EQ(filtered[(3 * width + 1) * y], 0) << "row " << y;
        // The type byte shifts the pixels by one: row 1 starts at byte 28 of the filtered data,
        // and its pixels at byte 29.
        EXPECT_TRUE(std::equal(rgb.begin() + 3 * width * y, rgb.begin() + 3 * width * (y + 1),
                               filtered.begin() + (3 * width + 1) * y + 1));
    }
    EXPECT_EQ(listDeflateBlocks(stream).size(), 1u);
}

TEST(PngEncoder, SingleBlockEstimateFromByteFrequencies) {
    // One pixel wide, two rows: the filtered bytes are 0 5 5 5 | 0 5 7 9.
    const std::uint8_t bytes[8] = {0, 5, 5, 5, 0, 5, 7, 9};
    // Byte 5 occurs four times in eight, so its length is 3 + 1 = 4. Byte 0 occurs twice and gets
    // 5, while 7 and 9 occur once and get 6.
    const BlockPlan plan = singleBlockPlan(bytes, 8);
    EXPECT_EQ(plan.blockEnds, std::vector<std::uint32_t>{8});
    EXPECT_EQ(plan.blockTypes, std::vector<std::uint8_t>{1});
    // 3 - log2(count / 8), truncated: half the block gives 4, a quarter 5, an eighth 6.
    EXPECT_EQ(plan.blockLiteralLengths[5], 4);
    EXPECT_EQ(plan.blockLiteralLengths[0], 5);
    EXPECT_EQ(plan.blockLiteralLengths[7], 6);
    EXPECT_EQ(plan.blockLiteralLengths[9], 6);
    EXPECT_EQ(plan.blockLiteralLengths[1], 0);  // absent bytes
    EXPECT_EQ(plan.blockLiteralLengths[256], 0);
    // Bytes alone say nothing about matches, so the length codes get a flat 6 and the distance
    // codes a flat 5. Both ends of each range are checked.
    EXPECT_EQ(plan.blockLiteralLengths[257], 6);
    EXPECT_EQ(plan.blockLiteralLengths[285], 6);
    EXPECT_EQ(plan.blockDistanceLengths[0], 5);
    EXPECT_EQ(plan.blockDistanceLengths[29], 5);
}

TEST(PngEncoder, LongBlocksNeedSeveralBatches) {
    // Noise is mostly literals: more than one batch's worth of symbols in one block.
    std::mt19937 random(21);
    // The image has 78000 bytes of noise and 130 type bytes. With hardly any matches, that gives
    // more symbols than the 65535 allowed in one block.
    std::vector<std::uint8_t> rgb(3 * 200 * 130);
    for (auto& byte : rgb) byte = static_cast<std::uint8_t>(random());
    const std::vector<std::uint8_t> file =
        encodeToMemory(makeRgbImage(200, 130, rgb), [](PngEncoder& encoder) { encoder.setUseFilters(false); });
    const std::vector<DeflateBlockInfo> blocks = listDeflateBlocks(idatStream(splitChunks(file)));
    ASSERT_GE(blocks.size(), 2u);
    for (const DeflateBlockInfo& block : blocks) EXPECT_LE(block.symbolCount, 65535u);
    EXPECT_EQ(decodeRgbPng(file).rgb, rgb);
}

TEST(PngEncoder, StatisticsSplitCutsWhereTheContentChanges) {
    // Noise above, a smooth gradient below: the symbol mix changes half way.
    const std::uint32_t width = 100, height = 100;
    std::mt19937 random(8);
    std::vector<std::uint8_t> rgb(3 * width * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < 3 * width; ++x) {
            // The lower half holds the pixel's column in all three channels, so each row is the
            // same grey ramp from 0 to 99 and compresses into long matches, unlike the noise above
            // it.
            rgb[3 * width * y + x] = y < height / 2 ? static_cast<std::uint8_t>(random()) : static_cast<std::uint8_t>(x / 3);
        }
    }
    const BitmapImage image = makeRgbImage(width, height, rgb);
    const auto blockCount = [&](bool split) {
        const std::vector<std::uint8_t> file = encodeToMemory(image, [split](PngEncoder& encoder) {
            encoder.setUseFilters(false);
            encoder.statisticsSplit = split;
        });
        EXPECT_EQ(decodeRgbPng(file).rgb, rgb);
        return listDeflateBlocks(idatStream(splitChunks(file))).size();
    };
    // The filtered image is 100 rows of 301 bytes, 30100 in all, so the symbol limit cannot force
    // a second block. The extra blocks in the next check come from the statistics split alone.
    EXPECT_EQ(blockCount(false), 1u);
    EXPECT_GE(blockCount(true), 2u);

    // Fewer than 1000 symbols are never split.
    const std::vector<std::uint8_t> small = encodeToMemory(makeRgbImage(10, 10, makeTestPicture(10, 10, 3)),
                                                           [](PngEncoder& encoder) { encoder.statisticsSplit = true; });
    // Ten rows of 31 bytes give at most 310 symbols from the data, well below the limit.
    EXPECT_EQ(listDeflateBlocks(idatStream(splitChunks(small))).size(), 1u);
}

TEST(EncodeThreads, CorpusCropsWriteTheSameBytesOnOneTwoAndThreeThreads) {
    // Crops keep it quick under the sanitizers; a photo, a screenshot and a small whole file.
    struct Case { const char* file; std::uint32_t left, top, width, height; };
    const Case cases[] = {
        {"photos/kodim23.png", 300, 180, 128, 96},
        {"screens/shot1.png", 0, 0, 320, 180},
        {"pngsuite/basn2c08.png", 0, 0, 32, 32},
    };
    struct Options { const char* name; std::function<void(PngEncoder&)> apply; };
    const Options optionSets[] = {
        {"default", [](PngEncoder&) {}},
        {"-F", [](PngEncoder& encoder) { encoder.setCompressionLevel(0); }},
        {"-P -S", [](PngEncoder& encoder) { encoder.setUseFilters(false); encoder.statisticsSplit = true; }},
    };
    for (const Case& c : cases) {
        const LibpngImage whole = decodeWithLibpng(corpusPath(c.file));
        // These must stop the test, not just record a failure: the iterator arithmetic below would
        // run outside the decoded picture if the crop did not fit.
        ASSERT_LE(c.left + c.width, whole.width);
        ASSERT_LE(c.top + c.height, whole.height);
        std::vector<std::uint8_t> rgb;
        for (std::uint32_t y = c.top; y < c.top + c.height; ++y) {
            // The row offset is computed in size_t before it is tripled, so a large picture cannot
            // overflow 32 bits.
            const auto start = whole.rgb.begin() + 3 * (static_cast<std::size_t>(y) * whole.width + c.left);
            rgb.insert(rgb.end(), start, start + 3 * c.width);
        }
        const BitmapImage image = makeRgbImage(c.width, c.height, rgb);
        for (const Options& options : optionSets) {
            SCOPED_TRACE(testing::Message() << c.file << " " << options.name);
            const std::vector<std::uint8_t> serial = encodeToMemory(image, options.apply);
            // The reference file is decoded once. The threaded files need no decoding of their
            // own, because equal bytes hold equal pixels.
            EXPECT_EQ(decodeRgbPng(serial).rgb, rgb);
            for (std::uint32_t threads : {2u, 3u}) {
                const std::vector<std::uint8_t> parallel = encodeToMemory(image, [&](PngEncoder& encoder) {
                    options.apply(encoder);
                    encoder.threadCount = threads;
                });
                EXPECT_EQ(parallel, serial) << threads << " threads";
            }
        }
    }
}

TEST(WriteThreads, EveryThreadCountWritesTheSameBytes) {
    struct Case { const char* name; std::uint32_t width, height; };
    const Case cases[] = {
        {"tall, many row tasks", 60, 700},
        {"wide", 900, 40},
        {"one row", 50, 1},
        {"one pixel", 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BitmapImage image = makeRgbImage(c.width, c.height, makeTestPicture(c.width, c.height, c.width + 3));
        const std::vector<std::uint8_t> serial = encodeToMemory(image);
        // Seven threads are more than the single row of the last two cases can keep busy, so
        // threads left without work must not change the output or hang the write.
        for (std::uint32_t threads : {2u, 3u, 7u}) {
            EXPECT_EQ(encodeToMemory(image, [threads](PngEncoder& encoder) { encoder.threadCount = threads; }), serial)
                << threads << " threads";
        }
    }
}
