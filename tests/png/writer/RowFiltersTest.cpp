// The five row filters: our reader undoes each of them, the top row and the
// Paeth ties come out as the PNG standard defines them, and the word-at-a-time
// forms equal a plain byte-by-byte reference at every filter distance a
// pixel format can have.
#include "png/reader/PngDecoder.h"
#include "png/writer/RowFilters.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

namespace {

// The filters as the PNG standard writes them, one byte at a time.
std::vector<std::uint8_t> plainFilter(std::uint32_t type, const std::vector<std::uint8_t>& row,
                                      const std::vector<std::uint8_t>& above, std::uint32_t distance) {
    std::vector<std::uint8_t> out(row.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
        const int a = i >= distance ? row[i - distance] : 0;
        const int b = above[i];
        const int c = i >= distance ? above[i - distance] : 0;
        int predicted = 0;
        switch (type) {
        case 1: predicted = a; break;
        case 2: predicted = b; break;
        case 3: predicted = (a + b) / 2; break;
        case 4: {
            const int p = a + b - c;
            const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
            predicted = pa <= pb && pa <= pc ? a : (pb <= pc ? b : c);
            break;
        }
        default: break;
        }
        out[i] = static_cast<std::uint8_t>(row[i] - predicted);
    }
    return out;
}

std::vector<std::uint8_t> filtered(std::uint32_t type, const std::vector<std::uint8_t>& row,
                                   const std::vector<std::uint8_t>& above, std::uint32_t distance) {
    std::vector<std::uint8_t> out(row.size());
    filterRow(type, row.data(), above.data(), static_cast<std::uint32_t>(row.size()), distance, out.data());
    return out;
}

}  // namespace

TEST(FilterRow, EqualsThePlainFiltersAtEveryPixelDistance) {
    // Distances of 1-bit to 16-bit RGBA pixels; lengths with and without a
    // rest past the last whole word, and shorter than one pixel.
    // Bytes from few distinct values, so that Paeth meets its ties, and from
    // the whole range, with the extremes where the predictor's distances
    // are largest.
    std::mt19937 random(29);
    const auto fewValues = [&random] { return static_cast<std::uint8_t>(random() % 5 * 63); };
    const auto anyValue = [&random] { return static_cast<std::uint8_t>(random() % 4 == 0 ? random() % 2 * 255 : random()); };
    for (const std::uint32_t distance : {1u, 2u, 3u, 4u, 6u, 8u}) {
        for (const std::size_t length : {std::size_t{1}, std::size_t{5}, std::size_t{8}, std::size_t{17},
                                         std::size_t{35}, std::size_t{64}, std::size_t{203}}) {
            for (const bool few : {true, false}) {
                std::vector<std::uint8_t> row(length);
                std::vector<std::uint8_t> above(length);
                for (auto& byte : row) byte = few ? fewValues() : anyValue();
                for (auto& byte : above) byte = few ? fewValues() : anyValue();
                for (std::uint32_t type = 0; type < filterTypeCount; ++type) {
                    SCOPED_TRACE(testing::Message() << "distance " << distance << ", " << length << " bytes, type "
                                                    << type << (few ? ", few values" : ", any values"));
                    EXPECT_EQ(filtered(type, row, above, distance), plainFilter(type, row, above, distance));
                }
            }
        }
    }
}

TEST(FilterRow, OurReaderUndoesEveryFilter) {
    // Narrow images too: a row of one pixel has no byte with a left neighbour.
    for (const std::uint32_t width : {29u, 11u, 6u, 2u, 1u}) {
        const std::vector<std::uint8_t> rgb = makeTestPicture(width, 6, 3);
        const std::uint32_t rowBytes = 3 * width;
        const std::vector<std::uint8_t> zeros(rowBytes, 0);
        for (std::uint32_t type = 0; type < filterTypeCount; ++type) {
            SCOPED_TRACE(testing::Message() << "width " << width << ", type " << type);
            PngDecoder decoder;
            decoder.colorType = 2;
            decoder.bitDepth = 8;
            decoder.rowBuffers[0].assign(rowBytes, 0);
            decoder.rowBuffers[1].assign(rowBytes, 0);
            decoder.currentRow = 0;
            for (std::uint32_t row = 0; row < 6; ++row) {
                const std::uint8_t* pixels = rgb.data() + rowBytes * row;
                filterRow(type, pixels, row > 0 ? pixels - rowBytes : zeros.data(), rowBytes, 3,
                          decoder.rowBuffers[decoder.currentRow].data());
                decoder.unfilterRow(static_cast<std::uint8_t>(type), rowBytes);
                const std::vector<std::uint8_t> rebuilt = decoder.rowBuffers[decoder.currentRow];
                EXPECT_TRUE(std::equal(rebuilt.begin(), rebuilt.end(), pixels)) << "row " << row;
                decoder.currentRow = 1 - decoder.currentRow;
            }
        }
    }
}

TEST(FilterRow, TopRowAndPaeth) {
    // Pixels 10 20 30 | 50 50 50 on the top row (above it: zeros), then a row of equal bytes.
    const std::vector<std::uint8_t> top = {10, 20, 30, 50, 50, 50};
    const std::vector<std::uint8_t> zeros(6, 0);
    const std::vector<std::uint8_t> sevens(6, 7);
    EXPECT_EQ(filtered(2, top, zeros, 3), top);  // Up on the top row is None
    // Average on the top row: half the left neighbour.
    EXPECT_EQ(filtered(3, top, zeros, 3), (std::vector<std::uint8_t>{10, 20, 30, 45, 40, 35}));
    EXPECT_EQ(filtered(4, top, zeros, 3), filtered(1, top, zeros, 3));  // Paeth on the top row is Sub
    // Second row, all 7: the first pixel has no left neighbour, so the byte
    // above predicts; in the second pixel (a 7, b 50, c 10 / 20 / 30) the
    // nearest of p = a + b - c is b, b and then c.
    EXPECT_EQ(filtered(4, sevens, top, 3), (std::vector<std::uint8_t>{253, 243, 233, 213, 213, 233}));
}
