#include "image/GraphicsExceptions.h"
#include "png/writer/PngEncoder.h"
#include "tests/support/Encoding.h"
#include "tests/support/Fixtures.h"
#include "tests/support/PngOutput.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(PngEncoder, DefaultsAfterConstruction) {
    const PngEncoder encoder;
    EXPECT_EQ(encoder.compressionLevel, 2);
    EXPECT_EQ(encoder.filterMask, 0xFFFFFFFFu);
    EXPECT_FALSE(encoder.costRefinement);
    EXPECT_TRUE(encoder.replacementAnalysis);
    EXPECT_FALSE(encoder.statisticsSplit);
    EXPECT_EQ(encoder.symbolCapacity, 65536u);
    EXPECT_EQ(encoder.progressFunction, nullptr);
}

TEST(PngEncoder, RoundTripsThroughLibpng) {
    const std::vector<std::uint8_t> rgb = makeTestPicture(37, 23, 5);
    const BitmapImage image = makeRgbImage(37, 23, rgb);
    const RgbImage decoded = decodeRgbPng(encodeToMemory(image));
    EXPECT_EQ(decoded.width, 37u);
    EXPECT_EQ(decoded.height, 23u);
    EXPECT_EQ(decoded.rgb, rgb);
}
