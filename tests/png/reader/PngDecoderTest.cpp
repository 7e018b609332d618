// The chunk loop: signature, framing, CRC, the order of chunks, and the IHDR
// and PLTE handlers with the raster they set up.
#include "png/reader/PngDecoder.h"

#include "tests/png/reader/PngTestFiles.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace pngtest;

namespace {

// A one-pixel 8-bit greyscale image's stream: filter byte 0, then the pixel.
Bytes onePixelStream(std::uint8_t value = 0x55) { return zlibCompress({0, value}); }

PngFile onePixelGrey() { return PngFile().header(1, 1, 8, 0); }

// Builds the 13 data bytes of an IHDR without the length, type and CRC around them: 4 for the
// width, 4 for the height and one for each of the other five fields. Nothing is checked here, so a
// test can pass values that no valid file has, and frame them itself with a right or a wrong CRC.
Bytes ihdr(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colorType,
           std::uint8_t compression = 0, std::uint8_t filter = 0, std::uint8_t interlace = 0) {
    Bytes data = concat({big32(width), big32(height)});
    data.insert(data.end(), {depth, colorType, compression, filter, interlace});
    return data;
}

// On Linux ru_maxrss is in kilobytes. It is the highest resident size the process has had so far
// and does not fall when memory is freed, so the difference of two calls shows only growth beyond
// the earlier peak.
long peakMemoryKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

// Each file holds one framing or order fault and must be refused with exactly the message given.
// Many of them simply stop after the faulty chunk, because the read ends there and what would
// follow does not matter.
TEST(PngDecoderChunkLoop, FramingAndOrderFaults) {
    // A PngFile with no chunk added holds just the signature, so this serves both as a file of its
    // own and as the start of those put together by hand.
    const Bytes signature = PngFile().bytes;
    const Bytes stream = onePixelStream();
    struct Case {
        const char* name;
        Bytes file;
        const char* message;
    };
    Bytes badSignature = PngFile().header(1, 1, 8, 0).imageData(stream).end().bytes;
    // Byte 3 of the signature is the capital G. Changing only its case shows that the signature is
    // compared byte for byte.
    badSignature[3] = 'g';
    Bytes cutInsideIdat = onePixelGrey().imageData(stream).bytes;
    // The last 6 bytes are the 4 of the CRC and 2 of the compressed data, so the file ends while
    // the chunk's data is being read. That is reported as a CRC fault, not as a premature end of
    // file.
    cutInsideIdat.resize(cutInsideIdat.size() - 6);
    // The stream in two IDAT chunks, and the file ends after the first.
    const Bytes firstHalf(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(stream.size() / 2));
    // This chunk is whole and its CRC is right, so the framing gives no reason to stop. The fault
    // shows only when the unfinished stream needs more bytes and no chunk follows, hence the other
    // message than for the file cut inside a chunk.
    const Bytes endsAfterFirstIdat = onePixelGrey().chunk("IDAT", firstHalf).bytes;
    // Where the CRC is not the point, chunk() supplies a matching one, so the read gets past the
    // CRC test to the rule the case is about. The wrong CRCs, 0 and 7, are passed by hand through
    // chunkWithCrc. The bad CRC on an ancillary chunk shows that chunks which could be skipped are
    // checked too.
    const Case cases[] = {
        {"seven signature bytes", Bytes(signature.begin(), signature.end() - 1), "Not a PNG file"},
        {"signature letter in lower case", badSignature, "Not a PNG file"},
        {"signature only", signature, "Missing IHDR block"},
        {"IDAT first", PngFile().chunk("IDAT", stream).header(1, 1, 8, 0).bytes, "Missing IHDR block"},
        {"first chunk with a bad CRC", PngFile().chunkWithCrc("IHDR", ihdr(1, 1, 8, 0), 0).bytes, "Invalid CRC"},
        {"length 0x80000000", concat({signature, big32(0x80000000), text("IHDR")}), "Block length too large"},
        {"second IHDR, same as the first", onePixelGrey().header(1, 1, 8, 0).bytes, "Duplicate IHDR Block"},
        {"IHDR of 12 bytes", PngFile().chunk("IHDR", Bytes(12, 1)).bytes, "Invalid Header Length"},
        {"IHDR of 14 bytes", PngFile().chunk("IHDR", Bytes(14, 1)).bytes, "Invalid Header Length"},
        {"unknown critical chunk", onePixelGrey().chunk("BoGs", {1, 2}).bytes, "Unknown critical chunk"},
        {"ancillary chunk with a bad CRC", onePixelGrey().chunkWithCrc("bOGS", {1}, 7).bytes, "Invalid CRC"},
        {"IHDR and IEND only", onePixelGrey().end().bytes, "Image Contains no Pixel Data"},
        {"file cut inside the IDAT chunk", cutInsideIdat, "Invalid CRC"},
        {"file ends after an IDAT chunk, stream unfinished", endsAfterFirstIdat, "Premature End-Of-File"},
        {"IEND while the stream is unfinished", onePixelGrey().chunk("IDAT", firstHalf).end().bytes, "IDAT Block Expected"},
        {"second run of IDAT", onePixelGrey().imageData(stream).chunk("tEXt", {'a', 0, 'b'}).imageData(stream).bytes,
         "Image Contains Multiple Data Segments"},
        {"palette image without PLTE", PngFile().header(1, 1, 8, 3).imageData(stream).end().bytes,
         "PLTE block must occur before IDAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // EXPECT rather than ASSERT lets the remaining cases run after a mismatch; the trace tells
        // which case it was.
        EXPECT_EQ(decode(c.file).error, c.message);
    }
}

// Departures from the plain layout that must still give the picture. Every case encodes the same
// pixel, 0x5A in all three channels, so one check at the end of the loop serves them all.
TEST(PngDecoderChunkLoop, AcceptedLayouts) {
    const Bytes stream = onePixelStream(0x5A);
    Bytes garbageAfterEnd = onePixelGrey().imageData(stream).end().bytes;
    // Read as a chunk, the four 0xFF bytes would be a length above 0x7FFFFFFF and make the read
    // fail. Success therefore shows that nothing after IEND is taken as a chunk.
    garbageAfterEnd.insert(garbageAfterEnd.end(), {0xFF, 0xFF, 0xFF, 0xFF, 'J', 'U', 'N', 'K', 1, 2});
    struct Case {
        const char* name;
        Bytes file;
    };
    // A missing IEND is accepted because the compressed stream is already complete, unlike in the
    // fault cases above where the file ends in the middle of it. In the RGB case the palette holds
    // 1, 2, 3 while the pixel is 0x5A throughout, so the check also shows that PLTE leaves RGB
    // pixels alone.
    const Case cases[] = {
        {"plain", onePixelGrey().imageData(stream).end().bytes},
        {"no IEND", onePixelGrey().imageData(stream).bytes},
        {"garbage after IEND", garbageAfterEnd},
        {"unknown ancillary chunk", onePixelGrey().chunk("bOGS", {1, 2, 3}).imageData(stream).end().bytes},
        {"zero-length ancillary chunk", onePixelGrey().chunk("bOGS", {}).imageData(stream).end().bytes},
        {"IEND with data", onePixelGrey().imageData(stream).chunk("IEND", {1, 2}).bytes},
        {"PLTE in an RGB image",
         PngFile().header(1, 1, 8, 2).chunk("PLTE", {1, 2, 3}).imageData(zlibCompress({0, 0x5A, 0x5A, 0x5A})).end().bytes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome = decode(c.file);
        // ASSERT, because after a failed read the pixel compared next would mean nothing.
        ASSERT_EQ(outcome.error, "");
        EXPECT_EQ(rgbAt(outcome.image, 0, 0), (Bytes{0x5A, 0x5A, 0x5A}));
    }
}

TEST(PngDecoderChunkLoop, HugeChunkLengthInASmallFileCostsNoMemory) {
    // 0x7FFFFFFF passes the length test; the file holds 20 bytes of it.
    const Bytes file = concat({onePixelGrey().bytes, big32(0x7FFFFFFF), text("tEXt"), Bytes(20, 'a')});
    // Taken after the file has been built, so that only the read can add to the peak.
    const long before = peakMemoryKilobytes();
    EXPECT_EQ(decode(file).error, "Invalid CRC");
    // The bound is 64 MiB, far above what 20 bytes need and far below the 2 GiB the length field
    // claims. A buffer of the claimed size, once filled, would break it.
    EXPECT_LT(peakMemoryKilobytes() - before, 64 * 1024);
}

// A decoder must carry nothing over from one file to the next, not even after a failed read. The
// middle file fails once its IHDR has been handled, and the sizes differ (2 x 1, then 1 x 2), so a
// leftover raster or header state would show in the last read.
TEST(PngDecoderChunkLoop, OneDecoderReadsFilesInTurn) {
    PngDecoder decoder;
    const Bytes first = PngFile().header(2, 1, 8, 0).imageData(zlibCompress({0, 10, 20})).end().bytes;
    const Bytes broken = PngFile().header(1, 1, 8, 0).end().bytes;
    const Bytes second = PngFile().header(1, 2, 8, 0).imageData(zlibCompress({0, 30, 0, 40})).end().bytes;
    EXPECT_EQ(decode(first, false, &decoder).error, "");
    EXPECT_EQ(decode(broken, false, &decoder).error, "Image Contains no Pixel Data");
    const Outcome outcome = decode(second, false, &decoder);
    ASSERT_EQ(outcome.error, "");
    // The second row is the one to look at: the stream is filter byte 0 and 30, then filter byte 0
    // and 40, so the pixel at x 0, y 1 is 40.
    EXPECT_EQ(rgbAt(outcome.image, 0, 1), (Bytes{40, 40, 40}));
    // Once a read is over, the decoder keeps neither chunk bytes nor the inflate window, though
    // the object itself lives on.
    EXPECT_TRUE(decoder.chunkData.empty());
    EXPECT_FALSE(decoder.inflate.holdsWindow());
    EXPECT_EQ(decoder.chunkDataSize, 0u);
}

// Pins down both the message for each bad IHDR field and the order of the checks: compression,
// filter and interlace methods come before the bit depth, then the colour type, and the image size
// last. Rows with two faults fix the order, since only the message of the earlier check may
// appear.
TEST(PngDecoderHeader, FieldFaultsInCheckOrder) {
    struct Case {
        const char* name;
        Bytes data;
        const char* message;
    };
    const Case cases[] = {
        {"compression method 1", ihdr(1, 1, 8, 0, 1), "Invalid Compression Method"},
        {"filter method 1", ihdr(1, 1, 8, 0, 0, 1), "Invalid Filter Method"},
        {"interlace method 2", ihdr(1, 1, 8, 0, 0, 0, 2), "Invalid Interlace Method"},
        {"compression checked before filter", ihdr(1, 1, 8, 0, 1, 1), "Invalid Compression Method"},
        {"interlace checked before depth", ihdr(1, 1, 3, 0, 0, 0, 2), "Invalid Interlace Method"},
        {"depth 3", ihdr(1, 1, 3, 0), "Invalid Bit Depth"},
        {"depth 3, colour type 5", ihdr(1, 1, 3, 5), "Invalid Bit Depth"},
        {"depth 0", ihdr(1, 1, 0, 2), "Invalid Bit Depth"},
        {"RGB of depth 4", ihdr(1, 1, 4, 2), "Invalid Bit Depth for Color Type"},
        {"grey-alpha of depth 2", ihdr(1, 1, 2, 4), "Invalid Bit Depth for Color Type"},
        {"RGBA of depth 1", ihdr(1, 1, 1, 6), "Invalid Bit Depth for Color Type"},
        {"palette of depth 16", ihdr(1, 1, 16, 3), "Invalid Bit Depth for Color Type"},
        {"colour type 1", ihdr(1, 1, 8, 1), "Invalid Color Type"},
        {"colour type 5", ihdr(1, 1, 8, 5), "Invalid Color Type"},
        {"colour type 7", ihdr(1, 1, 8, 7), "Invalid Color Type"},
        {"width 0", ihdr(0, 1, 8, 0), "Invalid Image Size"},
        {"height 0", ihdr(1, 0, 8, 0), "Invalid Image Size"},
        {"colour type checked before size", ihdr(0, 0, 8, 7), "Invalid Color Type"},
        // 8 bytes per pixel: the filtered row needs 2^32 bytes.
        {"RGBA-16 row of 2^32 bytes", ihdr(0x20000000, 1, 16, 6), "Invalid Image Size"},
        // 24-bit raster row of 3 x 2^30 bytes does not fit a signed 32-bit stride.
        {"24-bit stride above 2^31", ihdr(0x40000000, 1, 8, 2), "Invalid Image Size"},
        // 65536 x 65536 bytes of raster.
        {"raster of 2^32 bytes", ihdr(65536, 65536, 8, 0), "Invalid Image Size"},
        // Interlaced 1-bit images become bytes: 2^31 + 4 bytes per row would not fit.
        {"interlaced 1-bit stride", ihdr(0x80000004, 1, 1, 0, 0, 0, 1), "Invalid Image Size"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The CRC matches the faulty data, so the read gets as far as the field checks. No further
        // chunk is needed, as each case must fail within IHDR.
        EXPECT_EQ(decode(PngFile().chunk("IHDR", c.data).bytes).error, c.message);
    }
}

TEST(PngDecoderHeader, RasterFormatAndGreyRamps) {
    struct Case {
        std::uint8_t colorType;
        std::uint8_t depth;
        std::uint8_t interlace;
        // Bits per pixel of the raster, which may differ from the depth in the file.
        std::uint32_t bitCount;
        // Entries in the colour map; 0 for the 24-bit rasters, which have none.
        std::uint32_t colorCount;
    };
    // Depths 1 and 4 are kept only without interlacing. Depth 2 and every interlaced grey or
    // palette image use a byte per pixel, and 16-bit samples are reduced to 8. Widening leaves the
    // map at 2 to the power of the file's depth: depth 2 gives 8 bits per pixel but 4 entries.
    const Case cases[] = {
        {0, 1, 0, 1, 2},   {0, 2, 0, 8, 4},   {0, 4, 0, 4, 16},  {0, 8, 0, 8, 256}, {0, 16, 0, 8, 256},
        {0, 1, 1, 8, 2},   {0, 2, 1, 8, 4},   {0, 4, 1, 8, 16},  {0, 8, 1, 8, 256}, {0, 16, 1, 8, 256},
        {3, 1, 0, 1, 2},   {3, 2, 0, 8, 4},   {3, 4, 0, 4, 16},  {3, 8, 0, 8, 256}, {3, 4, 1, 8, 16},
        {4, 8, 0, 8, 256}, {4, 16, 1, 8, 256}, {2, 8, 0, 24, 0}, {2, 16, 1, 24, 0}, {6, 8, 0, 24, 0},
        {6, 16, 0, 24, 0},
    };
    for (const Case& c : cases) {
        // The braces turn the 8-bit fields into int; streamed as they are, they would print as
        // characters.
        SCOPED_TRACE(testing::Message() << "type " << int{c.colorType} << " depth " << int{c.depth} << " interlace "
                                        << int{c.interlace});
        // No IDAT: the read fails after IHDR has sized the raster.
        const Outcome outcome = decode(PngFile().header(3, 2, c.depth, c.colorType, c.interlace).end().bytes);
        // The error is expected, and the image is still examined: its format, size and colour map
        // were set by IHDR alone.
        EXPECT_EQ(outcome.error, "Image Contains no Pixel Data");
        EXPECT_EQ(outcome.image.bitCount, c.bitCount);
        EXPECT_EQ(outcome.image.colorCount, c.colorCount);
        EXPECT_EQ(outcome.image.width, 3u);
        EXPECT_EQ(outcome.image.height, 2u);
        // For a map of 4 entries the grey levels are 0, 85, 170 and 255; for 16 they go up in
        // steps of 17. These files have no PLTE, so palette maps are still all black. With a count
        // of 0 the loop does not run.
        for (std::uint32_t i = 0; i < outcome.image.colorCount; ++i) {
            const std::uint8_t* entry = outcome.image.colorMapEntry(i);
            // Greys are spread evenly from black to white; a palette starts black.
            const std::uint32_t level =
                c.colorType == 3 ? 0 : (c.colorCount == 256 ? i : i * 255 / (c.colorCount - 1));
            ASSERT_EQ(entry[0], level) << "entry " << i;
            ASSERT_EQ(entry[1], level) << "entry " << i;
            ASSERT_EQ(entry[2], level) << "entry " << i;
        }
    }
}

// Interlace method 5, depth 3 and colour type 9 are all invalid, and only the first one checked
// becomes the error. The listing still shows every field, so it must be written before the checks.
// Dimensions are listed height first: width 300 and height 20 give "20 x 300".
TEST(PngDecoderHeader, ListingShowsInvalidValuesToo) {
    const Outcome outcome = decode(PngFile().chunk("IHDR", ihdr(300, 20, 3, 9, 0, 0, 5)).bytes, true);
    EXPECT_EQ(outcome.error, "Invalid Interlace Method");
    EXPECT_EQ(outcome.listing,
              "{\n"
              " Block Type: IHDR\n"
              " Length: 13\n"
              " Block CRC: " + [] {
                  // Both CRC lines expect the same value, because chunk() stores the right one. It
                  // is printed as plain lower-case hex, with no prefix or padding.
                  std::ostringstream hex;
                  hex << std::hex << chunkCrc("IHDR", ihdr(300, 20, 3, 9, 0, 0, 5));
                  return hex.str();
              }() + "\n"
              " Calculated CRC: " + [] {
                  std::ostringstream hex;
                  hex << std::hex << chunkCrc("IHDR", ihdr(300, 20, 3, 9, 0, 0, 5));
                  return hex.str();
              }() + "\n"
              " Image Dimensions: 20 x 300\n"
              " Bit Depth: 3\n"
              " Color Type: (9) invalid\n"
              " Compression Method: 0\n"
              " Filter Method: 0\n"
              " Interlace Method: (5) unknown\n");
}

// The stored and the calculated CRC are listed before they are compared, so both can be seen when
// they differ. The header fields are absent, as the read stops before they are handled.
TEST(PngDecoderHeader, ListingOfAFailedCrcHasNoClosingBrace) {
    const Outcome outcome = decode(PngFile().chunkWithCrc("IHDR", ihdr(1, 1, 8, 0), 0xABC).bytes, true);
    EXPECT_EQ(outcome.error, "Invalid CRC");
    std::ostringstream expected;
    expected << "{\n Block Type: IHDR\n Length: 13\n Block CRC: abc\n Calculated CRC: " << std::hex
             << chunkCrc("IHDR", ihdr(1, 1, 8, 0)) << "\n";
    EXPECT_EQ(outcome.listing, expected.str());
}

TEST(PngDecoderPalette, LengthAndPlaceRules) {
    const Bytes stream = zlibCompress({0, 0x40});
    struct Case {
        const char* name;
        std::uint8_t colorType;
        std::uint8_t depth;
        // One PLTE chunk is written for each element, so two elements make the duplicate.
        std::vector<Bytes> palettes;
        const char* message;
    };
    // An empty message means the file must be read without error. 768 bytes are 256 entries and
    // 771 are 257. 772 bytes are both too many and not a multiple of 3, and the divisibility
    // message must win. A palette is also held to the colour map of its depth: at depth 1 there
    // are 2 entries, so a third is out of range although 9 bytes pass the length rules.
    const Case cases[] = {
        {"empty PLTE", 3, 8, {Bytes{}}, ""},
        {"256 entries", 3, 8, {Bytes(768, 9)}, ""},
        {"257 entries", 3, 8, {Bytes(771, 9)}, "PLTE chunk length too large"},
        {"10 bytes", 3, 8, {Bytes(10, 9)}, "PLTE chunk length not divisible by 3"},
        {"771 bytes is checked for divisibility first", 3, 8, {Bytes(772, 9)}, "PLTE chunk length not divisible by 3"},
        {"second PLTE", 3, 8, {Bytes(3, 9), Bytes(3, 9)}, "Duplicate PLTE block"},
        {"greyscale with PLTE", 0, 8, {Bytes(3, 9)}, "Grayscale image contains a PLTE block"},
        {"grey-alpha with PLTE", 4, 8, {Bytes(3, 9)}, "Grayscale image contains a PLTE block"},
        {"three entries for depth 1", 3, 1, {Bytes(9, 9)}, "Subscript out of range"},
        {"two entries for depth 1", 3, 1, {Bytes(6, 9)}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngFile file = PngFile().header(1, 1, c.depth, c.colorType);
        for (const Bytes& palette : c.palettes) file.chunk("PLTE", palette);
        // A grey-alpha pixel takes two bytes after the filter byte, the others one. The 0 is index
        // 0 in the palette cases, whatever the depth.
        Bytes raw = c.colorType == 4 ? Bytes{0, 0x40, 0xFF} : Bytes{0, 0};
        EXPECT_EQ(decode(file.imageData(zlibCompress(raw)).end().bytes).error, c.message);
    }
}

TEST(PngDecoderPalette, EntriesFillTheColourMapAndTheRestStaysBlack) {
    // 2-bit palette image of 4 pixels: indexes 0, 1, 2, 3 in one byte.
    const Bytes file = PngFile()
                           .header(4, 1, 2, 3)
                           .chunk("PLTE", {10, 20, 30, 40, 50, 60})
                           .imageData(zlibCompress({0, 0x1B}))
                           .end()
                           .bytes;
    // 0x1B is 00 01 10 11 in binary, and the leftmost pixel is in the highest bits. At depth 2 the
    // map has 4 entries and PLTE fills the first two, so indexes 2 and 3 are no error but give the
    // black that the map started with.
    const Outcome outcome = decode(file);
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(rgbAt(outcome.image, 0, 0), (Bytes{10, 20, 30}));
    EXPECT_EQ(rgbAt(outcome.image, 1, 0), (Bytes{40, 50, 60}));
    EXPECT_EQ(rgbAt(outcome.image, 2, 0), (Bytes{0, 0, 0}));
    EXPECT_EQ(rgbAt(outcome.image, 3, 0), (Bytes{0, 0, 0}));
}
