#include "deflate/CodeTables.h"
#include "png/reader/PngDecoder.h"
#include "png/writer/PngEncoder.h"
#include "png/writer/PngWrite.h"
#include "tests/support/Encoding.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

// A write set up for the rows of image, as the driver does, with the tables
// the planner allocates before it evaluates the rows.
struct RowHarness {
    PngEncoder encoder;
    std::ostringstream out;
    PngWrite write;
    explicit RowHarness(const BitmapImage& image) : write(encoder, out, image) {
        write.prepareWrite();
        write.rowFilterChoices.assign(2 * image.height, 0);
        write.rowSizes.assign(image.height, 0);
        write.rowHistograms.assign(286 * image.height, 0);
    }
};

}  // namespace

TEST(FilterRow, OurReaderUndoesEveryFilter) {
    // Narrow images too: a row of one pixel has no byte with a left neighbour.
    // Rows are filtered eight bytes at a time with the rest one by one, so
    // widths with and without such a rest, and shorter than eight bytes.
    for (const std::uint32_t width : {29u, 11u, 6u, 2u, 1u}) {
        const BitmapImage image = makeRgbImage(width, 6, makeTestPicture(width, 6, 3));
        RowHarness harness(image);
        PngWrite& encoder = harness.write;
        for (std::uint32_t type = 0; type < 5; ++type) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", type " << type);
            PngDecoder decoder;
            decoder.colorType = 2;
            decoder.bitDepth = 8;
            decoder.rowBuffers[0].assign(encoder.rowBytes, 0);
            decoder.rowBuffers[1].assign(encoder.rowBytes, 0);
            decoder.currentRow = 0;
            for (std::uint32_t row = 0; row < image.height; ++row) {
                encoder.filterRow(encoder.rowScratch, row, type);
                EXPECT_EQ(encoder.rowScratch.currentFilter, type);
                std::copy(encoder.rowScratch.filterRows[type].begin(), encoder.rowScratch.filterRows[type].end(),
                          decoder.rowBuffers[decoder.currentRow].begin());
                decoder.unfilterRow(static_cast<std::uint8_t>(type), encoder.rowBytes);
                const std::vector<std::uint8_t> rebuilt = decoder.rowBuffers[decoder.currentRow];
                EXPECT_TRUE(std::equal(rebuilt.begin(), rebuilt.end(), image.rowData(row))) << "row " << row;
                decoder.currentRow = 1 - decoder.currentRow;
            }
        }
    }
}

TEST(FilterRow, TopRowAndPaeth) {
    // Pixels (blue, green, red as stored): 10 20 30 | 50 50 50, then a row of equal bytes.
    BitmapImage image;
    image.setSize(0, 24, 2, 2);
    const std::uint8_t top[6] = {10, 20, 30, 50, 50, 50};
    std::copy(top, top + 6, image.rowData(0));
    std::fill(image.rowData(1), image.rowData(1) + 6, 7);
    RowHarness harness(image);
    PngWrite& encoder = harness.write;
    std::uint8_t out[6];
    encoder.filterRowInto(0, 2, out);  // Up on the top row is None
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6), std::vector<std::uint8_t>(top, top + 6));
    encoder.filterRowInto(0, 3, out);  // Average on the top row: half the left neighbour
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6), (std::vector<std::uint8_t>{10, 20, 30, 45, 40, 35}));
    std::uint8_t sub[6];
    encoder.filterRowInto(0, 1, sub);
    encoder.filterRowInto(0, 4, out);  // Paeth on the top row is Sub
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6), std::vector<std::uint8_t>(sub, sub + 6));
    // Second row, all 7: the first pixel has no left neighbour, so the byte
    // above predicts; in the second pixel (a 7, b 50, c 10 / 20 / 30) the
    // nearest of p = a + b - c is b, b and then c.
    encoder.filterRowInto(1, 4, out);
    EXPECT_EQ(std::vector<std::uint8_t>(out, out + 6), (std::vector<std::uint8_t>{253, 243, 233, 213, 213, 233}));
}

TEST(EvaluateRowFilters, CandidatesAndTies) {
    // One pixel wide: every filter of the top row gives the same three bytes,
    // so both estimates tie and the lowest type wins.
    {
        BitmapImage image;
        image.setSize(0, 24, 1, 1);
        image.rowData(0)[0] = 1;
        image.rowData(0)[1] = 2;
        image.rowData(0)[2] = 3;
        RowHarness harness(image);
        PngWrite& encoder = harness.write;
        encoder.evaluateRowFilters(encoder.rowScratch, 0);
        EXPECT_EQ(encoder.rowFilterChoices[0], 1);
        EXPECT_EQ(encoder.rowFilterChoices[1], 1);
        EXPECT_EQ(encoder.rowSizes[0], 4u);
        EXPECT_EQ(encoder.rowHistograms[1], 1u);
        EXPECT_EQ(encoder.rowHistograms[2], 1u);
        EXPECT_EQ(encoder.rowHistograms[3], 1u);
    }
    // A noisy row repeated: Up turns the second row into zeros and wins both estimates.
    {
        std::mt19937 random(4);
        std::vector<std::uint8_t> rgb(3 * 40 * 2);
        for (std::size_t i = 0; i < rgb.size() / 2; ++i) rgb[i] = rgb[i + rgb.size() / 2] = static_cast<std::uint8_t>(random());
        const BitmapImage image = makeRgbImage(40, 2, rgb);
        RowHarness harness(image);
        PngWrite& encoder = harness.write;
        encoder.evaluateRowFilters(encoder.rowScratch, 0);
        encoder.evaluateRowFilters(encoder.rowScratch, 1);
        EXPECT_EQ(encoder.rowFilterChoices[2], 2);
        EXPECT_EQ(encoder.rowFilterChoices[3], 2);
        EXPECT_EQ(encoder.rowHistograms[286 + 0], 120u);  // the histogram of the winner
    }
}

TEST(BuildStrategyData, TrialDataEqualTheFinalFiltering) {
    const BitmapImage image = makeRgbImage(13, 5, makeTestPicture(13, 5, 8));
    RowHarness harness(image);
    PngWrite& encoder = harness.write;
    for (std::uint32_t row = 0; row < image.height; ++row) encoder.evaluateRowFilters(encoder.rowScratch, row);
    for (std::uint32_t strategy = 0; strategy < 5; ++strategy) {
        SCOPED_TRACE(strategy);
        encoder.buildStrategyData(strategy, encoder.filteredData.data());
        for (std::uint32_t row = 0; row < image.height; ++row) {
            std::uint32_t type = strategy;
            if (strategy == 3) type = encoder.rowFilterChoices[2 * row];
            if (strategy == 4) type = encoder.rowFilterChoices[2 * row + 1];
            const std::uint8_t* stretch = &encoder.filteredData[(encoder.rowBytes + 1) * row];
            EXPECT_EQ(stretch[0], type);
            std::uint8_t filtered[39];
            encoder.filterRowInto(row, type, filtered);
            for (std::uint32_t x = 0; x < image.width; ++x) {
                // red, green, blue in the data; blue, green, red in the raster
                EXPECT_EQ(stretch[1 + 3 * x], filtered[3 * x + 2]);
                EXPECT_EQ(stretch[2 + 3 * x], filtered[3 * x + 1]);
                EXPECT_EQ(stretch[3 + 3 * x], filtered[3 * x]);
            }
        }
    }
}

TEST(RowEvaluationThreads, SplitRowsGiveTheSerialCandidatesAndHistograms) {
    // Narrow rows: a task takes many of them, and 300 rows make several tasks.
    const std::uint32_t width = 200, height = 300;
    std::vector<std::uint8_t> rgb = makeTestPicture(width, height, 17);
    std::mt19937 random(9);
    for (std::size_t i = 0; i < rgb.size(); i += 5) rgb[i] = static_cast<std::uint8_t>(random());
    const BitmapImage image = makeRgbImage(width, height, rgb);

    // Reference: each row alone, on a fresh table, one thread.
    RowHarness alone(image);
    for (std::uint32_t row = 0; row < height; ++row) {
        RowFilterScratch fresh;
        alone.write.prepareRowScratch(fresh);
        alone.write.evaluateRowFilters(fresh, row);
    }
    for (std::uint32_t threads : {1u, 2u, 3u, 16u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        RowHarness split(image);
        split.encoder.threadCount = threads;
        split.write.evaluateRows();
        EXPECT_EQ(split.write.rowFilterChoices, alone.write.rowFilterChoices);
        EXPECT_EQ(split.write.rowSizes, alone.write.rowSizes);
        EXPECT_EQ(split.write.rowHistograms, alone.write.rowHistograms);
    }
}

TEST(EvaluateRowFilters, QuickTableEmptiesWhenItsStampsRunOut) {
    const BitmapImage image = makeRgbImage(40, 3, makeTestPicture(40, 3, 6));
    RowHarness fresh(image);
    RowHarness wrapping(image);
    for (std::uint32_t row = 0; row < 3; ++row) {
        fresh.write.evaluateRowFilters(fresh.write.rowScratch, row);
        // Entries under the stamps that come round again after the wrap.
        wrapping.write.evaluateRowFilters(wrapping.write.rowScratch, row);
    }
    // Two evaluations before the stamp wraps, the rest after it.
    wrapping.write.rowScratch.quickHashStamp = 0xFFFFFFFE;
    for (std::uint32_t row = 0; row < 3; ++row) wrapping.write.evaluateRowFilters(wrapping.write.rowScratch, row);
    EXPECT_EQ(wrapping.write.rowFilterChoices, fresh.write.rowFilterChoices);
    EXPECT_EQ(wrapping.write.rowHistograms, fresh.write.rowHistograms);
    EXPECT_LT(wrapping.write.rowScratch.quickHashStamp, 100u);
}
