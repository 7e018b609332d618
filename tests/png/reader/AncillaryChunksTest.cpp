// The ancillary chunk handlers: place and size rules, the values kept (the
// background, gamma, the cmOd channel numbers), the listing, and the channel
// fixes applied after the chunk loop.
#include "png/reader/PngDecoder.h"

#include "tests/png/reader/PngTestFiles.h"

#include <gtest/gtest.h>

using namespace pngtest;

namespace {

// A 1 x 1 image of the colour type and depth with filter 0 and zero samples.
Bytes zeroStream(std::uint8_t colorType, std::uint8_t depth) {
    // Types 0 and 3 have one channel. The row is one filter byte plus the pixel's bits rounded up
    // to whole bytes: a 2-bit palette pixel gives 1 + (2 + 7) / 8 = 2 bytes, an 8-bit RGBA pixel
    // gives 5.
    const std::size_t channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    return zlibCompress(Bytes(1 + (channels * depth + 7) / 8, 0));
}

// A fixed-code block holding the bytes (RFC 1951, 3.2.6), wrapped as zlib.
Bytes fixedStream(const Bytes& raw) {
    // The first bit marks the final block and the next two hold type 1, fixed codes. Symbol 256
    // ends the block, and the padding to a whole byte must come before the wrapper adds its
    // checksum, which covers the raw bytes and not the coded ones.
    BitWriter out;
    out.bits(1, 1).bits(1, 2);
    for (std::uint8_t b : raw) out.fixedSymbol(b);
    out.fixedSymbol(256);
    return zlibWrap(out.align().bytes, zlibAdler(raw));
}

// Lower-case digits without prefix or leading zeros, the form the listing is expected to use for
// CRCs and checksums.
std::string hex(std::uint32_t value) {
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

// The lines that open each chunk's section of the listing. Both CRC lines show the same value, so
// this fits only chunks stored with a correct CRC. The closing brace is left to the caller, since
// the chunk's own lines come before it.
std::string head(const std::string& type, const Bytes& data) {
    const std::string crc = hex(chunkCrc(type, data));
    return "{\n Block Type: " + type + "\n Length: " + std::to_string(data.size()) + "\n Block CRC: " + crc +
           "\n Calculated CRC: " + crc + "\n";
}

}  // namespace

// Each case decodes a 1 x 1 image that is valid apart from the chunk under test, so the error can
// only come from that chunk's rules. The message is compared in full, and an empty one means the
// file must be accepted.
TEST(AncillaryChunks, PlaceAndSizeRules) {
    struct Case {
        const char* name;
        std::uint8_t colorType;
        std::uint8_t depth;
        std::vector<std::pair<std::string, Bytes>> before;  // chunks between IHDR and IDAT
        std::vector<std::pair<std::string, Bytes>> after;   // chunks after IDAT
        // Turns the listing on. It changes the outcome for tRNS: a wrong size, 3 entries for 4 or
        // 5 bytes for RGB, is an error with the listing and passes without it, while a tRNS after
        // IDAT is refused even when quiet.
        bool verbose;
        const char* message;
    };
    // Four palette entries of three bytes each, so a matching hIST has 4 * 2 = 8 bytes and a full
    // tRNS has 4.
    const Bytes palette4 = Bytes(12, 7);
    const Bytes gamma = {0, 0, 0xB1, 0x8F};
    // The zero byte that ends the keyword lies at index 79 here and at index 80 in the next one.
    // Index 79 is the last place where it is still found.
    Bytes keyword79(79, 'k');
    keyword79.push_back(0);
    Bytes keyword80(80, 'k');
    keyword80.push_back(0);
    // Many cases come in pairs on either side of a limit: background index 3 passes and 4 fails
    // for a 2-bit palette with four entries, and a gAMA of 3 bytes fails while one of 5 passes.
    // Some limits are looser than an exact size, so a change that tightens a check to equality
    // would show up here, as with the one-byte grey bKGD.
    const std::vector<Case> cases = {
        {"bKGD empty, grey", 0, 8, {{"bKGD", {}}}, {}, false, "bKGD Chunk too small"},
        {"bKGD of 1 byte, grey", 0, 8, {{"bKGD", {0}}}, {}, false, ""},
        {"bKGD of 5 bytes, RGB", 2, 8, {{"bKGD", Bytes(5, 0)}}, {}, false, "bKGD Chunk too small"},
        {"bKGD index 4, 2-bit palette", 3, 2, {{"PLTE", palette4}, {"bKGD", {4}}}, {}, false, "bKGD palette index too large"},
        {"bKGD index 3, 2-bit palette", 3, 2, {{"PLTE", palette4}, {"bKGD", {3}}}, {}, false, ""},
        {"bKGD high byte 2, 1-bit grey", 0, 1, {{"bKGD", {2, 0}}}, {}, false, "bKGD palette index too large"},
        {"bKGD after IDAT", 0, 8, {}, {{"bKGD", {0, 0}}}, false, ""},
        {"gAMA after PLTE", 3, 8, {{"PLTE", palette4}, {"gAMA", gamma}}, {}, false, "gAMA chunk may not occur before PLTE"},
        {"gAMA after IDAT", 0, 8, {}, {{"gAMA", gamma}}, false, "gAMA chunk may not occur before IDAT"},
        {"gAMA of 3 bytes", 0, 8, {{"gAMA", {0, 0, 1}}}, {}, false, "gAMA chunk too small"},
        {"gAMA of 5 bytes", 0, 8, {{"gAMA", {0, 0, 1, 2, 3}}}, {}, false, ""},
        {"cHRM after PLTE", 2, 8, {{"PLTE", palette4}, {"cHRM", Bytes(32, 0)}}, {}, false, "cHRM chunk may not occur after PLTE"},
        {"cHRM after IDAT", 0, 8, {}, {{"cHRM", Bytes(32, 0)}}, false, "cHRM chunk may not occur after IDAT"},
        {"cHRM of 31 bytes", 0, 8, {{"cHRM", Bytes(31, 0)}}, {}, false, "Invalid cHRM chunk length"},
        {"hIST before PLTE", 3, 8, {{"hIST", Bytes(8, 0)}, {"PLTE", palette4}}, {}, false, "hIST chunk may not appear before PLTE"},
        {"hIST after IDAT", 3, 8, {{"PLTE", palette4}}, {{"hIST", Bytes(8, 0)}}, false, "hIST chunk must appear before IDAT"},
        {"hIST of 7 bytes for 4 entries", 3, 8, {{"PLTE", palette4}, {"hIST", Bytes(7, 0)}}, {}, false, "Bad size for hIST chunk"},
        {"hIST of 8 bytes for 4 entries", 3, 8, {{"PLTE", palette4}, {"hIST", Bytes(8, 0)}}, {}, false, ""},
        {"pHYs after IDAT", 0, 8, {}, {{"pHYs", Bytes(9, 0)}}, false, "pHYS chunk must come before IDAT chunks"},
        {"pHYs of 10 bytes", 0, 8, {{"pHYs", Bytes(10, 0)}}, {}, false, "pHYs chunk size invalid"},
        {"pHYs unit 2", 0, 8, {{"pHYs", {0, 0, 0, 1, 0, 0, 0, 1, 2}}}, {}, false, "pHYs contains an invalid unit"},
        {"sBIT after IDAT", 0, 8, {}, {{"sBIT", {8}}}, false, "sBIT chunk must occur before IDAT chunks"},
        {"sBIT after PLTE", 3, 8, {{"PLTE", palette4}, {"sBIT", {8, 8, 8}}}, {}, false, "sBIT chunk must occur before PTLE chunk"},
        {"sBIT empty, grey", 0, 8, {{"sBIT", {}}}, {}, false, "sBIT chunk length invalid"},
        {"sBIT of 2 bytes, RGB", 2, 8, {{"sBIT", {8, 8}}}, {}, false, "sBIT chunk length invalid"},
        {"sBIT of 1 byte, grey-alpha", 4, 8, {{"sBIT", {8}}}, {}, false, "sBIT chunk length invalid"},
        {"sBIT of 3 bytes, RGBA", 6, 8, {{"sBIT", {8, 8, 8}}}, {}, false, "sBIT chunk length invalid"},
        {"sBIT of 4 bytes, RGBA", 6, 8, {{"sBIT", {8, 8, 8, 8}}}, {}, false, ""},
        {"tEXt keyword ending at byte 79", 0, 8, {{"tEXt", keyword79}}, {}, false, ""},
        {"tEXt keyword ending at byte 80", 0, 8, {{"tEXt", keyword80}}, {}, false, "tEXt keyword not found"},
        {"tEXt without a zero byte", 0, 8, {{"tEXt", text("abc")}}, {}, false, "tEXt keyword not found"},
        {"tEXt with an empty keyword", 0, 8, {}, {{"tEXt", {0, 'x'}}}, false, ""},
        {"zTXt keyword ending at byte 80", 0, 8, {{"zTXt", keyword80}}, {}, false, "ZEXt keyword not found"},
        {"tIME of 6 bytes", 0, 8, {{"tIME", Bytes(6, 0)}}, {}, false, "tIME chunk size invalid"},
        {"tIME after IDAT", 0, 8, {}, {{"tIME", Bytes(7, 0)}}, false, ""},
        {"tRNS after IDAT", 0, 8, {}, {{"tRNS", {0, 0}}}, false, "tRNS chunk cannot occur before IDAT chunks"},
        {"tRNS of 3 entries for 4, quiet", 3, 8, {{"PLTE", palette4}, {"tRNS", {1, 2, 3}}}, {}, false, ""},
        {"tRNS of 3 entries for 4, listing", 3, 8, {{"PLTE", palette4}, {"tRNS", {1, 2, 3}}}, {}, true, "tRNS block length invalid"},
        {"tRNS before PLTE, listing", 3, 8, {{"tRNS", {1}}, {"PLTE", palette4}}, {}, true, "tRNS chunk must occur after PLTE chunk"},
        {"tRNS of 1 byte, grey, listing", 0, 8, {{"tRNS", {1}}}, {}, true, "tRNS chunk length invalid"},
        {"tRNS of 5 bytes, RGB, listing", 2, 8, {{"tRNS", Bytes(5, 0)}}, {}, true, "tRNS chunk length invalid"},
        {"tRNS of 5 bytes, RGB, quiet", 2, 8, {{"tRNS", Bytes(5, 0)}}, {}, false, ""},
        {"tRNS in grey-alpha, listing", 4, 8, {{"tRNS", {0, 0}}}, {}, true, "Invalid Color Type of tRNS chunk"},
        {"tRNS in RGBA, listing", 6, 8, {{"tRNS", Bytes(6, 0)}}, {}, true, "Invalid Color Type of tRNS chunk"},
        {"cmOd of no bytes", 2, 8, {{"cmOd", {}}}, {}, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngFile file = PngFile().header(1, 1, c.depth, c.colorType);
        // Chunks are written in list order, which is what lets a case put hIST or tRNS ahead of
        // PLTE.
        for (const auto& [type, data] : c.before) file.chunk(type, data);
        file.imageData(zeroStream(c.colorType, c.depth));
        for (const auto& [type, data] : c.after) file.chunk(type, data);
        EXPECT_EQ(decode(file.end().bytes, c.verbose).error, c.message);
    }
}

// One decoder reads all four files in turn, and the order matters: the last file has no bKGD and
// expects the colour that the palette file before it left behind.
TEST(AncillaryChunks, KeptValues) {
    PngDecoder decoder;
    // gAMA holds gamma times 100000.
    ASSERT_EQ(decode(PngFile().header(1, 1, 8, 0).chunk("gAMA", {0, 0, 0xB1, 0x8F}).imageData(zeroStream(0, 8)).end().bytes,
                     false, &decoder)
                  .error,
              "");
    // 0xB18F is 45455, and divided by 100000 it gives 0.45455. The tolerance only allows for
    // floating-point rounding.
    EXPECT_NEAR(decoder.gamma, 0.45455, 1e-12);

    // An 8-bit RGBA background of 255, 128, 0 has high bytes of zero.
    ASSERT_EQ(decode(PngFile().header(1, 1, 8, 6).chunk("bKGD", {0, 255, 0, 128, 0, 0}).imageData(zeroStream(6, 8)).end().bytes,
                     false, &decoder)
                  .error,
              "");
    // Background samples are two bytes wide and the first byte of each is kept: 0x00FF, 0x0080 and
    // 0x0000 all become 0.
    EXPECT_EQ(decoder.backgroundRed, 0);
    EXPECT_EQ(decoder.backgroundGreen, 0);
    EXPECT_EQ(decoder.backgroundBlue, 0);

    // A palette background takes the PLTE colour of its index.
    ASSERT_EQ(decode(PngFile()
                         .header(1, 1, 4, 3)
                         .chunk("PLTE", {1, 2, 3, 40, 50, 60})
                         .chunk("bKGD", {1})
                         .imageData(zeroStream(3, 4))
                         .end()
                         .bytes,
                     false, &decoder)
                  .error,
              "");
    // Index 1 selects the second triple of the PLTE data, bytes 3 to 5.
    EXPECT_EQ(decoder.backgroundRed, 40);
    EXPECT_EQ(decoder.backgroundGreen, 50);
    EXPECT_EQ(decoder.backgroundBlue, 60);

    // The background stays for the next file read by the same decoder:
    // transparent pixels of an RGBA file without bKGD show it.
    const Outcome next = decode(PngFile().header(1, 1, 8, 6).imageData(zeroStream(6, 8)).end().bytes, false, &decoder);
    ASSERT_EQ(next.error, "");
    // The zero samples include an alpha of 0, so the pixel shows nothing of its own and the kept
    // background comes through whole.
    EXPECT_EQ(rgbAt(next.image, 0, 0), (Bytes{40, 50, 60}));
}

// The cmOd byte holds four 2-bit channel numbers, read here from the top bits down: 0x24 is 00 10
// 01 00. They form two pairs of target and source, and the second pair is applied first.
TEST(AncillaryChunks, ChannelFixesAreUndoneOnce) {
    // One RGB pixel (10, 20, 250) and cmOd 0x24: channel numbers 0, 2, 1, 0.
    // First green += blue, then blue += red (stored order blue 0, green 1, red 2).
    const Bytes pixel = {0, 10, 20, 250};
    PngDecoder decoder;
    const Outcome fixed = decode(PngFile().header(1, 1, 8, 2).chunk("cmOd", {0x24}).imageData(zlibCompress(pixel)).end().bytes,
                                 false, &decoder);
    ASSERT_EQ(fixed.error, "");
    // Sums wrap at 256, so green becomes 270 - 256 = 14 and blue 260 - 256 = 4. Green tells the
    // order of the steps: had blue been changed first, green would be 20 + 4 = 24.
    EXPECT_EQ(rgbAt(fixed.image, 0, 0), (Bytes{10, static_cast<std::uint8_t>(20 + 250), static_cast<std::uint8_t>(250 + 10)}));
    // The numbers are cleared once applied. All zeros is the neutral state, because a pair of
    // equal numbers does nothing; left in place, they would alter the next file read by this
    // decoder.
    EXPECT_EQ(decoder.channelFixes, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));

    // The next file without cmOd is left as it is.
    const Outcome plain = decode(PngFile().header(1, 1, 8, 2).imageData(zlibCompress(pixel)).end().bytes, false, &decoder);
    EXPECT_EQ(rgbAt(plain.image, 0, 0), (Bytes{10, 20, 250}));

    struct Case {
        const char* name;
        std::uint8_t colorType;
        Bytes cmod;
        // The row before compression, its filter byte first; rgb is the pixel expected after any
        // fixes.
        Bytes raw;
        Bytes rgb;
    };
    // 0x09 is 00 00 10 01: the pair 0, 0 is skipped and the pair 2, 1 adds green to red, 10 + 20 =
    // 30. 0x0D is 00 00 11 01, whose target 3 lies outside a three-byte pixel.
    const Case cases[] = {
        // Equal numbers in a pair do nothing: only red += green (pair 2, 1).
        {"one pair of equal numbers", 2, {0x09}, pixel, {30, 20, 250}},
        // Channel 3 would reach into the next pixel: nothing is applied.
        {"channel number 3", 2, {0x0D}, pixel, {10, 20, 250}},
        // A greyscale raster has no channels to mix.
        {"greyscale image", 0, {0x24}, {0, 77}, {77, 77, 77}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new decoder for each case, so the zeros checked at the end are the work of this file
        // and not of an earlier one.
        PngDecoder fresh;
        const Outcome outcome = decode(
            PngFile().header(1, 1, 8, c.colorType).chunk("cmOd", c.cmod).imageData(zlibCompress(c.raw)).end().bytes, false, &fresh);
        ASSERT_EQ(outcome.error, "");
        EXPECT_EQ(rgbAt(outcome.image, 0, 0), c.rgb);
        // Nothing is left over for a later file.
        EXPECT_EQ(fresh.channelFixes, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    }
}

// One file carries fourteen kinds of chunk and IEND, and its whole listing is compared. The chunks
// must stand in an order that the place rules accept: gAMA, cHRM and sBIT before PLTE, hIST after
// it, pHYs before IDAT. The cmOd after IDAT still takes effect, because fixes wait for the end of
// the chunk loop.
TEST(AncillaryChunks, ListingOfEveryChunk) {
    const Bytes ihdrData = {0, 0, 0, 1, 0, 0, 0, 1, 8, 2, 0, 0, 0};
    const Bytes gamma = {0, 0, 0xB1, 0x8F};
    Bytes chromaticity;
    // White point, red, green and blue as x and y pairs, each times 100000: 31270 is listed as
    // 0.3127. Eight values of four bytes make the 32 bytes the chunk needs.
    for (std::uint32_t value : {31270u, 32900u, 64000u, 33000u, 30000u, 60000u, 15000u, 6000u}) {
        chromaticity = concat({chromaticity, big32(value)});
    }
    const Bytes significantBits = {5, 6, 7};
    const Bytes palette = {1, 2, 3, 4, 5, 6};
    // Two-byte counts, one for each of the two palette entries: 0x000A is 10 and 0x0100 is 256.
    const Bytes histogram = {0, 10, 1, 0};
    const Bytes background = {1, 0, 2, 0, 3, 0};
    // Both bytes of a transparency sample count in the listing, so 0x0100 gives 256. The
    // background above keeps only the first byte, so its 0x0100 gives 1.
    const Bytes transparency = {0, 9, 1, 0, 0, 255};
    const Bytes physical = concat({big32(2835), big32(3780), Bytes{1}});
    // The listing names the block type and the final flag, and fixedStream pins both. The row is
    // filter 0 and the pixel 10, 20, 30.
    const Bytes stream = fixedStream({0, 10, 20, 30});
    const Bytes time = {0x07, 0xE6, 12, 31, 23, 59, 58};
    const Bytes textData = {'T', 'i', 't', 'l', 'e', 0, 'H', 'e', 'l', 'l', 'o'};
    // After the keyword and its zero comes the method byte, 0. The three bytes behind it do not
    // appear in the expected listing, which stops at the method.
    const Bytes compressedText = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0, 'x', 'y', 'z'};
    const Bytes channels = {0x24};
    const Bytes file = PngFile()
                           .chunk("IHDR", ihdrData)
                           .chunk("gAMA", gamma)
                           .chunk("cHRM", chromaticity)
                           .chunk("sBIT", significantBits)
                           .chunk("PLTE", palette)
                           .chunk("hIST", histogram)
                           .chunk("bKGD", background)
                           .chunk("tRNS", transparency)
                           .chunk("pHYs", physical)
                           .chunk("IDAT", stream)
                           .chunk("tIME", time)
                           .chunk("tEXt", textData)
                           .chunk("zTXt", compressedText)
                           .chunk("cmOd", channels)
                           .end()
                           .bytes;
    const Outcome outcome = decode(file, true);
    ASSERT_EQ(outcome.error, "");
    const std::uint32_t adler = zlibAdler({0, 10, 20, 30});
    // The listing shows both checksums with their bytes reversed. For the bytes 0, 10, 20, 30 the
    // low half is 61 and the high half 104, so the sum 0x0068003D is printed as 3d006800.
    const std::uint32_t swapped = ((adler & 0xFF) << 24) | ((adler & 0xFF00) << 8) | ((adler >> 8) & 0xFF00) | (adler >> 24);
    const std::string expected =
        head("IHDR", ihdrData) +
        " Image Dimensions: 1 x 1\n Bit Depth: 8\n Color Type: (2) RGB\n Compression Method: 0\n Filter Method: 0\n"
        " Interlace Method: (0) none\n}\n" +
        head("gAMA", gamma) + " Gamma: 0.45455\n}\n" + head("cHRM", chromaticity) +
        "  White Point X: 0.3127\n  White Point y: 0.329\n  Red X:         0.64\n  Red Y:         0.33\n"
        "  Green X:       0.3\n  Green Y:       0.6\n  Blue X:        0.15\n  Blue Y:        0.06\n}\n" +
        head("sBIT", significantBits) +
        " Significant Red Bits: 5\n Significant Green Bits: 6\n Significant Blue Bits: 7\n}\n" + head("PLTE", palette) +
        "}\n" + head("hIST", histogram) + "  0) 10\n  1) 256\n}\n" + head("bKGD", background) + "Background RGB: 1 2 3\n}\n" +
        head("tRNS", transparency) + "  Red Transparency: 9\n  Green Transparency: 256\n  Blue Transparency: 255\n}\n" +
        head("pHYs", physical) + "  2835 per meter\n  3780 per meter\n  Unit: 1\n}\n" + head("IDAT", stream) +
        " Compression Method: 8\n WindowSize: 32768\n Preset Dictionary: false\n Compression Level: 2\n"
        " Final: 1\n Type:  (1) Fixed Huffman Codes\n"
        "  Stream Adler Checksum: " + hex(swapped) + "\n  Calculated Checksum: " + hex(swapped) + "\n}\n" +
        head("tIME", time) + "  Year: 2022\n  Month: 12\n  Day: 31\n  Hour: 23\n  Minute: 59\n  Second: 58\n}\n" +
        head("tEXt", textData) + " Keyword: 'Title'\n Value: 'Hello'\n}\n" + head("zTXt", compressedText) +
        "Keyword: 'Comment'\nCompression Method: 0\n}\n" + head("cmOd", channels) + "}\n" + head("IEND", {}) + "}\n";
    // Comparing the complete text also catches a section that is missing, repeated, out of order
    // or spaced differently.
    EXPECT_EQ(outcome.listing, expected);
    // cmOd 0x24 ran after the loop: green += blue, then blue += red.
    EXPECT_EQ(rgbAt(outcome.image, 0, 0), (Bytes{10, 50, 40}));
}

TEST(AncillaryChunks, ListingOfOtherColourTypes) {
    struct Case {
        const char* name;
        std::uint8_t colorType;
        std::uint8_t depth;
        std::string type;
        Bytes data;
        // Only the chunk's own lines, between what head() gives and the closing brace.
        std::string lines;
    };
    // A grey background of 0x1234 is listed as 18, its first byte 0x12, while a grey tRNS of 1, 2
    // is listed as the full 1 * 256 + 2 = 258. A zTXt that ends right after its keyword has no
    // method byte to print, and the listing says "none".
    const Case cases[] = {
        {"bKGD grey", 0, 16, "bKGD", {0x12, 0x34}, "Background Grayscale: 18\n"},
        {"sBIT grey", 0, 8, "sBIT", {3}, "  Significant Bits: 3\n"},
        {"sBIT grey-alpha", 4, 8, "sBIT", {3, 4}, " Significant Bits: 3\n Significant Alpha Bits: 4\n"},
        {"sBIT RGBA", 6, 8, "sBIT", {1, 2, 3, 4},
         " Significant Red Bits: 1\n Significant Green Bits: 2\n Significant Blue Bits: 3\n Significant Alpha Bits: 4\n"},
        {"tRNS grey", 0, 8, "tRNS", {1, 2}, "  Transparency: 258\n"},
        {"pHYs without unit", 0, 8, "pHYs", concat({big32(1), big32(2), Bytes{0}}),
         "  1 per unknown unit\n  2 per unknown unit\n  Unit: 0\n"},
        {"zTXt ending after the keyword", 0, 8, "zTXt", {'K', 0}, "Keyword: 'K'\nCompression Method: none\n"},
        {"tEXt with empty keyword and text", 0, 8, "tEXt", {0}, " Keyword: ''\n Value: ''\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome outcome =
            decode(PngFile().header(1, 1, c.depth, c.colorType).chunk(c.type, c.data).imageData(zeroStream(c.colorType, c.depth)).end().bytes,
                   true);
        ASSERT_EQ(outcome.error, "");
        const std::string chunkListing = head(c.type, c.data) + c.lines + "}\n";
        // Only this chunk's section is looked for, so the header and image data sections around it
        // may change without breaking the case. The full listing is printed on failure.
        EXPECT_NE(outcome.listing.find(chunkListing), std::string::npos) << outcome.listing;
    }
}

TEST(AncillaryChunks, PaletteTransparencyListing) {
    const Bytes palette = Bytes(9, 1);
    // One alpha value for each of the three palette entries. The counts must agree, since with the
    // listing on a shorter tRNS is an error.
    const Bytes transparency = {255, 0, 128};
    const Outcome outcome = decode(
        PngFile().header(1, 1, 8, 3).chunk("PLTE", palette).chunk("tRNS", transparency).imageData(zeroStream(3, 8)).end().bytes,
        true);
    ASSERT_EQ(outcome.error, "");
    EXPECT_NE(outcome.listing.find(head("tRNS", transparency) + "0) 255\n1) 0\n2) 128\n}\n"), std::string::npos);
}
