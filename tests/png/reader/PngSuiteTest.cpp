// The PNG conformance suite: every valid file decodes to what libpng reads
// from it under our conversion rules, and every broken one is refused with
// the message that names its fault.
#include "png/reader/PngDecoder.h"

#include "image/GraphicsExceptions.h"
#include "tests/support/Files.h"
#include "tests/support/LibpngReference.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

std::string baseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Compares every pixel; reports the first few that differ.
void expectSamePixels(const BitmapImage& image, const LibpngImage& expected) {
    ASSERT_EQ(image.width, expected.width);
    ASSERT_EQ(image.height, expected.height);
    int reported = 0;
    for (std::uint32_t y = 0; y < expected.height; ++y) {
        for (std::uint32_t x = 0; x < expected.width; ++x) {
            std::uint8_t red = 0;
            std::uint8_t green = 0;
            std::uint8_t blue = 0;
            image.getRgb(y, x, red, green, blue);
            const std::uint8_t* want = &expected.rgb[3 * (static_cast<std::size_t>(y) * expected.width + x)];
            if ((red != want[0] || green != want[1] || blue != want[2]) && reported++ < 5) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): got " << int{red} << " " << int{green} << " "
                              << int{blue} << ", want " << int{want[0]} << " " << int{want[1]} << " " << int{want[2]};
            }
        }
    }
}

}  // namespace

TEST(PngSuite, ValidFilesMatchLibpng) {
    int checked = 0;
    for (const std::string& path : corpusFiles("pngsuite", ".png")) {
        if (baseName(path)[0] == 'x') continue;
        SCOPED_TRACE(baseName(path));
        const LibpngImage expected = decodeWithLibpng(path);
        const std::vector<std::uint8_t> file = readBinaryFile(path);
        MemoryInput input(file);
        BitmapImage image;
        PngDecoder decoder;
        decoder.readImage(input, image);
        expectSamePixels(image, expected);
        ++checked;
    }
    // The suite has 161 files that are not meant to be refused.
    EXPECT_EQ(checked, 161);
}

TEST(PngSuite, BrokenFilesAreRefused) {
    struct Case {
        const char* file;
        const char* message;
    };
    const Case cases[] = {
        {"xc1n0g08.png", "Invalid Color Type"},           // colour type 1
        {"xc9n2c08.png", "Invalid Color Type"},           // colour type 9
        {"xcrn0g04.png", "Not a PNG file"},               // signature with CR bytes added
        {"xcsn0g01.png", "Invalid CRC"},                  // IDAT CRC wrong
        {"xd0n2c08.png", "Invalid Bit Depth"},            // bit depth 0
        {"xd3n2c08.png", "Invalid Bit Depth"},            // bit depth 3
        {"xd9n2c08.png", "Invalid Bit Depth"},            // bit depth 99
        {"xdtn0g01.png", "Image Contains no Pixel Data"}, // no IDAT
        {"xhdn0g08.png", "Invalid CRC"},                  // IHDR CRC wrong
        {"xlfn0g04.png", "Not a PNG file"},               // signature with LF bytes added
        {"xs1n0g01.png", "Not a PNG file"},               // signature byte 1 changed
        {"xs2n0g01.png", "Not a PNG file"},               // signature byte 2 changed
        {"xs4n0g01.png", "Not a PNG file"},               // signature byte 4 changed
        {"xs7n0g01.png", "Not a PNG file"},               // signature byte 7 changed
    };
    int listed = 0;
    for (const std::string& path : corpusFiles("pngsuite", ".png")) {
        if (baseName(path)[0] == 'x') ++listed;
    }
    EXPECT_EQ(listed, static_cast<int>(std::size(cases))) << "a broken file has no expected message";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const std::vector<std::uint8_t> file = readBinaryFile(corpusPath(std::string("pngsuite/") + c.file));
        ASSERT_FALSE(file.empty());
        MemoryInput input(file);
        BitmapImage image;
        PngDecoder decoder;
        try {
            decoder.readImage(input, image);
            ADD_FAILURE() << "accepted";
        } catch (const EPngError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
    }
}
