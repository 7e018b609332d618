// The BMP Suite: every file of good/ and questionable/ either decodes to the
// pixels of its reference rendering (read with libpng) or is refused with the
// message its format calls for; every file of bad/ is refused or decoded
// cleanly. The table lists every file, so a file added to the suite without an
// entry fails the test. The corpus photos stored as bitmaps are checked
// against their PNG versions as well.
#include "bmp/BmpDecoder.h"
#include "tests/bmp/BmpFixtures.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

using namespace bmpfixtures;

namespace {

// Rows are packed without padding, so pixel (row, column) starts at byte 3 * (row * width +
// column). In a picture 127 pixels wide, row 1 starts at byte 381. readPngAsRgb fills the buffer
// this way, and compareWithReference depends on it.
struct RgbPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;  // top row first
};

// Any PNG as 8-bit red, green, blue, without gamma or background handling.
RgbPicture readPngAsRgb(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot open " + path);
    // No error handlers are given, so libpng uses its own: it prints the message and jumps to the
    // setjmp point below.
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    RgbPicture picture;
    // setjmp returns 0 when first called and nonzero when libpng jumps back after an error. It has
    // to come before the calls that read the file, since any of them may fail. The branch releases
    // what was opened and turns the failure into an exception, which ends the test with the path
    // in its message.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        throw std::runtime_error("libpng failed reading " + path);
    }
    png_init_io(png, file);
    png_read_info(png, info);
    // These four settings bring any PNG to three 8-bit channels. Expanding turns palette entries
    // into colours, widens grey below 8 bits and makes a transparency chunk an alpha channel,
    // which the last setting then drops.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_strip_alpha(png);
    // Makes info describe the rows after the conversions above. Without it the row size below
    // would be that of the stored format, for example 127 bytes instead of 381 for an 8-bit
    // palette row of 127 pixels.
    png_read_update_info(png, info);
    picture.width = png_get_image_width(png, info);
    picture.height = png_get_image_height(png, info);
    // The buffer and the row pointers below assume exactly 3 bytes per pixel; a longer row would
    // be written past its place. The libpng structures and the file have no owning object, so they
    // are released by hand before the throw.
    if (png_get_rowbytes(png, info) != 3 * static_cast<std::size_t>(picture.width)) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(file);
        throw std::runtime_error("unexpected row size in " + path);
    }
    // Sized once, before any row address is taken, because a later resize could move the bytes and
    // leave the pointers dangling.
    picture.rgb.resize(3 * static_cast<std::size_t>(picture.width) * picture.height);
    // png_read_image wants one pointer per row. Pointing them into picture.rgb lets libpng write
    // straight into the result, top row first.
    std::vector<png_bytep> rows(picture.height);
    for (std::uint32_t y = 0; y < picture.height; ++y) {
        rows[y] = &picture.rgb[3 * static_cast<std::size_t>(y) * picture.width];
    }
    // Reading ends with the image data; chunks that follow it are not looked at.
    png_read_image(png, rows.data());
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return picture;
}

// How the picture differs from its reference rendering, or "" when it does not.
std::string compareWithReference(const BitmapImage& image, const RgbPicture& reference) {
    // Sizes are compared first because the loop below indexes the reference with the image's
    // dimensions and could run outside a smaller one.
    if (image.width != reference.width || image.height != reference.height) {
        return "size " + std::to_string(image.width) + " x " + std::to_string(image.height) + ", reference " +
               std::to_string(reference.width) + " x " + std::to_string(reference.height);
    }
    // Every mismatch is counted but only the first is located, so a single message tells a stray
    // pixel from a wholly wrong picture, as in "5 pixels differ, first at row 0, column 3".
    std::size_t differences = 0;
    std::string first;
    for (std::uint32_t row = 0; row < image.height; ++row) {
        for (std::uint32_t column = 0; column < image.width; ++column) {
            std::uint8_t rgb[3];
            // Colours are compared, not stored indexes, so a file with its colour map in another
            // order, such as pal1wb.bmp, can match the same reference.
            image.getRgb(row, column, rgb[0], rgb[1], rgb[2]);
            // For a width of 127, row 1, column 2 is at 3 * (127 + 2) = 387. The cast makes the
            // whole calculation use std::size_t instead of 32 bits.
            const std::uint8_t* expected =
                &reference.rgb[3 * (static_cast<std::size_t>(row) * image.width + column)];
            if (std::equal(rgb, rgb + 3, expected)) continue;
            // The postfix increment counts each mismatch, while the condition holds only for the
            // first one.
            if (differences++ == 0) {
                first = "first at row " + std::to_string(row) + ", column " + std::to_string(column);
            }
        }
    }
    return differences == 0 ? "" : std::to_string(differences) + " pixels differ, " + first;
}

// A reference picture with red and green exchanged.
RgbPicture swapRedAndGreen(RgbPicture picture) {
    // The picture is taken by value, so the caller's copy keeps its order. Each step covers one
    // pixel and leaves blue alone: 10, 20, 30 becomes 20, 10, 30.
    for (std::size_t i = 0; i < picture.rgb.size(); i += 3) std::swap(picture.rgb[i], picture.rgb[i + 1]);
    return picture;
}

// Expected outcome of one file: a reference rendering to match, or a refusal.
struct Expectation {
    std::string reference;  // name in reference/, empty for a refusal or a bad file that decodes
    // Compared as a whole with the text from outcomeOf, so a refusal with the right message but
    // another exception class still fails.
    std::string outcome;    // "decoded" or the class and message of the refusal
    // Only shown when a check fails. The pointer is not owned, so it must refer to text that
    // outlives the table, as string literals do.
    const char* why;        // the rule behind it
};

// The reason defaults to an empty text rather than null, because the test streams it into its
// failure messages.
Expectation matches(const std::string& reference, const char* why = "") {
    return {reference, "decoded", why};
}
// The empty reference makes the test stop after the outcome, as there is no picture to compare.
Expectation refused(const std::string& outcome, const char* why) { return {"", outcome, why}; }

// Keys are folder and file name, exactly as EveryFileHasItsOutcome builds them. The table is built
// on the first call and returned by reference, so the iterators from find() and end() in separate
// calls belong to the same map. A key listed twice would be stored only once, without an error.
const std::map<std::string, Expectation>& suiteExpectations() {
    static const std::map<std::string, Expectation> table = {
        // good/
        {"good/pal1.bmp", matches("pal1.png")},
        {"good/pal1bg.bmp", matches("pal1bg.png")},
        {"good/pal1wb.bmp", matches("pal1.png", "white is entry 0; the picture is the same")},
        {"good/pal4.bmp", matches("pal4.png", "12 colours used")},
        {"good/pal4gs.bmp", matches("pal4gs.png")},
        {"good/pal4rle.bmp", matches("pal4.png")},
        {"good/pal8-0.bmp", matches("pal8.png", "colours used 0 means 256")},
        {"good/pal8.bmp", matches("pal8.png", "252 colours used")},
        {"good/pal8gs.bmp", matches("pal8gs.png")},
        {"good/pal8nonsquare.bmp",
         matches("pal8nonsquare-e.png", "the stored pixels, not stretched by the resolution fields")},
        {"good/pal8os2.bmp", matches("pal8.png", "core header, 3-byte entries")},
        {"good/pal8rle.bmp", matches("pal8.png")},
        {"good/pal8topdown.bmp", matches("pal8.png")},
        {"good/pal8v4.bmp", matches("pal8.png", "108-byte header")},
        {"good/pal8v5.bmp", matches("pal8.png", "124-byte header")},
        {"good/pal8w124.bmp", matches("pal8w124.png")},
        {"good/pal8w125.bmp", matches("pal8w125.png")},
        {"good/pal8w126.bmp", matches("pal8w126.png")},
        {"good/rgb16-565.bmp", refused(notSupported, "16 bits")},
        {"good/rgb16-565pal.bmp", refused(notSupported, "16 bits")},
        {"good/rgb16.bmp", refused(notSupported, "16 bits")},
        {"good/rgb16bfdef.bmp", refused(notSupported, "16 bits")},
        {"good/rgb24.bmp", matches("rgb24.png")},
        {"good/rgb24pal.bmp", matches("rgb24.png", "a 24-bit file's colour map is skipped")},
        {"good/rgb32.bmp", refused(notSupported, "32 bits")},
        {"good/rgb32bf.bmp", refused(notSupported, "32 bits")},
        {"good/rgb32bfdef.bmp", refused(notSupported, "32 bits")},
        // questionable/
        {"questionable/pal1huffmsb.bmp", refused(notSupported, "Huffman compression")},
        {"questionable/pal1p1.bmp", matches("pal1p1.png", "one colour used")},
        {"questionable/pal2.bmp", refused(notSupported, "2 bits")},
        {"questionable/pal2color.bmp", refused(notSupported, "2 bits")},
        {"questionable/pal4rlecut.bmp",
         matches("pal4rlecut-0.png", "pixels that no run reaches keep index 0")},
        {"questionable/pal4rletrns.bmp",
         matches("pal4rletrns-0.png", "pixels that no run reaches keep index 0")},
        {"questionable/pal8offs.bmp", matches("pal8.png", "gap before the pixels skipped")},
        {"questionable/pal8os2-hs.bmp", matches("pal8.png", "reserved words ignored")},
        {"questionable/pal8os2-sz.bmp", matches("pal8.png", "file size ignored")},
        {"questionable/pal8os2sp.bmp",
         refused(corruptFile,
                 "a core header always has 256 entries for 8 bits; this file stores fewer, so the "
                 "colour map runs past the data offset (the reference shows the short map honoured)")},
        {"questionable/pal8os2v2-16.bmp", refused(corruptFile, "16-byte header")},
        {"questionable/pal8os2v2-40sz.bmp", matches("pal8.png")},
        {"questionable/pal8os2v2-sz.bmp",
         matches("pal8.png", "64-byte header read as a longer information header")},
        {"questionable/pal8os2v2.bmp",
         matches("pal8.png", "64-byte header read as a longer information header")},
        {"questionable/pal8oversizepal.bmp",
         matches("pal8.png", "300 colours used: 256 entries read, the rest skipped as a gap")},
        {"questionable/pal8rlecut.bmp",
         matches("pal8rlecut-0.png", "pixels that no run reaches keep index 0")},
        {"questionable/pal8rletrns.bmp",
         matches("pal8rletrns-0.png", "pixels that no run reaches keep index 0")},
        {"questionable/rgb16-231.bmp", refused(notSupported, "16 bits")},
        {"questionable/rgb16-3103.bmp", refused(notSupported, "16 bits")},
        {"questionable/rgb16faketrns.bmp", refused(notSupported, "16 bits")},
        {"questionable/rgb24jpeg.bmp", refused(notSupported, "embedded JPEG, bit count 0")},
        {"questionable/rgb24largepal.bmp", matches("rgb24.png", "a 24-bit file's colour map is skipped")},
        {"questionable/rgb24lprof.bmp", matches("rgb24.png", "linked profile not used")},
        {"questionable/rgb24png.bmp", refused(notSupported, "embedded PNG, bit count 0")},
        {"questionable/rgb24prof.bmp", matches("rgb24.png", "embedded profile not used")},
        {"questionable/rgb24prof2.bmp", {"", "decoded", "profile not used; checked on its own below"}},
        {"questionable/rgb24rle24.bmp", refused(notSupported, "RLE24")},
        {"questionable/rgb32-111110.bmp", refused(notSupported, "32 bits")},
        {"questionable/rgb32-7187.bmp", refused(notSupported, "32 bits")},
        {"questionable/rgb32-xbgr.bmp", refused(notSupported, "32 bits")},
        {"questionable/rgb32fakealpha.bmp", refused(notSupported, "32 bits")},
        {"questionable/rgb32h52.bmp", refused(notSupported, "32 bits")},
        {"questionable/rgba16-1924.bmp", refused(notSupported, "16 bits")},
        {"questionable/rgba16-4444.bmp", refused(notSupported, "16 bits")},
        {"questionable/rgba16-5551.bmp", refused(notSupported, "16 bits")},
        {"questionable/rgba32-1.bmp", refused(notSupported, "32 bits")},
        {"questionable/rgba32-1010102.bmp", refused(notSupported, "32 bits")},
        {"questionable/rgba32-2.bmp", refused(notSupported, "32 bits")},
        {"questionable/rgba32-61754.bmp", refused(notSupported, "32 bits")},
        {"questionable/rgba32-81284.bmp", refused(notSupported, "32 bits")},
        {"questionable/rgba32abf.bmp", refused(notSupported, "32 bits")},
        {"questionable/rgba32h56.bmp", refused(notSupported, "32 bits")},
        {"questionable/rgba64.bmp", refused(notSupported, "64 bits")},
        // bad/: the broken fields that are only informative leave pal1's picture intact.
        {"bad/badbitcount.bmp", refused(notSupported, "bit count 30000")},
        {"bad/badbitssize.bmp", matches("pal1.png", "image size field ignored")},
        {"bad/baddens1.bmp", matches("pal1.png", "resolution ignored")},
        {"bad/baddens2.bmp", matches("pal1.png", "resolution ignored")},
        {"bad/badfilesize.bmp", matches("pal1.png", "file size ignored")},
        {"bad/badheadersize.bmp",
         matches("pal1.png", "a 66-byte header is read as a longer information header")},
        {"bad/badpalettesize.bmp",
         refused(corruptFile, "colours used beyond 256: 256 entries read, past the data offset")},
        {"bad/badplanes.bmp", matches("pal1.png", "planes ignored")},
        {"bad/badrle.bmp", refused(corruptFile, "run past the row end")},
        {"bad/badrle4.bmp", refused(corruptFile, "run past the row end")},
        {"bad/badrle4bis.bmp", refused(corruptFile, "run past the row end")},
        {"bad/badrle4ter.bmp", refused(corruptFile, "run past the row end")},
        {"bad/badrlebis.bmp", refused(corruptFile, "absolute run past the row end")},
        {"bad/badrleter.bmp", refused(corruptFile, "absolute run past the row end")},
        {"bad/badwidth.bmp", refused(corruptFile, "negative width")},
        {"bad/pal8badindex.bmp", {"", "decoded", "indexes past the 101 colours used are black"}},
        {"bad/reallybig.bmp", refused(notSupported, "raster beyond 32 bits")},
        {"bad/rgb16-880.bmp", refused(notSupported, "16 bits")},
        {"bad/rletopdown.bmp", refused(corruptFile, "run-length data is bottom-up only")},
        {"bad/shortfile.bmp", refused(fileReadError, "pixel rows cut short")},
    };
    return table;
}

}  // namespace

// Walks the folders and looks each file up, then compares the totals, so files and table entries
// must correspond one to one.
TEST(BmpSuite, EveryFileHasItsOutcome) {
    std::size_t seen = 0;
    for (const char* folder : {"good", "questionable", "bad"}) {
        for (const std::string& path : corpusFiles(std::string("bmpsuite/") + folder, ".bmp")) {
            // Keeps the part after the last slash: a path ending in "good/pal1.bmp" gives the key
            // "good/pal1.bmp", wherever the corpus is stored.
            const std::string name = std::string(folder) + "/" + path.substr(path.rfind('/') + 1);
            SCOPED_TRACE(name);
            const auto found = suiteExpectations().find(name);
            // Has to be fatal, since the next line dereferences the iterator. It ends the whole
            // test, so the files after an unlisted one are not tried in that run.
            ASSERT_NE(found, suiteExpectations().end()) << "no expectation for this file";
            const Expectation& expected = found->second;
            ++seen;
            // A new image for each file, so no pixels from the previous one can make a comparison
            // succeed.
            BitmapImage image;
            ASSERT_EQ(outcomeOf(readBinaryFile(path), image), expected.outcome) << expected.why;
            // Refusals end here, and so do rgb24prof2.bmp and pal8badindex.bmp, which decode but
            // have no direct reference; the two tests below check their pixels.
            if (expected.reference.empty()) continue;
            const RgbPicture reference = readPngAsRgb(corpusPath("bmpsuite/reference/" + expected.reference));
            // Not fatal, unlike the checks above: one wrong picture is reported under its traced
            // name and the remaining files are still compared.
            EXPECT_EQ(compareWithReference(image, reference), "") << expected.why;
        }
    }
    // Catches the opposite case to the lookup: an entry whose file is absent from the folders
    // leaves seen below the table size.
    EXPECT_EQ(seen, suiteExpectations().size());
}

// The profile of this file swaps red and green back; profiles are not applied,
// so the stored pixels are the reference with the two exchanged.
TEST(BmpSuite, ColourProfilesAreNotApplied) {
    BitmapImage image;
    ASSERT_EQ(outcomeOf(readBinaryFile(corpusPath("bmpsuite/questionable/rgb24prof2.bmp")), image),
              "decoded");
    const RgbPicture reference = readPngAsRgb(corpusPath("bmpsuite/reference/rgb24.png"));
    // If the profile were applied, the image would equal the unswapped reference and this
    // comparison would report differences.
    EXPECT_EQ(compareWithReference(image, swapRedAndGreen(reference)), "");
}

TEST(BmpSuite, UnreadColourEntriesAreBlack) {
    // 101 colours used; the picture also holds indexes past them.
    const std::vector<std::uint8_t> file = readBinaryFile(corpusPath("bmpsuite/bad/pal8badindex.bmp"));
    BitmapImage image;
    ASSERT_EQ(outcomeOf(file, image), "decoded");
    // Counts the pixels that were really checked, for the test after the loops.
    std::size_t pastTheMap = 0;
    for (std::uint32_t row = 0; row < image.height; ++row) {
        for (std::uint32_t column = 0; column < image.width; ++column) {
            // In this 8-bit image a row holds one index per byte. Indexes 0 to 100 have colours
            // from the file; 101 and above have none and must show black.
            if (image.rowData(row)[column] < 101) continue;
            ++pastTheMap;
            // The parentheses keep the comma in the template arguments from splitting the macro's
            // arguments.
            EXPECT_EQ(bgrAt(image, row, column), (std::array<std::uint8_t, 3>{0, 0, 0}));
        }
    }
    // Without such a pixel the loops would pass having checked nothing.
    EXPECT_GT(pastTheMap, 0u);
}

// Photos stored both ways: the 24-bit bitmap holds the pixels of the PNG.
TEST(BmpPhotos, MatchTheirPngVersions) {
    const std::vector<std::string> bitmaps = corpusFiles("photos", ".bmp");
    // An empty folder would otherwise let the loop, and so the test, pass without comparing a
    // photo.
    ASSERT_FALSE(bitmaps.empty());
    for (const std::string& path : bitmaps) {
        SCOPED_TRACE(path);
        BitmapImage image;
        ASSERT_EQ(outcomeOf(readBinaryFile(path), image), "decoded");
        EXPECT_EQ(image.bitCount, 24u);
        // Drops the four characters of ".bmp", so "photos/a.bmp" leads to "photos/a.png". Each
        // bitmap needs a PNG of the same name beside it; if there is none, readPngAsRgb throws and
        // the test fails.
        const std::string png = path.substr(0, path.size() - 4) + ".png";
        EXPECT_EQ(compareWithReference(image, readPngAsRgb(png)), "");
    }
}
