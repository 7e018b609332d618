// The row evaluation: its candidates and their ties, the stamp wrap of its
// quick table, the same results on threads, and the blue-green-red reading
// of rows that came from a 24-bit raster.
#include "png/writer/RowEvaluation.h"
#include "tests/support/Encoding.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

// Tables sized for every row of rows, as evaluateRows sizes them.
RowEvaluation emptyEvaluation(const OutputRows& rows) {
    RowEvaluation evaluation;
    evaluation.rowFilterChoices.assign(2 * rows.height, 0);
    evaluation.rowSizes.assign(rows.height, 0);
    evaluation.rowHistograms.assign(286 * rows.height, 0);
    return evaluation;
}

RowFilterScratch scratchFor(const OutputRows& rows) {
    RowFilterScratch scratch;
    prepareRowScratch(scratch, rows.rowBytes, 0xFFFFFFFF);
    return scratch;
}

}  // namespace

TEST(EvaluateRowFilters, CandidatesAndTies) {
    // One pixel wide: every filter of the top row gives the same three bytes,
    // so both estimates tie and the lowest type wins.
    {
        const OutputRows rows = rgbRowsOf(makeRgbImage(1, 1, {3, 2, 1}));
        RowEvaluation evaluation = emptyEvaluation(rows);
        RowFilterScratch scratch = scratchFor(rows);
        evaluateRowFilters(rows, 0xFFFFFFFF, scratch, 0, evaluation);
        EXPECT_EQ(evaluation.rowFilterChoices[0], 1);
        EXPECT_EQ(evaluation.rowFilterChoices[1], 1);
        EXPECT_EQ(evaluation.rowSizes[0], 4u);
        EXPECT_EQ(evaluation.rowHistograms[1], 1u);
        EXPECT_EQ(evaluation.rowHistograms[2], 1u);
        EXPECT_EQ(evaluation.rowHistograms[3], 1u);
    }
    // A noisy row repeated: Up turns the second row into zeros and wins both estimates.
    {
        std::mt19937 random(4);
        std::vector<std::uint8_t> rgb(3 * 40 * 2);
        for (std::size_t i = 0; i < rgb.size() / 2; ++i) rgb[i] = rgb[i + rgb.size() / 2] = static_cast<std::uint8_t>(random());
        const OutputRows rows = rgbRowsOf(makeRgbImage(40, 2, rgb));
        RowEvaluation evaluation = emptyEvaluation(rows);
        RowFilterScratch scratch = scratchFor(rows);
        evaluateRowFilters(rows, 0xFFFFFFFF, scratch, 0, evaluation);
        evaluateRowFilters(rows, 0xFFFFFFFF, scratch, 1, evaluation);
        EXPECT_EQ(evaluation.rowFilterChoices[2], 2);
        EXPECT_EQ(evaluation.rowFilterChoices[3], 2);
        EXPECT_EQ(evaluation.rowHistograms[286 + 0], 120u);  // the histogram of the winner
    }
}

TEST(EvaluateRowFilters, WritesTheWholeHistogramOverWhatTheTableHeld) {
    // The table is not cleared before the rows are evaluated: a row's 286
    // counts must come out the same over leftovers as over zeros, for every
    // subset of permitted filters.
    std::mt19937 random(12);
    std::vector<std::uint8_t> rgb(3 * 9 * 3);
    for (auto& byte : rgb) byte = static_cast<std::uint8_t>(random() % 7);
    const OutputRows rows = rgbRowsOf(makeRgbImage(9, 3, rgb));
    for (const std::uint32_t filterMask : {0x1Fu, 0x03u, 0x05u, 0x09u, 0x11u, 0x1Cu}) {
        SCOPED_TRACE(testing::Message() << "filter mask " << filterMask);
        RowEvaluation zeros = emptyEvaluation(rows);
        RowEvaluation leftovers = emptyEvaluation(rows);
        std::fill(leftovers.rowHistograms.begin(), leftovers.rowHistograms.end(), 0xA5A5A5A5u);
        RowFilterScratch scratch = scratchFor(rows);
        for (std::uint32_t row = 0; row < rows.height; ++row) {
            evaluateRowFilters(rows, filterMask, scratch, row, zeros);
            evaluateRowFilters(rows, filterMask, scratch, row, leftovers);
        }
        EXPECT_EQ(leftovers.rowHistograms, zeros.rowHistograms);
        EXPECT_EQ(leftovers.rowFilterChoices, zeros.rowFilterChoices);
    }
}

TEST(EvaluateRowFilters, RasterRowsAreJudgedInBlueGreenRedOrder) {
    // The same pixels as rows of the file's own order and as rows judged in
    // the raster's order: the entropy candidate and the histograms agree (a
    // histogram does not see the order), and the quick estimate must see the
    // reversed pixels: it equals the plain evaluation of rows that hold the
    // pixels reversed.
    const std::uint32_t width = 60, height = 40;
    std::vector<std::uint8_t> rgb = makeTestPicture(width, height, 5);
    std::mt19937 random(8);
    for (std::size_t i = 0; i < rgb.size(); i += 7) rgb[i] = static_cast<std::uint8_t>(random());
    const OutputRows raster = rgbRowsOf(makeRgbImage(width, height, rgb));
    ASSERT_TRUE(raster.evaluatePixelsReversed);
    OutputRows reversed = raster;
    reversed.evaluatePixelsReversed = false;
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) std::swap(reversed.row(y)[3 * x], reversed.row(y)[3 * x + 2]);
    }
    OutputRows plain = raster;
    plain.evaluatePixelsReversed = false;
    const RowEvaluation judged = evaluateRows(raster, 0xFFFFFFFF, 1, StopRequest::none());
    const RowEvaluation expected = evaluateRows(reversed, 0xFFFFFFFF, 1, StopRequest::none());
    const RowEvaluation inFileOrder = evaluateRows(plain, 0xFFFFFFFF, 1, StopRequest::none());
    EXPECT_EQ(judged.rowFilterChoices, expected.rowFilterChoices);
    EXPECT_EQ(judged.rowHistograms, expected.rowHistograms);
    EXPECT_NE(inFileOrder.rowFilterChoices, expected.rowFilterChoices) << "the order must matter for this picture";
}

TEST(RowEvaluationThreads, SplitRowsGiveTheSerialCandidatesAndHistograms) {
    // Narrow rows: a task takes many of them, and 300 rows make several tasks.
    const std::uint32_t width = 200, height = 300;
    std::vector<std::uint8_t> rgb = makeTestPicture(width, height, 17);
    std::mt19937 random(9);
    for (std::size_t i = 0; i < rgb.size(); i += 5) rgb[i] = static_cast<std::uint8_t>(random());
    const OutputRows rows = rgbRowsOf(makeRgbImage(width, height, rgb));

    // Reference: each row alone, on a fresh table, one thread.
    RowEvaluation alone = emptyEvaluation(rows);
    for (std::uint32_t row = 0; row < height; ++row) {
        RowFilterScratch fresh = scratchFor(rows);
        evaluateRowFilters(rows, 0xFFFFFFFF, fresh, row, alone);
    }
    for (std::uint32_t threads : {1u, 2u, 3u, 16u}) {
        SCOPED_TRACE(testing::Message() << threads << " threads");
        const RowEvaluation split = evaluateRows(rows, 0xFFFFFFFF, threads, StopRequest::none());
        EXPECT_EQ(split.rowFilterChoices, alone.rowFilterChoices);
        EXPECT_EQ(split.rowSizes, alone.rowSizes);
        EXPECT_EQ(split.rowHistograms, alone.rowHistograms);
    }
}

TEST(EvaluateRowFilters, QuickTableEmptiesWhenItsStampsRunOut) {
    const OutputRows rows = rgbRowsOf(makeRgbImage(40, 3, makeTestPicture(40, 3, 6)));
    RowEvaluation fresh = emptyEvaluation(rows);
    RowEvaluation wrapping = emptyEvaluation(rows);
    RowFilterScratch freshScratch = scratchFor(rows);
    RowFilterScratch wrappingScratch = scratchFor(rows);
    for (std::uint32_t row = 0; row < 3; ++row) {
        evaluateRowFilters(rows, 0xFFFFFFFF, freshScratch, row, fresh);
        // Entries under the stamps that come round again after the wrap.
        evaluateRowFilters(rows, 0xFFFFFFFF, wrappingScratch, row, wrapping);
    }
    // Two evaluations before the stamp wraps, the rest after it.
    wrappingScratch.quickHashStamp = 0xFFFFFFFE;
    for (std::uint32_t row = 0; row < 3; ++row) evaluateRowFilters(rows, 0xFFFFFFFF, wrappingScratch, row, wrapping);
    EXPECT_EQ(wrapping.rowFilterChoices, fresh.rowFilterChoices);
    EXPECT_EQ(wrapping.rowHistograms, fresh.rowHistograms);
    EXPECT_LT(wrappingScratch.quickHashStamp, 100u);
}

TEST(EvaluateRows, AnEvaluationAfterOthersSeesNoneOfTheirQuickTableEntries) {
    // One evaluation after others of rows as wide must judge its rows as on
    // fresh tables, every row alone: nothing of an earlier quick table may show.
    std::mt19937 random(17);
    const auto noisyRows = [&random](std::uint32_t height) {
        std::vector<std::uint8_t> rgb(3 * 20 * height);
        for (std::uint8_t& byte : rgb) byte = static_cast<std::uint8_t>(random() % 5 * 17);
        return rgbRowsOf(makeRgbImage(20, height, rgb));
    };
    const OutputRows rows = noisyRows(25);
    RowEvaluation alone = emptyEvaluation(rows);
    for (std::uint32_t row = 0; row < rows.height; ++row) {
        RowFilterScratch scratch = scratchFor(rows);
        evaluateRowFilters(rows, 0xFFFFFFFF, scratch, row, alone);
    }
    for (std::uint32_t round = 0; round < 4; ++round) {
        SCOPED_TRACE(round);
        evaluateRows(noisyRows(3 + round), 0xFFFFFFFF, 1, StopRequest::none());
        const RowEvaluation after = evaluateRows(rows, 0xFFFFFFFF, 1, StopRequest::none());
        EXPECT_EQ(after.rowFilterChoices, alone.rowFilterChoices);
        EXPECT_EQ(after.rowHistograms, alone.rowHistograms);
    }
}
