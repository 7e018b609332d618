/*
 * Checks a bitmap kept in memory as padded rows of 1, 2, 4, 8 or 24 bits a pixel, with a colour
 * table for the indexed depths. The tests size an image with setSize, place raw bytes through
 * rowData and colorMapEntry, and read colours back through getRgb, so the expected values follow
 * from the byte layout alone. Sizing has to come first, because it creates the buffers those calls
 * point into. Each test builds its own images and shares no state with the others.
 */
#include "image/BitmapImage.h"
#include "image/GraphicsExceptions.h"

#include <gtest/gtest.h>

#include <tuple>

namespace {

// Widened to int so that a failed comparison prints numbers, not characters.
std::tuple<int, int, int> rgbAt(const BitmapImage& image, std::uint32_t row, std::uint32_t column) {
    std::uint8_t red = 0, green = 0, blue = 0;
    image.getRgb(row, column, red, green, blue);
    return {red, green, blue};
}

}  // namespace

TEST(BitmapImage, EmptyAfterConstruction) {
    const BitmapImage image;
    EXPECT_EQ(image.bitCount, 0u);
    EXPECT_EQ(image.width, 0u);
    EXPECT_EQ(image.height, 0u);
    EXPECT_EQ(image.colorCount, 0u);
    EXPECT_TRUE(image.pixels.empty());
    EXPECT_TRUE(image.colorMap.empty());
}

// The stride is the row's bits rounded up to whole bytes, then to a multiple of four: 9 pixels of
// 4 bits are 36 bits, 5 bytes, stride 8. The map takes three bytes a colour, so 16 colours give
// 48. Zero width gives no pixel bytes, even with 7 rows.
TEST(BitmapImage, SetSizeComputesStrideAndZeroesBuffers) {
    struct Case { std::uint32_t colors, bits, width, height; std::int32_t stride; std::size_t mapBytes; };
    const Case cases[] = {
        {0, 24, 5, 2, 16, 0},   // 15 bytes of pixels padded to 16
        {2, 1, 33, 1, 8, 6},    // 33 bits need 5 bytes, padded to 8
        {4, 2, 3, 2, 4, 12},
        {16, 4, 9, 3, 8, 48},   // 9 nibbles need 5 bytes
        {256, 8, 4, 1, 4, 768}, // already a multiple of four
        {0, 24, 0, 7, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << " bits, width " << c.width);
        BitmapImage image;
        image.setSize(c.colors, c.bits, c.width, c.height);
        EXPECT_EQ(image.rowStride, c.stride);
        EXPECT_EQ(image.pixels.size(), static_cast<std::size_t>(c.stride) * c.height);
        EXPECT_EQ(image.colorMap.size(), c.mapBytes);
        for (std::uint8_t byte : image.pixels) EXPECT_EQ(byte, 0);
        for (std::uint8_t byte : image.colorMap) EXPECT_EQ(byte, 0);
    }
}

TEST(BitmapImage, SetSizeRefusesOtherBitCountsAndLeavesTheImageEmpty) {
    for (std::uint32_t bits : {0u, 3u, 16u, 32u}) {
        BitmapImage image;
        // A valid size first, so the checks below show that the refused call dropped the old
        // contents.
        image.setSize(0, 24, 2, 2);
        try {
            image.setSize(0, bits, 4, 4);
            ADD_FAILURE() << bits << " bits accepted";
        } catch (const EInvalidBitCount& e) {
            EXPECT_STREQ(e.what(), "Invalid bit count");
        }
        EXPECT_EQ(image.bitCount, 0u);
        EXPECT_TRUE(image.pixels.empty());
    }
}

TEST(BitmapImage, RowsAreStoredBottomFirst) {
    BitmapImage image;
    image.setSize(0, 24, 2, 3);
    // Two 24-bit pixels take 6 bytes, padded to 8, so the top row of three starts at byte 16.
    EXPECT_EQ(image.rowData(0), image.pixels.data() + 2 * image.rowStride);
    EXPECT_EQ(image.rowData(2), image.pixels.data());
}

TEST(BitmapImage, GetRgbReadsEveryPixelLayout) {
    BitmapImage image4;
    image4.setSize(16, 4, 2, 1);
    image4.colorMapEntry(1)[2] = 11;   // red of entry 1
    image4.colorMapEntry(15)[0] = 99;  // blue of entry 15
    // The high nibble is the left pixel: index 1, then index 15.
    image4.rowData(0)[0] = 0x1F;
    EXPECT_EQ(rgbAt(image4, 0, 0), std::make_tuple(11, 0, 0));
    EXPECT_EQ(rgbAt(image4, 0, 1), std::make_tuple(0, 0, 99));

    BitmapImage image2;
    image2.setSize(4, 2, 4, 1);
    // Green is ten times the index, so 0xE4, binary 11 10 01 00, reads as 30, 20, 10, 0.
    for (std::uint32_t i = 0; i < 4; ++i) image2.colorMapEntry(i)[1] = static_cast<std::uint8_t>(10 * i);
    image2.rowData(0)[0] = 0xE4;  // indexes 3, 2, 1, 0
    for (std::uint32_t c = 0; c < 4; ++c) EXPECT_EQ(std::get<1>(rgbAt(image2, 0, c)), 10 * static_cast<int>(3 - c));

    BitmapImage image1;
    image1.setSize(2, 1, 10, 1);
    image1.colorMapEntry(1)[0] = image1.colorMapEntry(1)[1] = image1.colorMapEntry(1)[2] = 255;
    image1.rowData(0)[0] = 0x80;  // only the leftmost pixel set
    // Column 9 is bit 1 from the left in the second byte: 0x80 shifted right by one.
    image1.rowData(0)[1] = 0x40;  // pixel 9
    EXPECT_EQ(rgbAt(image1, 0, 0), std::make_tuple(255, 255, 255));
    EXPECT_EQ(rgbAt(image1, 0, 1), std::make_tuple(0, 0, 0));
    EXPECT_EQ(rgbAt(image1, 0, 9), std::make_tuple(255, 255, 255));

    BitmapImage image8;
    image8.setSize(256, 8, 1, 2);
    image8.colorMapEntry(200)[2] = 7;
    // Row 0 keeps index 0, whose entry is still black from setSize.
    image8.rowData(1)[0] = 200;
    EXPECT_EQ(rgbAt(image8, 1, 0), std::make_tuple(7, 0, 0));
    EXPECT_EQ(rgbAt(image8, 0, 0), std::make_tuple(0, 0, 0));

    BitmapImage image24;
    image24.setSize(0, 24, 2, 1);
    // Column 1 starts at byte 3, and pixels are stored blue, green, red, so 10, 20, 30 come back
    // reversed.
    image24.rowData(0)[3] = 10;
    image24.rowData(0)[4] = 20;
    image24.rowData(0)[5] = 30;
    EXPECT_EQ(rgbAt(image24, 0, 1), std::make_tuple(30, 20, 10));
}

TEST(BitmapImage, SubscriptsOutOfRangeAreRefused) {
    BitmapImage image;
    // Eight bits can name 256 entries but only four exist, so a pixel inside the image can still
    // fail on its index.
    image.setSize(4, 8, 3, 2);
    image.rowData(0)[0] = 9;  // an index without an entry
    std::uint8_t r, g, b;
    const auto expectOutOfRange = [](auto&& call) {
        try {
            call();
            ADD_FAILURE() << "no exception";
        } catch (const ESubscriptOutOfRange& e) {
            EXPECT_STREQ(e.what(), "Subscript out of range");
        }
    };
    expectOutOfRange([&] { image.getRgb(2, 0, r, g, b); });
    expectOutOfRange([&] { image.getRgb(0, 3, r, g, b); });
    expectOutOfRange([&] { image.colorMapEntry(4); });
    expectOutOfRange([&] { image.getRgb(0, 0, r, g, b); });
    EXPECT_NO_THROW(image.colorMapEntry(3));
}

TEST(BitmapImage, AssignmentCopiesBuffersOrOnlySizes) {
    BitmapImage source;
    source.setSize(2, 1, 9, 2);
    source.colorMapEntry(1)[2] = 200;
    source.rowData(1)[1] = 0x80;

    BitmapImage copy;
    // The target starts larger and with another depth, so any size or buffer left over from it
    // would show.
    copy.setSize(0, 24, 100, 100);
    copy = source;
    EXPECT_EQ(copy.bitCount, 1u);
    EXPECT_EQ(copy.rowStride, 4);
    EXPECT_EQ(copy.pixels, source.pixels);
    EXPECT_EQ(copy.colorMap, source.colorMap);
    // Column 8 is the top bit of the second byte, set above, and leads to entry 1 with red 200.
    EXPECT_EQ(rgbAt(copy, 1, 8), std::make_tuple(200, 0, 0));

    BitmapImage emptied;
    emptied.setSize(0, 24, 4, 4);
    emptied = BitmapImage();
    EXPECT_EQ(emptied.width, 0u);
    EXPECT_TRUE(emptied.pixels.empty());

    // An indexed image without colours keeps its sizes but no buffers.
    BitmapImage colourless;
    colourless.setSize(0, 8, 3, 3);
    BitmapImage sizesOnly;
    sizesOnly = colourless;
    EXPECT_EQ(sizesOnly.width, 3u);
    EXPECT_EQ(sizesOnly.bitCount, 8u);
    EXPECT_TRUE(sizesOnly.pixels.empty());
}
