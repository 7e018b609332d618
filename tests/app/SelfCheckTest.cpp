/*
 * Checks that a written PNG is accepted only when reading it back gives the same image. One test
 * changes copies of an image and compares them directly; the other encodes an image in memory,
 * then alters either the image or the file. The unaltered pair is checked first, so that a later
 * mismatch can be put down to the alteration.
 */
#include "app/SelfCheck.h"
#include "image/GraphicsExceptions.h"
#include "png/writer/PngEncoder.h"
#include "tests/support/Encoding.h"
#include "tests/support/Fixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

const std::vector<std::uint8_t> pictureRgb = makeTestPicture(23, 11, 9);

std::string encoded(const BitmapImage& image) {
    PngEncoder encoder;
    MemoryOutput out;
    encoder.writeImage(out, image);
    return std::string(out.bytes.begin(), out.bytes.end());
}

// Turns the check's exception into text, so that acceptance and refusal compare as strings.
std::string outcome(const std::string& file, const BitmapImage& image) {
    MemoryInput in(reinterpret_cast<const std::uint8_t*>(file.data()), file.size());
    try {
        checkWrittenImage(in, image);
    } catch (const EGraphicsException& error) {
        return error.what();
    }
    return "match";
}

}  // namespace

TEST(SamePixels, EveryPixelCountsButNotThePadding) {
    const BitmapImage image = makeRgbImage(23, 11, pictureRgb);
    struct Case { const char* name; std::function<void(BitmapImage&)> change; bool same; };
    // A row's pixels fill bytes 0 to 3 * 23 - 1 = 68, so byte 69 is the padding.
    const Case cases[] = {
        {"unchanged", [](BitmapImage&) {}, true},
        // 23 pixels of 3 bytes leave 1 padding byte in each 4-byte aligned row.
        {"padding only", [](BitmapImage& other) { other.rowData(4)[69] ^= 0xFF; }, true},
        {"last byte of the bottom row", [](BitmapImage& other) { other.rowData(10)[68] ^= 1; }, false},
        {"first byte of the top row", [](BitmapImage& other) { other.rowData(0)[0] ^= 0x80; }, false},
        {"one row fewer", [](BitmapImage& other) { other = makeRgbImage(23, 10, makeTestPicture(23, 10, 9)); }, false},
        {"another bit count", [](BitmapImage& other) { other.setSize(2, 8, 23, 11); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case keeps the changes from adding up.
        BitmapImage other = image;
        c.change(other);
        EXPECT_EQ(samePixels(image, other), c.same);
    }
}

TEST(CheckWrittenImage, RefusesAFileThatDoesNotGiveTheImageBack) {
    const BitmapImage image = makeRgbImage(23, 11, pictureRgb);
    const std::string file = encoded(image);
    EXPECT_EQ(outcome(file, image), "match");

    const std::string mismatch = "INTERNAL ERROR - output does not match the image";
    BitmapImage onePixelOff = image;
    onePixelOff.rowData(5)[3 * 7 + 1] ^= 1;  // green of one pixel
    EXPECT_EQ(outcome(file, onePixelOff), mismatch);
    // A file the reader refuses counts the same.
    EXPECT_EQ(outcome(file.substr(0, file.size() / 2), image), mismatch);
    std::string flipped = file;
    // The length stays the same; whether the reader or the comparison notices the changed bit, the
    // message is the same.
    flipped[file.size() / 2] ^= 0x10;
    EXPECT_EQ(outcome(flipped, image), mismatch);
}
