/*
 * Feeds the decoder BMP files built in memory and checks the pixels, colour maps, progress reports
 * or refusals that result. Most tests fill in a BmpLayout, let buildBmp turn it into bytes, and
 * sometimes change a byte or cut the end off. outcomeOf then decodes and gives "decoded" or a text
 * for the exception, so success and failure fit the same tables. Pixel data is written in file
 * order, which starts with the bottom row unless the height is negative, while expected rows start
 * with the top one.
 */
#include "bmp/BmpDecoder.h"
#include "image/GraphicsExceptions.h"
#include "tests/bmp/BmpFixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using namespace bmpfixtures;

namespace {

using Bgr = std::array<std::uint8_t, 3>;
// The colour expected of a map entry that the file does not supply.
const Bgr black = {0, 0, 0};

// Expected colour indexes, top row first.
using IndexRows = std::vector<std::vector<std::uint32_t>>;

// Compares colours and not raw indexes. With a different colour for each index, a wrong pixel and
// a wrongly read map entry both show up.
void expectIndexes(const BitmapImage& image, const IndexRows& rows) {
    // The sizes are asserted before any pixel is looked up, so the loops stay inside the image.
    ASSERT_EQ(image.height, rows.size());
    for (std::uint32_t row = 0; row < rows.size(); ++row) {
        ASSERT_EQ(image.width, rows[row].size());
        for (std::uint32_t column = 0; column < rows[row].size(); ++column) {
            EXPECT_EQ(bgrAt(image, row, column), colorOfIndex(rows[row][column]))
                << "row " << row << ", column " << column;
        }
    }
}

// The 2 x 2 24-bit file used by several tests, with its height field given.
std::vector<std::uint8_t> twoByTwo24(std::int32_t height) {
    std::vector<std::uint8_t> file = {
        'B', 'M',             // file type
        70, 0, 0, 0,          // file size (not checked)
        0, 0, 0, 0,           // reserved
        54, 0, 0, 0,          // data offset: 14 + 40
        40, 0, 0, 0,          // information header
        2, 0, 0, 0,           // width
        0, 0, 0, 0,           // height, filled in below
        1, 0,                 // planes
        24, 0,                // bits per pixel
        0, 0, 0, 0,           // no compression
        16, 0, 0, 0,          // image size
        0, 0, 0, 0,           // horizontal resolution
        0, 0, 0, 0,           // vertical resolution
        0, 0, 0, 0,           // colours used
        0, 0, 0, 0,           // colours important
        1, 2, 3, 4, 5, 6,     // file row 0: two pixels, blue, green, red
        0, 0,                 // padding to 8 bytes
        7, 8, 9, 10, 11, 12,  // file row 1
        0, 0,                 // padding
    };
    // The height field starts at 14 + 4 + 4 = 22, behind the header size and the width, lowest
    // byte first. The unsigned cast keeps the bit pattern of a negative height: -2 becomes FE FF
    // FF FF.
    for (int i = 0; i < 4; ++i)
        file[22 + i] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(height) >> (8 * i));
    return file;
}

// A field of /proc/self/status in kilobytes ("VmHWM", "VmRSS"), or -1.
long statusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // The colon is part of the comparison, so a longer field name with the same beginning does
        // not match. stol skips the blanks before the number and stops at the unit after it.
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stol(line.substr(field.size() + 1));
    }
    return -1;
}

// Lowers the peak resident size to the current one, so that a later peak
// belongs to what ran in between and not to an earlier test.
bool resetPeakMemory() {
    {
        // The inner scope closes the stream, so the buffered "5" has reached the kernel before the
        // peak is read below.
        std::ofstream clearRefs("/proc/self/clear_refs");
        clearRefs << "5";
        if (!clearRefs) return false;
    }
    const long peak = statusKilobytes("VmHWM");
    // The reset is judged by its effect: the peak must lie within 1024 kB of the current size. A
    // field that cannot be read gives -1 and counts as a failed reset.
    return peak >= 0 && peak <= statusKilobytes("VmRSS") + 1024;
}

}  // namespace

TEST(BmpDecoder, Uncompressed24BitRowsLandInFileOrderOrReversed) {
    // Both files hold the same pixel bytes and differ in the sign of the height alone, so the sign
    // must decide which picture row they land in.
    for (std::int32_t height : {2, -2}) {
        SCOPED_TRACE(testing::Message() << "height " << height);
        BitmapImage image;
        ASSERT_EQ(outcomeOf(twoByTwo24(height), image), "decoded");
        EXPECT_EQ(image.bitCount, 24u);
        EXPECT_EQ(image.width, 2u);
        EXPECT_EQ(image.height, 2u);
        EXPECT_EQ(image.colorCount, 0u);
        // A positive height stores the bottom row first: file row 0 is picture row 1.
        const std::uint32_t firstFileRow = height > 0 ? 1 : 0;
        const std::uint8_t* first = image.rowData(firstFileRow);
        const std::uint8_t* second = image.rowData(1 - firstFileRow);
        // Six of the eight row bytes are compared; the other two are padding.
        EXPECT_EQ(std::vector<std::uint8_t>(first, first + 6), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
        EXPECT_EQ(std::vector<std::uint8_t>(second, second + 6),
                  (std::vector<std::uint8_t>{7, 8, 9, 10, 11, 12}));
        std::uint8_t red = 0, green = 0, blue = 0;
        // The second pixel of file row 0 is stored as 4, 5, 6 in the order blue, green, red, so
        // red is 6.
        image.getRgb(firstFileRow, 1, red, green, blue);
        EXPECT_EQ(red, 6);
        EXPECT_EQ(green, 5);
        EXPECT_EQ(blue, 4);
    }
}

TEST(BmpDecoder, IndexedFormatsReadTheirColourMapsAndRows) {
    struct Case {
        const char* name;
        BmpLayout layout;
        IndexRows expected;
    };
    BmpLayout core1;
    core1.headerSize = 12;             // 3-byte colour entries
    core1.width = 10;
    core1.height = 2;
    core1.bitCount = 1;
    core1.colors = distinctColors(2);  // 6 bytes: the data starts at 14 + 12 + 6 = 32
    // The bottom row comes first here but last in the expected rows of the table below.
    core1.pixelData = {
        0xB0, 0x40, 0, 0,              // bottom row: 1011 0000 01, padded to 4 bytes
        0xFF, 0xC0, 0, 0,              // top row: ten ones
    };
    BmpLayout info4;
    info4.width = 3;
    info4.height = 2;
    info4.bitCount = 4;
    info4.colors = distinctColors(16);
    info4.pixelData = {
        0x12, 0x3F, 0, 0,              // bottom row: 1 2 3, the fourth nibble is beyond the width
        0xAB, 0xC0, 0, 0,              // top row
    };
    BmpLayout info8;
    info8.width = 5;
    info8.height = -2;                 // top row first
    info8.bitCount = 8;
    // A full map of 256 entries takes 256 * 4 = 1024 bytes with this header.
    info8.colors = distinctColors(256);
    info8.pixelData = {
        10, 20, 30, 40, 50, 0, 0, 0,   // top row, padded to 8 bytes
        255, 0, 128, 1, 2, 0, 0, 0,    // bottom row
    };
    BmpLayout gap8 = info8;
    // The same bytes with a positive height are a bottom-up picture, so the expected rows are
    // those of info8 in reverse order.
    gap8.height = 2;
    gap8.dataOffset = 14 + 40 + 1024 + 37;  // unused bytes between colour map and pixels
    const Case cases[] = {
        {"1 bit, core header, data offset 32", core1,
         {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 0, 1, 1, 0, 0, 0, 0, 0, 1}}},
        {"4 bits", info4, {{10, 11, 12}, {1, 2, 3}}},
        {"8 bits, top-down", info8, {{10, 20, 30, 40, 50}, {255, 0, 128, 1, 2}}},
        {"8 bits, gap before the pixels", gap8, {{255, 0, 128, 1, 2}, {10, 20, 30, 40, 50}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BitmapImage image;
        ASSERT_EQ(outcomeOf(buildBmp(c.layout), image), "decoded");
        EXPECT_EQ(image.bitCount, c.layout.bitCount);
        // The map has room for 2^bits colours: 2, 16 or 256 here.
        EXPECT_EQ(image.colorCount, 1u << c.layout.bitCount);
        expectIndexes(image, c.expected);
    }
}

TEST(BmpDecoder, LongerInformationHeadersAreSkipped) {
    // The colour map starts at 14 plus the header size, for example at 55 for the size 41.
    // Skipping a wrong number of header bytes would shift every map entry and so change the
    // colours found.
    for (std::uint32_t headerSize : {41u, 52u, 64u, 108u, 124u}) {
        SCOPED_TRACE(testing::Message() << "header size " << headerSize);
        BmpLayout layout;
        layout.headerSize = headerSize;  // bytes after the first 40 are filler
        layout.width = 3;
        layout.height = 1;
        layout.bitCount = 8;
        layout.colors = distinctColors(256);
        layout.pixelData = {7, 250, 3, 0};
        BitmapImage image;
        ASSERT_EQ(outcomeOf(buildBmp(layout), image), "decoded");
        expectIndexes(image, {{7, 250, 3}});
    }
}

TEST(BmpDecoder, ColoursUsedSetsHowManyEntriesAreRead) {
    struct Case {
        const char* name;
        std::uint32_t headerSize;
        std::uint16_t bitCount;
        std::uint32_t colorsUsed;
        std::uint32_t entriesStored;
        std::uint32_t expectedEntriesRead;  // entries at or past it are black
    };
    // Two limits apply: the number of entries read is the colours-used value, or 2^bits when that
    // value is 0 or larger. Entries stored beyond that number are passed over on the way to the
    // data offset.
    const Case cases[] = {
        {"16 of 256, data right after them (offset 118)", 40, 8, 16, 16, 16},
        {"16 of 256, 256 stored: the rest is skipped as a gap", 40, 8, 16, 256, 16},
        {"0 means all 256", 40, 8, 0, 256, 256},
        {"exactly 256", 40, 8, 256, 256, 256},
        {"300 is more than 8 bits can index: 256 read, the rest skipped", 40, 8, 300, 300, 256},
        {"one entry of a 1-bit map", 40, 1, 1, 1, 1},
        {"17 is more than 4 bits can index", 40, 4, 17, 17, 16},
        {"12 of 16", 108, 4, 12, 12, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpLayout layout;
        layout.headerSize = c.headerSize;
        layout.width = 2;
        layout.height = 1;
        layout.bitCount = c.bitCount;
        layout.colorsUsed = c.colorsUsed;
        layout.colors = distinctColors(c.entriesStored);
        // The first pixel has the last index read, the second the first index past it.
        const std::uint32_t lastRead = c.expectedEntriesRead - 1;
        // The remainder keeps the index within the bits of a pixel. After 16 of 256 entries it is
        // 16, the first one not read; after all 256 it wraps to 0.
        const std::uint32_t pastRead = c.expectedEntriesRead % (1u << c.bitCount);
        // Both pixels sit at the start of a 4-byte row.
        std::uint32_t firstByte = lastRead;
        std::uint32_t secondByte = pastRead;
        // Two 4-bit pixels share a byte, the left one in the high half. With 12 entries read they
        // are 11 and 12, which gives 0xBC.
        if (c.bitCount == 4) firstByte = lastRead << 4 | pastRead;
        // The two leftmost bits are the pixels. With one entry read they are 0 and 1, which gives
        // 0x40.
        if (c.bitCount == 1) firstByte = lastRead << 7 | pastRead << 6;
        // Below 8 bits both pixels already sit in the first byte, so the second one is padding.
        if (c.bitCount != 8) secondByte = 0;
        layout.pixelData = {static_cast<std::uint8_t>(firstByte), static_cast<std::uint8_t>(secondByte), 0, 0};
        BitmapImage image;
        ASSERT_EQ(outcomeOf(buildBmp(layout), image), "decoded");
        // The size of the map does not shrink with the entries read; the unread ones are present
        // and black.
        EXPECT_EQ(image.colorCount, 1u << c.bitCount);
        EXPECT_EQ(bgrAt(image, 0, 0), colorOfIndex(lastRead));
        // With a full map, pastRead has wrapped to 0, which is a stored colour; otherwise it
        // points at an entry left black.
        const Bgr expectedPast = c.expectedEntriesRead < (1u << c.bitCount) ? black : colorOfIndex(pastRead);
        EXPECT_EQ(bgrAt(image, 0, 1), expectedPast);
    }
}

TEST(BmpDecoder, ColourMapLengthRulesThatRefuse) {
    // The core header has no colours-used field: it always reads 2^bits entries.
    BmpLayout shortCoreMap;
    shortCoreMap.headerSize = 12;
    shortCoreMap.width = 2;
    shortCoreMap.height = 1;
    shortCoreMap.bitCount = 8;
    shortCoreMap.colors = distinctColors(16);  // data offset 14 + 12 + 48 = 74, map needs 768 bytes
    // The row needs 4 bytes. The other 1024 are there so that a read of the full map would not run
    // out of file, which leaves the data offset as the reason for the refusal.
    shortCoreMap.pixelData = std::vector<std::uint8_t>(4 + 1024, 0);
    EXPECT_EQ(outcomeOf(buildBmp(shortCoreMap)), corruptFile);

    // Colours used beyond 2^bits reads 2^bits entries, which here end past the data offset.
    BmpLayout oversized;
    oversized.width = 2;
    oversized.height = 1;
    oversized.bitCount = 8;
    // 1000 is cut to 256 entries, or 1024 bytes, so the map would end at 14 + 40 + 1024 = 1078,
    // while the pixels start behind the 16 stored entries at 14 + 40 + 64 = 118.
    oversized.colorsUsed = 1000;
    oversized.colors = distinctColors(16);
    oversized.pixelData = std::vector<std::uint8_t>(4 + 1024, 0);
    EXPECT_EQ(outcomeOf(buildBmp(oversized)), corruptFile);

    // A 24-bit file has no colour map: a stored one is skipped whatever colours used says.
    BmpLayout trueColor;
    trueColor.width = 1;
    trueColor.height = 1;
    trueColor.colorsUsed = 256;
    trueColor.colors = distinctColors(256);
    trueColor.pixelData = {9, 8, 7, 0};
    BitmapImage image;
    ASSERT_EQ(outcomeOf(buildBmp(trueColor), image), "decoded");
    EXPECT_EQ(image.colorCount, 0u);
    // Had the stored map been taken for pixel data, a map colour would appear here.
    EXPECT_EQ(bgrAt(image, 0, 0), (Bgr{9, 8, 7}));
}

TEST(BmpDecoder, RefusalsCarryTheirClassAndMessage) {
    auto layout = [](std::uint16_t bitCount, std::uint32_t compression) {
        BmpLayout result;
        result.width = 4;
        result.height = 2;
        result.bitCount = bitCount;
        result.compression = compression;
        result.colors = distinctColors(bitCount <= 8 ? 1u << bitCount : 0);
        // 32 bytes are enough for 4 x 2 pixels even at 32 bits, 2 * 4 * 4, so no format case is
        // refused for want of pixel data.
        result.pixelData = std::vector<std::uint8_t>(32, 0);
        return result;
    };
    auto withHeaderSize = [&](std::uint32_t headerSize) {
        std::vector<std::uint8_t> file = buildBmp(layout(24, 0));
        // Offset 14 is the lowest byte of the header size field. The sizes tested fit in that
        // byte, and the rest of the file keeps its 40-byte header, so the claimed size is all that
        // changes.
        file[14] = static_cast<std::uint8_t>(headerSize);
        return file;
    };
    auto withDataOffset = [&](BmpLayout base, std::int64_t offset) {
        base.dataOffset = offset;
        return buildBmp(base);
    };
    auto sized = [&](std::uint16_t bitCount, std::int32_t width, std::int32_t height) {
        BmpLayout result = layout(bitCount, 0);
        result.width = width;
        result.height = height;
        return buildBmp(result);
    };
    std::vector<std::uint8_t> notBm = buildBmp(layout(24, 0));
    notBm[0] = 'M';
    notBm[1] = 'B';
    std::vector<std::uint8_t> thirteenBytes = buildBmp(layout(24, 0));
    // One byte less than the file header's 14.
    thirteenBytes.resize(13);
    BmpLayout shortByOneLayout = layout(8, 0);
    shortByOneLayout.pixelData.resize(2 * 4 - 1);  // two rows of 4 bytes
    const std::vector<std::uint8_t> shortByOne = buildBmp(shortByOneLayout);
    BmpLayout core16 = layout(16, 0);
    core16.headerSize = 12;
    BmpLayout colorsUsed16 = layout(8, 0);
    // The 16 entries end at 14 + 40 + 16 * 4 = 118, so a data offset of 117 cuts into the last
    // one.
    colorsUsed16.colorsUsed = 16;
    colorsUsed16.colors = distinctColors(16);
    const std::int32_t int32Min = std::numeric_limits<std::int32_t>::min();
    const std::int32_t int32Max = std::numeric_limits<std::int32_t>::max();

    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::string expected;
    };
    // Sizes are tried on both sides of their limits. 65536 x 65536 bytes are exactly 2^32 and
    // refused as unsupported; one row less passes that check and fails later for missing data. One
    // column by 2^31 rows is refused too, as each row is padded to 4 bytes, 2^33 in all. The cases
    // under "Refusal order" have two faults each, and the expected text names the one that must be
    // reported.
    const Case cases[] = {
        {"10-byte file", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}, fileReadError},
        {"13-byte file", thirteenBytes, fileReadError},
        {"empty file", {}, fileReadError},
        {"type MB", notBm, notABmpFile},
        {"type BA", {'B', 'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 40, 0, 0, 0}, notABmpFile},
        {"header size 20", withHeaderSize(20), corruptFile},
        {"header size 0", withHeaderSize(0), corruptFile},
        {"header size 39", withHeaderSize(39), corruptFile},
        {"header size 13", withHeaderSize(13), corruptFile},
        {"16 bits", buildBmp(layout(16, 0)), notSupported},
        {"32 bits", buildBmp(layout(32, 0)), notSupported},
        {"2 bits", buildBmp(layout(2, 0)), notSupported},
        {"0 bits", buildBmp(layout(0, 0)), notSupported},
        {"16 bits in a core header", buildBmp(core16), notSupported},
        {"24 bits, bit fields", buildBmp(layout(24, 3)), notSupported},
        {"24 bits, RLE8", buildBmp(layout(24, 1)), notSupported},
        {"8 bits, RLE4", buildBmp(layout(8, 2)), notSupported},
        {"8 bits, JPEG", buildBmp(layout(8, 4)), notSupported},
        {"4 bits, RLE8", buildBmp(layout(4, 1)), notSupported},
        {"1 bit, RLE8", buildBmp(layout(1, 1)), notSupported},
        {"1 bit, RLE4", buildBmp(layout(1, 2)), notSupported},
        {"data offset inside the header", withDataOffset(layout(24, 0), 53), corruptFile},
        {"data offset inside the colour map", withDataOffset(layout(8, 0), 14 + 40 + 1023), corruptFile},
        {"16 colours used, data offset one short of 118", withDataOffset(colorsUsed16, 117), corruptFile},
        {"pixel data one byte short", shortByOne, fileReadError},
        {"negative width", sized(8, -4, 2), corruptFile},
        {"width -2^31", sized(24, int32Min, 1), corruptFile},
        {"24-bit row stride beyond 2^31 - 1", sized(24, int32Max, 1), notSupported},
        {"raster of exactly 2^32 bytes", sized(8, 65536, 65536), notSupported},
        {"height -2^31", sized(8, 1, int32Min), notSupported},
        {"largest 1-bit row, file too short", sized(1, int32Max, 1), fileReadError},
        {"raster of 2^32 - 65536 bytes, file too short", sized(8, 65536, 65535), fileReadError},
        // Refusal order
        {"unsupported format before negative width", sized(16, -4, 2), notSupported},
        {"oversized raster before data offset",
         [&] {
             // The raster reaches 2^32 bytes and the offset of 10 lies inside the file header, so
             // either fault alone would be refused.
             BmpLayout l = layout(8, 0);
             l.width = 65536;
             l.height = 65536;
             l.dataOffset = 10;
             return buildBmp(l);
         }(),
         notSupported},
        {"data offset before short pixel data",
         [&] {
             BmpLayout l = layout(8, 0);
             // The offset points into the information header, and the pixels are missing as well.
             l.dataOffset = 20;
             l.pixelData.clear();
             return buildBmp(l);
         }(),
         corruptFile},
        {"format check before a missing colour map",
         [&] {
             std::vector<std::uint8_t> f = buildBmp(layout(8, 2));
             // 54 = 14 + 40, so the file ends where its colour map should begin. Reading the map
             // before checking the format would give a read error instead.
             f.resize(54);
             return f;
         }(),
         notSupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcomeOf(c.file), c.expected);
    }
}

TEST(BmpDecoder, FilesEndingInsideTheirHeadersOrColourMapAreRefused) {
    BmpLayout indexed;
    indexed.headerSize = 124;
    indexed.width = 4;
    indexed.height = 2;
    indexed.bitCount = 8;
    indexed.colors = distinctColors(256);
    // The parts end at 14 + 124 = 138 for the header, 138 + 1024 = 1162 for the map and 1162 + 16
    // = 1178 for the gap.
    indexed.dataOffset = 14 + 124 + 1024 + 16;  // a 16-byte gap before the pixels
    indexed.pixelData = std::vector<std::uint8_t>(8, 1);
    const std::vector<std::uint8_t> whole = buildBmp(indexed);
    // The same headers, map and gap with run-length data, so that equal cuts can be compared
    // between the two ways of reading pixels.
    BmpLayout rle = indexed;
    rle.compression = 1;
    rle.pixelData = {0, 1};  // end of bitmap
    const std::vector<std::uint8_t> wholeRle = buildBmp(rle);
    // Both files must decode when whole; otherwise the refusals below would not prove that the cut
    // causes them.
    ASSERT_EQ(outcomeOf(whole), "decoded");
    ASSERT_EQ(outcomeOf(wholeRle), "decoded");

    struct Case {
        const char* name;
        const std::vector<std::uint8_t>& file;
        std::size_t length;
        std::string expected;
    };
    // A file that ends before its map is complete gives a read error. After the map the outcome
    // depends on the format: the same cut inside the gap is a read error for uncompressed data and
    // a corrupt file for run-length data.
    const Case cases[] = {
        {"inside the header size", whole, 16, fileReadError},
        {"inside the first 40 header bytes", whole, 40, fileReadError},
        {"inside the longer header's extra bytes", whole, 14 + 100, fileReadError},
        {"at the end of the header", whole, 14 + 124, fileReadError},
        {"inside the colour map", whole, 14 + 124 + 600, fileReadError},
        {"inside the gap, uncompressed", whole, 14 + 124 + 1024 + 8, fileReadError},
        {"inside the gap, run-length", wholeRle, 14 + 124 + 1024 + 8, corruptFile},
        {"at the data offset, run-length", wholeRle, 14 + 124 + 1024 + 16, corruptFile},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::uint8_t> cut(c.file.begin(), c.file.begin() + c.length);
        EXPECT_EQ(outcomeOf(cut), c.expected);
    }
}

TEST(BmpDecoder, ShortFileClaimingAHugeImageIsRefusedWithLittleMemory) {
    // 60000 x 60000 8-bit pixels fit in 32 bits (3.6 GB) but the file has 100 bytes.
    BmpLayout layout;
    layout.headerSize = 40;
    layout.width = 60000;
    layout.height = 60000;
    layout.bitCount = 8;
    layout.colorsUsed = 2;
    layout.colors = distinctColors(2);
    std::vector<std::uint8_t> file = buildBmp(layout);
    // The headers and two colours take 14 + 40 + 8 = 62 bytes, which leaves 38 bytes for 3.6
    // billion pixels.
    file.resize(100, 0x11);
    if (!resetPeakMemory()) GTEST_SKIP() << "peak memory cannot be measured here";
    // Taken after the reset, so that the difference at the end covers the two decodes alone.
    const long before = statusKilobytes("VmRSS");
    EXPECT_EQ(outcomeOf(file), fileReadError);
    // A stream that cannot seek does not tell its length in advance, so here the shortage shows
    // only when reading comes to the end.
    TestInput pipeInput(file, false);
    BmpDecoder decoder;
    BitmapImage image;
    EXPECT_EQ(outcomeOf(decoder, pipeInput, image), fileReadError);
    // Either path would have touched gigabytes had it sized the image first.
    EXPECT_LT(statusKilobytes("VmHWM") - before, 64 * 1024);
}

TEST(BmpDecoder, ReadsFromTheCurrentPositionOfAnyStream) {
    BmpLayout layout;
    layout.width = 3;
    layout.height = 2;
    layout.bitCount = 8;
    layout.colorsUsed = 4;
    layout.colors = distinctColors(4);
    // The 5 bytes of gap make the decoder skip forward by the data offset instead of reading
    // straight on from the map.
    layout.dataOffset = 14 + 40 + 16 + 5;
    layout.pixelData = {1, 2, 3, 0, 3, 2, 1, 0};
    const std::vector<std::uint8_t> file = buildBmp(layout);
    const IndexRows expected = {{3, 2, 1}, {1, 2, 3}};

    // Behind other bytes, with more bytes after it.
    std::vector<std::uint8_t> framed = {'x', 'y', 'z'};
    framed.insert(framed.end(), file.begin(), file.end());
    framed.insert(framed.end(), {'t', 'a', 'i', 'l'});
    TestInput input = streamOf(framed);
    // The BMP now starts at position 3 of the stream. Its data offset counts from that start;
    // taken as a stream position it would land three bytes too early.
    ASSERT_EQ(input.skip(3), 3u);
    BmpDecoder decoder;
    BitmapImage image;
    ASSERT_EQ(outcomeOf(decoder, input, image), "decoded");
    expectIndexes(image, expected);
    // The decoder must stop right behind the last row, so that a caller can go on reading what
    // follows the picture.
    std::uint8_t next = 0;
    EXPECT_EQ(input.read(&next, 1), 1u);
    EXPECT_EQ(next, 't');

    // A stream that cannot seek, whole and one byte short.
    TestInput pipeInput(file, false);
    BitmapImage piped;
    ASSERT_EQ(outcomeOf(decoder, pipeInput, piped), "decoded");
    expectIndexes(piped, expected);
    // The byte cut off is the padding of the last row. All pixels are present, yet the file counts
    // as too short.
    const std::vector<std::uint8_t> cut(file.begin(), file.end() - 1);
    TestInput shortInput(cut, false);
    EXPECT_EQ(outcomeOf(decoder, shortInput, piped), fileReadError);
}

TEST(BmpDecoder, UnseekableStreamReadsLargeBlocksInPieces) {
    // 300 x 700 24-bit pixels, more than one piece of a piecewise read.
    BmpLayout layout;
    layout.width = 300;
    layout.height = 700;
    // A row is 300 * 3 = 900 bytes, already a multiple of four, so the 630000 bytes contain no
    // padding.
    layout.pixelData.resize(900 * 700);
    for (std::size_t i = 0; i < layout.pixelData.size(); ++i) {
        // The values step by 7 along a row and by 900 * 7 + 1, or 157 modulo 256, from one row to
        // the next, so a piece put in the wrong place changes the bytes compared.
        layout.pixelData[i] = static_cast<std::uint8_t>(i * 7 + i / 900);
    }
    const std::vector<std::uint8_t> file = buildBmp(layout);
    TestInput pipeInput(file, false);
    BmpDecoder decoder;
    BitmapImage image;
    ASSERT_EQ(outcomeOf(decoder, pipeInput, image), "decoded");
    // File row j is picture row 699 - j, and its bytes are the raster's row bytes.
    for (std::uint32_t fileRow = 0; fileRow < 700; fileRow += 233) {
        const std::uint8_t* row = image.rowData(699 - fileRow);
        EXPECT_EQ(std::vector<std::uint8_t>(row, row + 900),
                  std::vector<std::uint8_t>(layout.pixelData.begin() + fileRow * 900,
                                            layout.pixelData.begin() + (fileRow + 1) * 900));
    }
}

TEST(BmpDecoder, EmptyPicturesDecode) {
    for (std::int32_t height : {0, 3}) {
        BmpLayout layout;
        // The two cases are 5 x 0 and 0 x 3, so each dimension is zero once.
        layout.width = height == 0 ? 5 : 0;
        layout.height = height;
        layout.bitCount = 8;
        layout.colors = distinctColors(256);
        BitmapImage image;
        SCOPED_TRACE(testing::Message() << layout.width << " x " << height);
        ASSERT_EQ(outcomeOf(buildBmp(layout), image), "decoded");
        EXPECT_EQ(image.width, static_cast<std::uint32_t>(layout.width));
        EXPECT_EQ(image.height, static_cast<std::uint32_t>(height));
        // The colour map is read in full even though no pixel uses it.
        EXPECT_EQ(image.colorCount, 256u);
        EXPECT_TRUE(image.pixels.empty());
        const std::uint8_t* entry = image.colorMapEntry(77);
        EXPECT_EQ((Bgr{entry[0], entry[1], entry[2]}), colorOfIndex(77));
    }
}

TEST(BmpDecoder, ZeroWidthWithTwoBillionRowsDecodesAtOnce) {
    // No pixel bytes at all, but 2^31 rows: nothing may be done per row when
    // there is neither a byte to copy nor a callback to report to.
    BmpLayout layout;
    layout.width = 0;
    // The magnitude 2^31 does not fit a signed 32-bit number, so the decoder has to hold the
    // height as unsigned. With a width of 0 the raster has no bytes, so the size limit that
    // refuses one column of this height does not apply.
    layout.height = std::numeric_limits<std::int32_t>::min();
    layout.bitCount = 8;
    layout.colors = distinctColors(256);
    const auto start = std::chrono::steady_clock::now();
    BitmapImage image;
    ASSERT_EQ(outcomeOf(buildBmp(layout), image), "decoded");
    EXPECT_EQ(image.height, 1u << 31);
    // The bound is generous for a slow machine but leaves no time for touching every one of the
    // 2^31 rows.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(BmpDecoder, ReportsProgressPerRow) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> file;
        std::vector<std::uint32_t> expected;
    };
    BmpLayout indexed;
    indexed.width = 4;
    indexed.height = 4;
    indexed.bitCount = 8;
    indexed.colors = distinctColors(256);
    indexed.pixelData = std::vector<std::uint8_t>(16, 1);
    BmpLayout threeRows = indexed;
    threeRows.height = -3;
    threeRows.pixelData.resize(12);
    // The first 0 marks the start and the 100 the end. Where rows are reported, one report comes
    // before each row with the share already done, rounded down: for three rows 0, 33 and 66.
    const Case cases[] = {
        // 24-bit bottom-up rows are copied without reports in between.
        {"24 bits, bottom-up", twoByTwo24(2), {0, 100}},
        {"24 bits, top-down", twoByTwo24(-2), {0, 0, 50, 100}},
        {"8 bits, bottom-up", buildBmp(indexed), {0, 0, 25, 50, 75, 100}},
        {"8 bits, three rows top-down", buildBmp(threeRows), {0, 0, 33, 66, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BmpDecoder decoder;
        // A new decoder and log for each case keep the reports of one file out of the next one's
        // list.
        ProgressLog log;
        log.attach(decoder);
        BitmapImage image;
        TestInput input = streamOf(c.file);
        ASSERT_EQ(outcomeOf(decoder, input, image), "decoded");
        EXPECT_EQ(log.percents, c.expected);
        EXPECT_FALSE(log.wrongPass);
        EXPECT_FALSE(log.wrongCoder);
    }
}

TEST(BmpDecoder, AbortStopsTheReadAndKeepsWhatWasStored) {
    BmpLayout layout;
    layout.width = 2;
    layout.height = 3;
    layout.bitCount = 8;
    layout.colors = distinctColors(256);
    layout.pixelData = {
        5, 6, 0, 0,  // file row 0: the bottom row
        7, 8, 0, 0,
        9, 10, 0, 0,
    };
    const std::vector<std::uint8_t> file = buildBmp(layout);

    // Abort at the first report: headers and colour map read, no row stored.
    {
        BmpDecoder decoder;
        ProgressLog log;
        // Reports are counted from 1, so this stops at the 0 that opens the read.
        log.abortAt = 1;
        log.attach(decoder);
        BitmapImage image;
        TestInput input = streamOf(file);
        EXPECT_EQ(outcomeOf(decoder, input, image), "EGraphicsAbort: Abort");
        EXPECT_EQ(log.percents, (std::vector<std::uint32_t>{0}));
        // The image already has its size and its full map at the first report, and an abort does
        // not take them back.
        EXPECT_EQ(image.width, 2u);
        EXPECT_EQ(image.height, 3u);
        EXPECT_EQ(image.colorCount, 256u);
        const std::uint8_t* entry = image.colorMapEntry(200);
        EXPECT_EQ((Bgr{entry[0], entry[1], entry[2]}), colorOfIndex(200));
        // Rows never reached are zero, not leftover memory.
        for (std::uint8_t byte : image.pixels) EXPECT_EQ(byte, 0);
    }
    // Abort at the third report, before the second file row: only the bottom row is stored.
    {
        BmpDecoder decoder;
        ProgressLog log;
        // The third report is the 33 after one of three rows, so exactly one row has been stored
        // by then.
        log.abortAt = 3;
        log.attach(decoder);
        BitmapImage image;
        TestInput input = streamOf(file);
        EXPECT_EQ(outcomeOf(decoder, input, image), "EGraphicsAbort: Abort");
        EXPECT_EQ(log.percents, (std::vector<std::uint32_t>{0, 0, 33}));
        // The bottom row comes first in the file and is the one kept; the rows above it still have
        // index 0.
        expectIndexes(image, {{0, 0}, {0, 0}, {5, 6}});
    }
}

TEST(BmpDecoder, OneDecoderReadsSeveralFiles) {
    BmpDecoder decoder;
    BitmapImage image;
    // The first file is 24-bit with no colour map and the second has 4 bits and 16 colours.
    // Decoder and image are both used again, so nothing of the first format may carry over.
    TestInput first = streamOf(twoByTwo24(2));
    ASSERT_EQ(outcomeOf(decoder, first, image), "decoded");
    BmpLayout layout;
    layout.width = 3;
    layout.height = 1;
    layout.bitCount = 4;
    layout.colors = distinctColors(16);
    // The nibbles 9, A and B are the three pixels; the fourth nibble and the two zero bytes fill
    // the row up to 4 bytes.
    layout.pixelData = {0x9A, 0xB0, 0, 0};
    TestInput second = streamOf(buildBmp(layout));
    ASSERT_EQ(outcomeOf(decoder, second, image), "decoded");
    EXPECT_EQ(image.bitCount, 4u);
    expectIndexes(image, {{9, 10, 11}});
}
