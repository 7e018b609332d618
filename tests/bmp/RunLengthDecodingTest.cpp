/*
 * Feeds hand-written run-length codes to the BMP decoder and compares the outcome, the pixels and
 * the reported progress with expected values. Each test passes its codes through rleFile, which
 * wraps them in a small bitmap whose colours are all distinct, so a decoded colour tells which
 * index was stored. The table tests go on through runCases, which checks outcome and pixels; the
 * progress and abort tests go through progressOf, which returns the logged percentages instead.
 * Each case builds its own file and image, so cases do not depend on their order.
 */
#include "bmp/BmpDecoder.h"
#include "tests/bmp/BmpFixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace bmpfixtures;

namespace {

// Expected colour indexes, top row first.
using IndexRows = std::vector<std::vector<std::uint32_t>>;

// A run-length file: RLE8 for 8 bits, RLE4 for 4 bits, with a full colour map
// of distinct colours.
std::vector<std::uint8_t> rleFile(std::uint16_t bitCount, std::int32_t width, std::int32_t height,
                                  const std::vector<std::uint8_t>& codes) {
    BmpLayout layout;
    layout.width = width;
    layout.height = height;
    layout.bitCount = bitCount;
    // Any depth other than 8 is labelled RLE4, so callers must pass 8 or 4.
    layout.compression = bitCount == 8 ? 1 : 2;
    // One colour for each index a pixel can hold: 256 entries for 8 bits, 16 for 4 bits.
    layout.colors = distinctColors(1u << bitCount);
    layout.pixelData = codes;
    return buildBmp(layout);
}

// One table row. The codes fill the image from the bottom row up while pixels lists the top row
// first, so the first run in codes shows up in the last row of pixels.
struct Case {
    const char* name;
    std::int32_t width;
    std::int32_t height;
    // The complete pixel data. rleFile adds no end marker, so a case that should decode must carry
    // its own 0x00, 0x01.
    std::vector<std::uint8_t> codes;
    std::string expected;  // "decoded" or a refusal
    IndexRows pixels;      // when decoded
};

// Decodes each case and checks it pixel by pixel. A failed ASSERT returns from this function, so
// later cases of the table are then not run; a wrong pixel only uses EXPECT, so all wrong pixels
// of an image are listed.
void runCases(std::uint16_t bitCount, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapImage image;
        ASSERT_EQ(outcomeOf(rleFile(bitCount, c.width, c.height, c.codes), image), c.expected);
        // Refused cases have an empty pixels table, so there is nothing to compare.
        if (c.expected != "decoded") continue;
        ASSERT_EQ(image.bitCount, bitCount);
        // The size checks come before the indexing below, which would otherwise run past the
        // expected rows. For a height of -2 the table lists two rows, so the decoded height must
        // be the positive count.
        ASSERT_EQ(image.height, c.pixels.size());
        for (std::uint32_t row = 0; row < image.height; ++row) {
            ASSERT_EQ(image.width, c.pixels[row].size());
            for (std::uint32_t column = 0; column < image.width; ++column) {
                EXPECT_EQ(bgrAt(image, row, column), colorOfIndex(c.pixels[row][column]))
                    << "row " << row << ", column " << column;
            }
        }
    }
}

// Decodes with a decoder of its own so that a log can be attached to it. Returns the percentages
// and hands the outcome back through the reference. In these tests an abortAt of 0 lets decoding
// run through, and 3 aborts at the third report.
std::vector<std::uint32_t> progressOf(std::uint16_t bitCount, std::int32_t width, std::int32_t height,
                                      const std::vector<std::uint8_t>& codes, std::size_t abortAt,
                                      std::string& outcome) {
    BmpDecoder decoder;
    ProgressLog log;
    log.abortAt = abortAt;
    log.attach(decoder);
    BitmapImage image;
    TestInput input = streamOf(rleFile(bitCount, width, height, codes));
    outcome = outcomeOf(decoder, input, image);
    // EXPECT rather than ASSERT, since ASSERT can only be used in functions that return void.
    EXPECT_FALSE(log.wrongPass);
    EXPECT_FALSE(log.wrongCoder);
    return log.percents;
}

}  // namespace

// Refusals come from a run that would leave its row or the image, from data that stops before the
// end marker, and from bitmaps where no row is inside. Moving outside is accepted as long as no
// run follows: the delta of 9 columns and 5 rows in a 4 by 1 image still decodes.
TEST(RunLengthDecoding, Rle8Codes) {
    // A code is a count and an index, or a zero followed by 0 for end of line, 1 for end of
    // bitmap, 2 for a delta, or a larger number for that many literal pixels. A run does not wrap:
    // five pixels on a row of four are refused although a second row exists.
    runCases(8, {
        {"run of three, end of line, end of bitmap", 4, 2,
         {0x03, 0x05,  // three pixels of index 5 on the bottom row
          0x00, 0x00,  // end of line
          0x00, 0x01}, // end of bitmap
         "decoded", {{0, 0, 0, 0}, {5, 5, 5, 0}}},
        {"runs on two rows", 4, 2,
         {0x02, 0x01, 0x00, 0x00, 0x04, 0x02, 0x00, 0x01},
         "decoded", {{2, 2, 2, 2}, {1, 1, 0, 0}}},
        {"run filling the row exactly", 4, 1,
         {0x04, 0x03, 0x00, 0x01},
         "decoded", {{3, 3, 3, 3}}},
        {"delta right and up", 4, 2,
         {0x00, 0x02, 0x01, 0x01,  // delta: one column right, one row up
          0x02, 0x09,              // two pixels of index 9 from column 1 of the top row
          0x00, 0x01},
         "decoded", {{0, 9, 9, 0}, {0, 0, 0, 0}}},
        {"delta within the row", 5, 1,
         {0x01, 0x04, 0x00, 0x02, 0x02, 0x00, 0x02, 0x06, 0x00, 0x01},
         "decoded", {{4, 0, 0, 6, 6}}},
        {"absolute run of odd length reads a padding byte", 4, 1,
         {0x00, 0x03, 0x07, 0x08, 0x09,  // three literal pixels
          0x00,                          // padding to an even byte count
          0x01, 0x06,                    // one pixel of index 6
          0x00, 0x01},
         "decoded", {{7, 8, 9, 6}}},
        {"absolute run of even length has no padding", 4, 1,
         {0x00, 0x04, 0x01, 0x02, 0x03, 0x04, 0x00, 0x01},
         "decoded", {{1, 2, 3, 4}}},
        {"absolute run after a delta", 6, 1,
         {0x00, 0x02, 0x02, 0x00, 0x00, 0x03, 0xFF, 0x80, 0x7F, 0x00, 0x00, 0x01},
         "decoded", {{0, 0, 255, 128, 127, 0}}},
        {"no codes but the end", 3, 2, {0x00, 0x01}, "decoded", {{0, 0, 0}, {0, 0, 0}}},
        {"bytes after the end are not read", 2, 1,
         {0x00, 0x01, 0x05, 0x05}, "decoded", {{0, 0}}},
        {"moving outside the image without a run is allowed", 4, 1,
         {0x00, 0x02, 0x09, 0x05, 0x00, 0x00, 0x00, 0x01}, "decoded", {{0, 0, 0, 0}}},
        {"run past the row end", 4, 2, {0x05, 0x07}, corruptFile, {}},
        {"run after a delta past the row end", 4, 1,
         {0x00, 0x02, 0x04, 0x00, 0x01, 0x01, 0x00, 0x01}, corruptFile, {}},
        {"absolute run past the row end", 4, 1,
         {0x01, 0x01, 0x00, 0x04, 0x01, 0x02, 0x03, 0x04, 0x00, 0x01}, corruptFile, {}},
        {"run above the top row", 4, 2,
         {0x00, 0x00, 0x00, 0x00, 0x01, 0x01, 0x00, 0x01}, corruptFile, {}},
        {"absolute run above the top row", 4, 1,
         {0x00, 0x02, 0x00, 0x01, 0x00, 0x03, 0x01, 0x02, 0x03, 0x00, 0x00, 0x01}, corruptFile, {}},
        {"no end of bitmap", 4, 2, {0x02, 0x01}, corruptFile, {}},
        {"no codes at all", 4, 2, {}, corruptFile, {}},
        {"ends inside a code", 4, 2, {0x02}, corruptFile, {}},
        {"ends inside a delta", 4, 2, {0x00, 0x02, 0x01}, corruptFile, {}},
        {"ends inside an absolute run", 4, 2, {0x00, 0x05, 0x01, 0x02}, corruptFile, {}},
        {"ends before the padding byte", 4, 2, {0x00, 0x03, 0x01, 0x02, 0x03}, corruptFile, {}},
        // Run-length bitmaps are bottom-up only: with a top-down height no row is inside.
        {"top-down, only the end", 3, -2, {0x00, 0x01}, "decoded", {{0, 0, 0}, {0, 0, 0}}},
        {"top-down, one run", 3, -2, {0x01, 0x01, 0x00, 0x01}, corruptFile, {}},
        {"no rows, one run", 3, 0, {0x01, 0x01, 0x00, 0x01}, corruptFile, {}},
    });
}

// In RLE4 the padding depends on the bytes of an absolute run, not on its pixels. Three pixels
// take two bytes and need none, five or six take three bytes and one of padding, seven take four
// and need none. The unused low half of the last byte is not a pixel: 0x7F ends the run of seven
// with 7 and leaves the eighth column at 0.
TEST(RunLengthDecoding, Rle4Codes) {
    // Runs may start at an odd column, where source halves and stored halves no longer line up.
    // After a delta to column 1, the run 0x02, 0xCD puts 12 in the low half of the first stored
    // byte and 13 in the high half of the second, and must leave their other halves at 0.
    runCases(4, {
        {"absolute run of three in two bytes, no padding", 4, 1,
         {0x00, 0x03,  // absolute run of three pixels
          0x12, 0x30,  // pixels 1, 2, 3; two bytes, so no padding
          0x00, 0x00,  // end of line
          0x00, 0x01}, // end of bitmap
         "decoded", {{1, 2, 3, 0}}},
        {"encoded run alternates the two halves", 6, 1,
         {0x05, 0xAB, 0x00, 0x01},
         "decoded", {{10, 11, 10, 11, 10, 0}}},
        {"encoded run on an odd width", 3, 1,
         {0x03, 0x12, 0x00, 0x01},
         "decoded", {{1, 2, 1}}},
        {"absolute run of five: three bytes and a padding byte", 6, 1,
         {0x00, 0x05, 0x12, 0x34, 0x50, 0x00, 0x00, 0x01},
         "decoded", {{1, 2, 3, 4, 5, 0}}},
        {"absolute run of six: three bytes and a padding byte", 6, 1,
         {0x00, 0x06, 0x12, 0x34, 0x56, 0x00, 0x00, 0x01},
         "decoded", {{1, 2, 3, 4, 5, 6}}},
        {"absolute run of four: two bytes", 4, 1,
         {0x00, 0x04, 0x12, 0x34, 0x00, 0x01},
         "decoded", {{1, 2, 3, 4}}},
        {"absolute run of seven: four bytes", 8, 1,
         {0x00, 0x07, 0x12, 0x34, 0x56, 0x7F, 0x00, 0x01},
         "decoded", {{1, 2, 3, 4, 5, 6, 7, 0}}},
        {"a pixel at an odd column joins the byte's high half", 2, 1,
         {0x01, 0xA0, 0x01, 0xB0, 0x00, 0x01},
         "decoded", {{10, 11}}},
        {"delta to an odd column", 4, 1,
         {0x00, 0x02, 0x01, 0x00, 0x02, 0xCD, 0x00, 0x01},
         "decoded", {{0, 12, 13, 0}}},
        {"absolute run from an odd column", 5, 1,
         {0x01, 0x0F, 0x00, 0x03, 0x12, 0x30, 0x01, 0x40, 0x00, 0x01},
         "decoded", {{0, 1, 2, 3, 4}}},
        {"delta up, then runs on two rows", 4, 3,
         {0x02, 0x11,              // bottom row: 1 1
          0x00, 0x00,              // end of line
          0x00, 0x02, 0x01, 0x01,  // delta: one column right, one row up to the top
          0x03, 0x23,              // 2 3 2
          0x00, 0x01},
         "decoded", {{0, 2, 3, 2}, {0, 0, 0, 0}, {1, 1, 0, 0}}},
        {"encoded run past the row end", 4, 1, {0x05, 0x11, 0x00, 0x01}, corruptFile, {}},
        {"absolute run past the row end", 4, 1,
         {0x00, 0x05, 0x12, 0x34, 0x50, 0x00, 0x00, 0x01}, corruptFile, {}},
        {"ends inside an absolute run", 8, 1, {0x00, 0x07, 0x12, 0x34}, corruptFile, {}},
        {"ends before the padding byte", 8, 1, {0x00, 0x05, 0x12, 0x34, 0x50}, corruptFile, {}},
        {"no end of bitmap", 4, 1, {0x02, 0x11, 0x00, 0x00}, corruptFile, {}},
    });
}

// Checks the packing on the stored bytes themselves, independently of the bgrAt helper that the
// table tests read through.
TEST(RunLengthDecoding, Rle4StoresRowBytesHighHalfFirst) {
    BitmapImage image;
    ASSERT_EQ(outcomeOf(rleFile(4, 4, 1, {0x00, 0x03, 0x12, 0x30, 0x00, 0x00, 0x00, 0x01}), image),
              "decoded");
    EXPECT_EQ(image.rowData(0)[0], 0x12);
    // Pixel 3 in the high half; the low half is column 3, which no code wrote, so it stays 0.
    EXPECT_EQ(image.rowData(0)[1], 0x30);
}

// The expected lists hold an opening 0, one value before each code is carried out, and a closing
// 100.
TEST(RunLengthDecoding, ReportsProgressBeforeEachCode) {
    struct ProgressCase {
        const char* name;
        std::uint16_t bitCount;
        std::int32_t height;
        std::vector<std::uint8_t> codes;
        std::vector<std::uint32_t> expected;
    };
    // The value before a code is the current row, counted from the bottom, times 100 over the
    // height. In the second case the three codes start on rows 0, 1 and 3 of 4, which gives 0, 25
    // and 75 between the opening 0 and the closing 100.
    const ProgressCase cases[] = {
        {"rows climb from the bottom", 8, 2, {0x03, 0x05, 0x00, 0x00, 0x00, 0x01}, {0, 0, 0, 50, 100}},
        {"RLE4 the same way", 4, 4, {0x00, 0x00, 0x00, 0x02, 0x00, 0x02, 0x00, 0x01}, {0, 0, 25, 75, 100}},
        // Passed on as computed: rows above the top give more than 100.
        {"past the top is not clamped", 8, 2, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01},
         {0, 0, 50, 100, 150, 100}},
        {"no rows: no division", 8, 0, {0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, {0, 0, 0, 0, 100}},
    };
    for (const ProgressCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string outcome;
        EXPECT_EQ(progressOf(c.bitCount, 4, c.height, c.codes, 0, outcome), c.expected);
        EXPECT_EQ(outcome, "decoded");
    }
}

// The third report comes before the second code, after the opening report and the one before the
// first run. Stopping there cuts the list 0, 0, 0, 50, 100 of the uninterrupted file down to its
// first three values.
TEST(RunLengthDecoding, AbortStopsBetweenCodes) {
    std::string outcome;
    const std::vector<std::uint32_t> percents =
        progressOf(8, 4, 2, {0x03, 0x05, 0x00, 0x00, 0x00, 0x01}, 3, outcome);
    EXPECT_EQ(outcome, "EGraphicsAbort: Abort");
    EXPECT_EQ(percents, (std::vector<std::uint32_t>{0, 0, 0}));
    // A refused file reports nothing after its refusal.
    const std::vector<std::uint32_t> refused = progressOf(8, 4, 2, {0x05, 0x07}, 0, outcome);
    EXPECT_EQ(outcome, corruptFile);
    // The opening 0 and the report before the run that is refused; the closing 100 is missing.
    EXPECT_EQ(refused, (std::vector<std::uint32_t>{0, 0}));
}
