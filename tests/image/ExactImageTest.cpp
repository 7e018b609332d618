// The full-precision image: pixels addressed row by row without padding, and
// sizes that cannot be held refused before anything is allocated.
#include "image/ExactImage.h"

#include <gtest/gtest.h>

TEST(ExactImage, PixelsAreFourSamplesInRowsTopFirst) {
    ExactImage image;
    image.setSize(3, 2);
    ASSERT_EQ(image.samples.size(), 24u);
    for (std::uint16_t sample : image.samples) EXPECT_EQ(sample, 0);
    // Pixel (x, y) starts at sample 4 (y width + x).
    EXPECT_EQ(image.pixel(0, 0), image.samples.data());
    EXPECT_EQ(image.pixel(2, 0), image.samples.data() + 8);
    EXPECT_EQ(image.pixel(0, 1), image.samples.data() + 12);
    EXPECT_EQ(image.pixel(2, 1), image.samples.data() + 20);
    const ExactImage& constant = image;
    EXPECT_EQ(constant.pixel(1, 1), image.samples.data() + 16);

    // A new size starts from zeros again.
    image.samples[5] = 7;
    image.setSize(1, 1);
    EXPECT_EQ(image.samples, (std::vector<std::uint16_t>{0, 0, 0, 0}));
}

TEST(ExactImage, SizesBeyondMemoryAreRefused) {
    struct Case {
        const char* name;
        std::uint32_t width;
        std::uint32_t height;
    };
    // Eight bytes a pixel: 2^32 x 2^32 pixels wrap even 64 bits.
    const Case cases[] = {
        {"largest width and height", 0xFFFFFFFF, 0xFFFFFFFF},
        {"width x height x 8 just past 2^64", 0x80000000, 0x40000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExactImage image;
        EXPECT_THROW(image.setSize(c.width, c.height), EGraphicsException);
        EXPECT_TRUE(image.samples.empty());
    }
    // Colour equality compares all four samples.
    EXPECT_EQ((ExactColor{1, 2, 3, 4}), (ExactColor{1, 2, 3, 4}));
    EXPECT_NE((ExactColor{1, 2, 3, 4}), (ExactColor{1, 2, 3, 5}));
}
