// The filtered image the compressor reads: each row behind its type byte,
// the spare zeros after it, and the planner's trial rows equal to the final
// filtering of the same rows.
#include "png/writer/FilteredImage.h"
#include "png/writer/RowFilters.h"
#include "tests/support/Encoding.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

TEST(FilterImage, RowsBehindTheirTypeByteAndSpareZerosAfter) {
    PixelFormat grey;
    grey.colorType = PixelFormat::grey;
    grey.bitDepth = 4;
    OutputRows rows = makeOutputRows(grey, 5, 3);  // 3 bytes a row
    ASSERT_EQ(rows.rowBytes, 3u);
    for (std::uint32_t i = 0; i < rows.bytes.size(); ++i) rows.bytes[i] = static_cast<std::uint8_t>(10 * i + 1);
    const std::vector<std::uint8_t> image = filterImage(rows, {0, 2, 1});
    ASSERT_EQ(image.size(), 12u + filteredDataSpare);
    EXPECT_EQ(std::vector<std::uint8_t>(image.begin(), image.begin() + 12),
              (std::vector<std::uint8_t>{0, 1, 11, 21, 2, 30, 30, 30, 1, 61, 10, 10}));
    EXPECT_TRUE(std::all_of(image.begin() + 12, image.end(), [](std::uint8_t byte) { return byte == 0; }));
}

TEST(FilterImage, PartsOfRowsEqualTheWholeFiltering) {
    // The planner builds only the rows a trial reads; they must be the rows
    // the whole image holds, whatever range asks for them.
    const OutputRows rows = rgbRowsOf(makeRgbImage(13, 7, makeTestPicture(13, 7, 8)));
    const std::vector<std::uint8_t> types = {4, 3, 2, 1, 0, 4, 3};
    const std::vector<std::uint8_t> whole = filterImage(rows, types);
    const auto size = static_cast<std::uint32_t>(rows.filteredSize());
    for (const std::pair<std::uint32_t, std::uint32_t>& range :
         {std::pair<std::uint32_t, std::uint32_t>{0, size}, {40, 41}, {39, 80}, {120, size}, {size - 1, size}}) {
        SCOPED_TRACE(testing::Message() << range.first << ".." << range.second);
        std::vector<std::uint8_t> part(whole.size(), 0xEE);
        filterRowsInto(rows, [&types](std::uint32_t row) { return types[row]; }, range.first, range.second,
                       part.data());
        const std::uint32_t stride = rows.rowBytes + 1;
        for (std::uint32_t i = range.first / stride * stride; i < range.second; ++i) {
            ASSERT_EQ(part[i], whole[i]) << "byte " << i;
        }
    }
}
