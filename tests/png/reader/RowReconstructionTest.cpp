// Row reconstruction: the five filters with the right left-neighbour
// distance, Adam7 placement, the conversions into the raster, and progress.
#include "png/reader/PngDecoder.h"

#include "tests/png/reader/PngTestFiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

using namespace pngtest;

namespace {

// The forward filters of the PNG standard (9.2), written plainly: the test's
// own encoder for rows that the reader must decode.
Bytes filterRow(std::uint8_t type, const Bytes& row, const Bytes& above, std::size_t distance) {
    Bytes out = {type};
    for (std::size_t i = 0; i < row.size(); ++i) {
        const int left = i >= distance ? row[i - distance] : 0;
        const int up = above[i];
        const int upperLeft = i >= distance ? above[i - distance] : 0;
        int prediction = 0;
        switch (type) {
        case 1: prediction = left; break;
        case 2: prediction = up; break;
        case 3: prediction = (left + up) / 2; break;
        case 4: {
            const int estimate = left + up - upperLeft;
            const int toLeft = std::abs(estimate - left);
            const int toUp = std::abs(estimate - up);
            const int toUpperLeft = std::abs(estimate - upperLeft);
            prediction = toLeft <= toUp && toLeft <= toUpperLeft ? left : toUp <= toUpperLeft ? up : upperLeft;
            break;
        }
        default: break;
        }
        out.push_back(static_cast<std::uint8_t>(row[i] - prediction));
    }
    return out;
}

// Rows filtered with the given types in turn.
Bytes filterRows(const std::vector<Bytes>& rows, std::size_t distance, const Bytes& types) {
    Bytes out;
    Bytes above(rows[0].size(), 0);
    for (std::size_t y = 0; y < rows.size(); ++y) {
        const Bytes filtered = filterRow(types[y % types.size()], rows[y], above, distance);
        out.insert(out.end(), filtered.begin(), filtered.end());
        above = rows[y];
    }
    return out;
}

struct ProgressCall {
    std::uint32_t pass;
    std::uint32_t passCount;
    std::uint32_t percent;
    bool operator==(const ProgressCall& other) const {
        return pass == other.pass && passCount == other.passCount && percent == other.percent;
    }
};

std::vector<ProgressCall>* progressCalls = nullptr;

void recordProgress(BitmapImageCoder&, void*, std::uint32_t pass, std::uint32_t passCount, std::uint32_t percent,
                    bool& abort) {
    progressCalls->push_back({pass, passCount, percent});
    abort = true;  // a PNG read ignores it
}

}  // namespace

TEST(RowReconstruction, EveryFilterWithItsPixelDistance) {
    struct Format {
        const char* name;
        std::uint8_t colorType;
        std::uint8_t depth;
        std::size_t bytesPerPixel;
    };
    const Format formats[] = {
        {"grey 8", 0, 8, 1}, {"grey 16", 0, 16, 2},  {"RGB 8", 2, 8, 3},  {"RGB 16", 2, 16, 6},
        {"grey-alpha 16", 4, 16, 4}, {"RGBA 8", 6, 8, 4}, {"RGBA 16", 6, 16, 8},
    };
    // Rows of bytes that make every predictor case happen; then wider rows
    // of random bytes from a small range, full of Paeth ties, and of random
    // bytes of the whole range.
    struct Pixels {
        std::uint32_t width;
        std::uint32_t height;
        int range;  // 0: the formula
    };
    const Pixels pixelSets[] = {{5, 10, 0}, {37, 12, 3}, {37, 12, 256}};
    std::mt19937 random(41);
    for (const Pixels& p : pixelSets) {
        for (const Format& f : formats) {
            SCOPED_TRACE(testing::Message() << f.name << ", width " << p.width << ", range " << p.range);
            const std::uint32_t width = p.width;
            const std::uint32_t height = p.height;
            // Alpha opaque so pixels are the samples.
            std::vector<Bytes> rows(height);
            for (std::uint32_t y = 0; y < height; ++y) {
                for (std::size_t i = 0; i < width * f.bytesPerPixel; ++i) {
                    const std::size_t formula = (y * 37 + i * i * 11 + (i % 3) * 90) & 0xFF;
                    rows[y].push_back(static_cast<std::uint8_t>(p.range == 0 ? formula : random() % p.range));
                }
            }
            const std::size_t sampleBytes = f.depth / 8;
            if (f.colorType == 4 || f.colorType == 6) {
                const std::size_t channels = f.colorType == 4 ? 2 : 4;
                for (Bytes& row : rows) {
                    for (std::size_t x = 0; x < width; ++x) row[(x * channels + channels - 1) * sampleBytes] = 0xFF;
                }
            }
            const Bytes raw = filterRows(rows, f.bytesPerPixel, {0, 1, 2, 3, 4, 4, 3, 2, 1});
            const Outcome outcome =
                decode(PngFile().header(width, height, f.depth, f.colorType).imageData(zlibCompress(raw)).end().bytes);
            ASSERT_EQ(outcome.error, "");
            for (std::uint32_t y = 0; y < height; ++y) {
                for (std::uint32_t x = 0; x < width; ++x) {
                    const std::uint8_t* pixel = &rows[y][x * f.bytesPerPixel];
                    // High bytes of the colour samples; full alpha leaves them as they are.
                    Bytes want;
                    if (f.colorType == 2 || f.colorType == 6) {
                        want = {pixel[0], pixel[sampleBytes], pixel[2 * sampleBytes]};
                    } else {
                        want = {pixel[0], pixel[0], pixel[0]};
                    }
                    ASSERT_EQ(rgbAt(outcome.image, x, y), want) << "pixel " << x << ", " << y;
                }
            }
        }
    }
}

TEST(RowReconstruction, FilterTypeFiveIsRefusedAfterTheRowsBefore) {
    const Bytes raw = {0, 11, 22, 2, 1, 1, 5, 0, 0};
    const Outcome outcome = decode(PngFile().header(2, 3, 8, 0).imageData(zlibCompress(raw)).end().bytes);
    EXPECT_EQ(outcome.error, "Invalid Filter Method");
    EXPECT_EQ(outcome.image.rowData(0)[1], 22);
    EXPECT_EQ(outcome.image.rowData(1)[0], 12);
    EXPECT_EQ(outcome.image.rowData(1)[1], 23);
}

TEST(RowReconstruction, PackedAndWideSamples) {
    struct Case {
        const char* name;
        std::uint8_t colorType;
        std::uint8_t depth;
        std::uint32_t width;
        Bytes row;            // unfiltered data of the one row
        Bytes storedPixels;   // what the raster row holds, before padding
    };
    const Case cases[] = {
        // 1-bit rows are copied as they are, padding bits included.
        {"1-bit grey", 0, 1, 10, {0xA5, 0xC0}, {0xA5, 0xC0}},
        // Depth 2 becomes one byte per pixel, most significant pair first.
        {"2-bit grey", 0, 2, 5, {0x1B, 0xC0}, {0, 1, 2, 3, 3}},
        {"4-bit grey keeps its packing", 0, 4, 3, {0x1F, 0xA0}, {0x1F, 0xA0}},
        {"16-bit grey keeps the high byte", 0, 16, 2, {0x12, 0x34, 0xFE, 0xDC}, {0x12, 0xFE}},
        // Grey 0x8000 with alpha 0xFFFF, then alpha 0 over the default black.
        {"16-bit grey-alpha", 4, 16, 2, {0x80, 0x00, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00}, {0x80, 0}},
        // Red with alpha 128 over black: red 255 * 128 / 255 = 128; stored blue, green, red.
        {"RGBA half red", 6, 8, 1, {255, 0, 0, 128}, {0, 0, 128}},
        {"RGB 16", 2, 16, 1, {1, 2, 3, 4, 5, 6}, {5, 3, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = decode(
            PngFile().header(c.width, 1, c.depth, c.colorType).imageData(zlibCompress(concat({Bytes{0}, c.row}))).end().bytes);
        ASSERT_EQ(outcome.error, "");
        EXPECT_EQ(Bytes(outcome.image.rowData(0), outcome.image.rowData(0) + c.storedPixels.size()), c.storedPixels);
    }
}

TEST(RowReconstruction, OneBitImageOfWidthOneUsesTheTopBitOfEachRowByte) {
    const Outcome outcome = decode(PngFile().header(1, 2, 1, 0).imageData(zlibCompress({0, 0x7F, 0, 0x80})).end().bytes);
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(rgbAt(outcome.image, 0, 0), (Bytes{0, 0, 0}));
    EXPECT_EQ(rgbAt(outcome.image, 0, 1), (Bytes{255, 255, 255}));
}

TEST(RowReconstruction, AlphaBlendsAgainstTheBackground) {
    // bKGD keeps the high byte of each 16-bit sample.
    const Outcome grey = decode(PngFile()
                                    .header(2, 1, 16, 4)
                                    .chunk("bKGD", {0x40, 0x99})
                                    .imageData(zlibCompress({0, 0x80, 0, 0, 0, 0xC8, 0x00, 0x33, 0x00}))
                                    .end()
                                    .bytes);
    ASSERT_EQ(grey.error, "");
    EXPECT_EQ(grey.image.rowData(0)[0], 0x40);                                // alpha 0: the background
    EXPECT_EQ(grey.image.rowData(0)[1], (0xC8 * 0x33 + (255 - 0x33) * 0x40) / 255);
    const Outcome color = decode(PngFile()
                                     .header(1, 1, 8, 6)
                                     .chunk("bKGD", {0x10, 0, 0x20, 0, 0x30, 0})
                                     .imageData(zlibCompress({0, 200, 100, 50, 64}))
                                     .end()
                                     .bytes);
    ASSERT_EQ(color.error, "");
    EXPECT_EQ(rgbAt(color.image, 0, 0),
              (Bytes{static_cast<std::uint8_t>((200 * 64 + 191 * 0x10) / 255),
                     static_cast<std::uint8_t>((100 * 64 + 191 * 0x20) / 255),
                     static_cast<std::uint8_t>((50 * 64 + 191 * 0x30) / 255)}));
}

TEST(RowReconstruction, Adam7PutsEveryPixelInPlace) {
    // Pass origins and steps of Adam7 (the PNG standard, 8.2), as a matrix of pass numbers.
    const int passOf[8][8] = {
        {1, 6, 4, 6, 2, 6, 4, 6}, {7, 7, 7, 7, 7, 7, 7, 7}, {5, 6, 5, 6, 5, 6, 5, 6}, {7, 7, 7, 7, 7, 7, 7, 7},
        {3, 6, 4, 6, 3, 6, 4, 6}, {7, 7, 7, 7, 7, 7, 7, 7}, {5, 6, 5, 6, 5, 6, 5, 6}, {7, 7, 7, 7, 7, 7, 7, 7},
    };
    struct Size {
        std::uint32_t width;
        std::uint32_t height;
    };
    for (const Size size : {Size{8, 8}, Size{1, 1}, Size{3, 5}, Size{13, 9}}) {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        auto value = [](std::uint32_t x, std::uint32_t y) { return static_cast<std::uint8_t>(y * 16 + x + 1); };
        // Each pass's rows, in pass order, each row its pixels left to right.
        Bytes raw;
        std::vector<std::size_t> passPixels(8, 0);
        for (int pass = 1; pass <= 7; ++pass) {
            for (std::uint32_t y = 0; y < size.height; ++y) {
                Bytes row;
                for (std::uint32_t x = 0; x < size.width; ++x) {
                    if (passOf[y % 8][x % 8] == pass) row.push_back(value(x, y));
                }
                if (row.empty()) continue;
                raw.push_back(0);
                raw.insert(raw.end(), row.begin(), row.end());
                passPixels[pass] += row.size();
            }
        }
        if (size.width == 8 && size.height == 8) {
            EXPECT_EQ(passPixels, (std::vector<std::size_t>{0, 1, 1, 2, 4, 8, 16, 32}));
        }
        const Outcome outcome =
            decode(PngFile().header(size.width, size.height, 8, 0, 1).imageData(zlibCompress(raw)).end().bytes);
        ASSERT_EQ(outcome.error, "");
        for (std::uint32_t y = 0; y < size.height; ++y) {
            for (std::uint32_t x = 0; x < size.width; ++x) {
                ASSERT_EQ(outcome.image.rowData(y)[x], value(x, y)) << x << ", " << y;
            }
        }
    }
}

TEST(RowReconstruction, InterlacedPackedPixelsStopAtTheImageWidth) {
    // 3 x 1 interlaced, 2 bits: pass 1 holds x = 0, pass 2 nothing (x = 4 is
    // outside), pass 4 holds x = 2, pass 6 holds x = 1. Unused low bits set to
    // catch any unpacking past the width.
    const Bytes raw = {0, 0xFF, 0, 0x7F, 0, 0xBF};
    const Outcome outcome = decode(
        PngFile().header(3, 1, 2, 3, 1).chunk("PLTE", Bytes(12, 1)).imageData(zlibCompress(raw)).end().bytes);
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(outcome.image.bitCount, 8u);
    EXPECT_EQ(Bytes(outcome.image.rowData(0), outcome.image.rowData(0) + 4), (Bytes{3, 2, 1, 0}));
}

TEST(RowReconstruction, ProgressReports) {
    std::vector<ProgressCall> calls;
    progressCalls = &calls;
    PngDecoder decoder;
    decoder.setProgressFunction(recordProgress, nullptr);
    const Bytes rows = {0, 1, 0, 2, 0, 3};
    EXPECT_EQ(decode(PngFile().header(1, 3, 8, 0).imageData(zlibCompress(rows)).end().bytes, false, &decoder).error, "");
    EXPECT_EQ(calls, (std::vector<ProgressCall>{{1, 1, 0}, {1, 1, 0}, {1, 1, 33}, {1, 1, 66}, {1, 1, 100}}));

    calls.clear();
    // 2 x 2 interlaced: pass 1 (0, 0), pass 6 (1, 0), pass 7 row 1.
    const Bytes passes = {0, 1, 0, 2, 0, 3, 4};
    EXPECT_EQ(decode(PngFile().header(2, 2, 8, 0, 1).imageData(zlibCompress(passes)).end().bytes, false, &decoder).error, "");
    EXPECT_EQ(calls, (std::vector<ProgressCall>{{1, 7, 0}, {1, 7, 0}, {6, 7, 0}, {7, 7, 50}, {7, 7, 100}}));
    progressCalls = nullptr;
}
