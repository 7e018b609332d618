// The exact mode's write: a table of pictures and the format each must get,
// one case for every reduction rule and for the near-misses that must not
// take it; every output read back by libpng and compared with the picture
// sample for sample, alpha and 16 bits included.
#include "png/writer/CarriedChunks.h"
#include "png/writer/EncodeDriver.h"
#include "png/writer/ExactFormats.h"
#include "png/writer/PngEncoder.h"
#include "tests/support/LibpngReference.h"
#include "tests/support/PngOutput.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

using PixelRule = std::function<ExactColor(std::uint32_t x, std::uint32_t y)>;

// Calls rule once for each pixel, row by row and left to right. A rule that draws from a random
// generator therefore gives the same picture on each run, as long as nobody changes the loop
// order. Samples are stored as red, green, blue, alpha, the order samplesAt16Bits also produces,
// so the two can be compared directly as vectors.
ExactImage makeExactImage(std::uint32_t width, std::uint32_t height, const PixelRule& rule) {
    ExactImage image;
    image.setSize(width, height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const ExactColor color = rule(x, y);
            std::uint16_t* pixel = image.pixel(x, y);
            pixel[0] = color.red;
            pixel[1] = color.green;
            pixel[2] = color.blue;
            pixel[3] = color.alpha;
        }
    }
    return image;
}

// Takes level on the 16-bit scale, not the 8-bit one: callers multiply an 8-bit grey by 257
// themselves. The cast keeps the low 16 bits, so a level above 65535 would wrap without notice.
ExactColor grey(std::uint32_t level, std::uint16_t alpha = 65535) {
    const auto v = static_cast<std::uint16_t>(level);
    return {v, v, v, alpha};
}

// Multiplying by 257 repeats the byte in both halves of the sample: 200 becomes 51400, which is
// 0xC8C8, and 255 becomes 65535. Such a colour survives a write at 8 bits a sample without loss,
// which is what the 8-bit cases rely on.
ExactColor rgb8(std::uint32_t red, std::uint32_t green, std::uint32_t blue, std::uint32_t alpha = 255) {
    return {static_cast<std::uint16_t>(257 * red), static_cast<std::uint16_t>(257 * green),
            static_cast<std::uint16_t>(257 * blue), static_cast<std::uint16_t>(257 * alpha)};
}

// What libpng reads from file, every pixel as red, green, blue, alpha at
// 16-bit scale: the palette and the colour key applied by our own rules,
// written here from the PNG standard.
std::vector<std::uint16_t> samplesAt16Bits(const LibpngSamples& file) {
    const std::uint32_t depth = static_cast<std::uint32_t>(file.bitDepth);
    // The division is exact for every PNG bit depth: 65535 for 1 bit, 21845 for 2, 4369 for 4, 257
    // for 8 and 1 for 16. The expected picture can therefore be compared for equality, with no
    // tolerance for rounding.
    const std::uint32_t scale = 65535u / ((1u << depth) - 1u);
    const std::size_t pixels = static_cast<std::size_t>(file.width) * file.height;
    std::vector<std::uint16_t> out;
    // The channel count comes from the data and not from the colour type, so a palette image has
    // one sample, its index, for each pixel. The image must have at least one pixel, or this
    // divides by zero.
    const std::size_t channels = file.samples.size() / pixels;
    for (std::size_t p = 0; p < pixels; ++p) {
        const std::uint16_t* s = &file.samples[p * channels];
        std::uint32_t r = 0, g = 0, b = 0, a = 65535;
        switch (file.colorType) {
        case 0:
            r = g = b = s[0] * scale;
            // The key is two bytes, high byte first, at the file's own bit depth. It has to be
            // compared with the raw sample: after scaling, an 8-bit key of 9 would be looked for
            // among values such as 2313 and not be found.
            if (file.hasTransparency && s[0] == (file.transparency[0] << 8 | file.transparency[1])) a = 0;
            break;
        case 2:
            r = s[0] * scale, g = s[1] * scale, b = s[2] * scale;
            // All three samples must match for the pixel to turn transparent. For rgb8(1, 2, 3) in
            // an 8-bit file the key bytes are 0, 1, 0, 2, 0, 3; a pixel of 1, 2, 4 stays opaque.
            if (file.hasTransparency && s[0] == (file.transparency[0] << 8 | file.transparency[1]) &&
                s[1] == (file.transparency[2] << 8 | file.transparency[3]) &&
                s[2] == (file.transparency[4] << 8 | file.transparency[5])) {
                a = 0;
            }
            break;
        case 3:
            // Palette entries have 8 bits a channel whatever the depth of the index, hence 257
            // here and not scale. Index 2 reads bytes 6, 7 and 8. The checked at() makes an index
            // beyond the palette throw, so a bad file fails the test instead of reading stray
            // memory.
            r = file.palette.at(3 * s[0]) * 257u;
            g = file.palette.at(3 * s[0] + 1) * 257u;
            b = file.palette.at(3 * s[0] + 2) * 257u;
            // The transparency table may be shorter than the palette. An index past its end keeps
            // the opaque 65535 set above, which is why writers gain from putting translucent
            // colours first.
            if (s[0] < file.transparency.size()) a = file.transparency[s[0]] * 257u;
            break;
        case 4:
            r = g = b = s[0] * scale;
            a = s[1] * scale;
            break;
        default:
            r = s[0] * scale, g = s[1] * scale, b = s[2] * scale, a = s[3] * scale;
            break;
        }
        out.insert(out.end(), {static_cast<std::uint16_t>(r), static_cast<std::uint16_t>(g),
                               static_cast<std::uint16_t>(b), static_cast<std::uint16_t>(a)});
    }
    return out;
}

// Each call builds a fresh encoder, so nothing carries over from one write to the next and two
// results differ only through the arguments. The size the encoder reports is checked against the
// bytes that reached the output. The explicit move matters because a member of a local object
// would otherwise be copied on return.
std::vector<std::uint8_t> writeExact(const ExactImage& image, std::uint32_t threads = 1, std::string* format = nullptr) {
    PngEncoder encoder;
    encoder.costRefinement = true;
    encoder.threadCount = threads;
    MemoryOutput out;
    const ExactWriteResult result = encoder.writeExactImage(out, image);
    if (format != nullptr) *format = result.format;
    EXPECT_EQ(result.bytes, out.bytes.size());
    return std::move(out.bytes);
}

}  // namespace

TEST(ExactWrite, EachPictureGetsItsSmallestExactFormat) {
    // One generator with a fixed seed serves all the noisy cases, and they draw from it in table
    // order. Adding or moving a noisy case changes the pictures of those after it.
    std::mt19937 random(41);
    const auto noise = [&random](std::uint32_t below) { return static_cast<std::uint32_t>(random() % below); };
    struct Case {
        const char* name;
        std::uint32_t width, height;
        PixelRule pixel;
        int colorType, bitDepth;
        bool transparency;
    };
    // The last three columns are the colour type, the bit depth and whether a tRNS chunk is
    // expected. The pictures sit close to the limits. The level 257 * 9 + 1 is 2314, or 0x090A,
    // whose unequal bytes rule out 8 bits. In the keyed grey case the opaque levels run from 1 to
    // 255, which leaves 0 free for the key. The palette with alphas has 3 * 2 positions with two
    // alphas each, so 12 colours and 4-bit indexes.
    const Case cases[] = {
        {"black and white: grey 1-bit", 40, 30, [](auto x, auto y) { return grey((x / 3 + y / 5) % 2 * 65535); }, 0, 1, false},
        {"four grey levels: grey 2-bit", 40, 30, [](auto x, auto y) { return grey((x + y) % 4 * 21845); }, 0, 2, false},
        {"a gradient of 256 greys: grey 8-bit", 64, 40, [](auto x, auto y) { return grey(257 * ((x * 4 + y) % 256)); }, 0, 8, false},
        {"one low byte that matters: grey 16-bit", 64, 40,
         [](auto x, auto y) { return grey(x == 5 && y == 7 ? 257 * 9 + 1 : 257 * ((x * 4 + y) % 256)); }, 0, 16, false},
        {"grey with one transparent level: grey with a key", 64, 40,
         [](auto x, auto y) { return (x + y) % 9 == 0 ? grey(0, 0) : grey(257 * (1 + (x * 4 + y) % 255)); }, 0, 8, true},
        {"grey with partial alpha: grey and alpha", 50, 30,
         [](auto x, auto y) { return grey(257 * ((x * 5 + y) % 256), static_cast<std::uint16_t>(257 * ((x + y * 3) % 256))); },
         4, 8, false},
        {"16-bit grey with alpha", 50, 30,
         [](auto x, auto y) { return grey(x * 1000 + y, static_cast<std::uint16_t>(65535 - x * y)); }, 4, 16, false},
        {"four colours: a 2-bit palette", 60, 60, [](auto x, auto y) { return rgb8(x / 30 * 200, y / 30 * 150, 30); }, 3, 2, false},
        {"a few colours with alphas: a palette with tRNS", 60, 60,
         [](auto x, auto y) { return rgb8(x / 20 * 60, 10, y / 30 * 99, (x + y) % 3 == 0 ? 0 : (x / 20 == 1 ? 128 : 255)); },
         3, 4, true},
        {"257 colours: no palette", 257, 8, [](auto x, auto y) { return rgb8(x % 256, x / 256 * 40 + y, 7); }, 2, 8, false},
        {"16-bit colour: RGB 16-bit", 40, 40,
         [&noise](auto x, auto y) { return ExactColor{static_cast<std::uint16_t>(x * 1500), static_cast<std::uint16_t>(noise(65536)),
                                                      static_cast<std::uint16_t>(y * 1500), 65535}; },
         2, 16, false},
        {"one transparent colour: RGB with a key", 80, 40,
         [&noise](auto x, auto y) { return (x + y) % 7 == 0 ? rgb8(1, 2, 3, 0) : rgb8(noise(256), x * 3, y * 6); }, 2, 8, true},
        {"an opaque pixel of the key colour: alpha", 80, 40,
         [&noise](auto x, auto y) {
             // This pixel would otherwise be opaque noise, since 18 % 7 is 4. Giving it the key's
             // colour makes a key impossible, because the key would turn it transparent too.
             // Elsewhere the opaque green is a multiple of 3 and cannot equal the key's 2, so this
             // one pixel decides the format.
             if (x == 9 && y == 9) return rgb8(1, 2, 3);
             return (x + y) % 7 == 0 ? rgb8(1, 2, 3, 0) : rgb8(noise(256), x * 3, y * 6);
         },
         6, 8, false},
        {"two transparent colours: alpha, both colours kept", 80, 40,
         [&noise](auto x, auto y) {
             // A key can name one colour only, and here the transparent pixels have two, with red
             // 1 or 9. Merging them would look the same on screen but lose samples, and the
             // comparison below includes the colour of fully transparent pixels.
             return (x + y) % 7 == 0 ? rgb8(x % 2 == 0 ? 1 : 9, 2, 3, 0) : rgb8(noise(256), x * 3, y * 6);
         },
         6, 8, false},
        {"16-bit alpha: RGBA 16-bit", 30, 30,
         [&noise](auto x, auto y) { return ExactColor{static_cast<std::uint16_t>(noise(65536)), static_cast<std::uint16_t>(x * 2000),
                                                      static_cast<std::uint16_t>(y * 2000), static_cast<std::uint16_t>(x * 2000 + 1)}; },
         6, 16, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The picture is built once and used for both writes. Building it again for the second
        // write would draw new noise, and the files could not be equal.
        const ExactImage image = makeExactImage(c.width, c.height, c.pixel);
        std::string format;
        const std::vector<std::uint8_t> file = writeExact(image, 1, &format);
        const LibpngSamples read = decodeSamplesWithLibpng(file);
        EXPECT_EQ(read.colorType, c.colorType) << format;
        EXPECT_EQ(read.bitDepth, c.bitDepth) << format;
        EXPECT_EQ(read.hasTransparency, c.transparency) << format;
        EXPECT_EQ(samplesAt16Bits(read), image.samples) << format;
        // Every thread count writes the same bytes.
        EXPECT_EQ(writeExact(image, 3), file);
    }
}

TEST(ExactWrite, TheCandidatesAreExactlyTheReductionsThatHold) {
    // A grey image whose levels need 8 bits but that has only three colours:
    // a 2-bit palette is offered beside grey; a colour image gets no grey.
    const ExactImage greyThree = makeExactImage(9, 9, [](auto x, auto) { return grey(257 * (x % 3 * 50 + 1)); });
    // The levels are 1, 51 and 101 on the 8-bit scale. A 4-bit grey can hold only multiples of 17,
    // so 51 would fit but 1 and 101 would not, and the depth must be 8.
    const ExactTraits greyTraits = analyseExact(greyThree);
    EXPECT_TRUE(greyTraits.grey);
    EXPECT_EQ(greyTraits.greyDepth, 8);
    std::vector<std::string> names;
    for (const ExactCandidate& candidate : exactCandidates(greyThree, greyTraits)) names.push_back(candidate.name);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[0], "grey 8");
    // Checks only the start of the name, because a palette candidate's name goes on with its
    // order, as in "palette 8 (lightness)".
    EXPECT_EQ(names[1].rfind("palette 2", 0), 0u) << names[1];
    // With an ICC profile a grey file stays grey.
    names.clear();
    // The same image and traits are used again with only the rule changed, so the palette's
    // absence from the list is due to the rule alone.
    for (const ExactCandidate& candidate : exactCandidates(greyThree, greyTraits, FamilyRule{true, false})) {
        names.push_back(candidate.name);
    }
    EXPECT_EQ(names, std::vector<std::string>{"grey 8"});

    // The pair x * 10 and y * 10 differs for each of the 20 * 20 pixels, giving 400 colours, more
    // than the 256 a palette can hold. An empty colour list is how the traits report that.
    const ExactImage colour = makeExactImage(20, 20, [](auto x, auto y) { return rgb8(x * 10, y * 10, x + y); });
    const ExactTraits colourTraits = analyseExact(colour);
    EXPECT_FALSE(colourTraits.grey);
    EXPECT_TRUE(colourTraits.colors.empty()) << "400 colours fit no palette";
    names.clear();
    for (const ExactCandidate& candidate : exactCandidates(colour, colourTraits)) names.push_back(candidate.name);
    EXPECT_EQ(names, std::vector<std::string>{"RGB 8"});
}

TEST(ExactWrite, PaletteOrdersAreDistinctPermutationsWithTranslucentEntriesFirst) {
    // A source palette in its own order, with an entry it never uses and one twice.
    ExactImage image = makeExactImage(30, 10, [](auto x, auto) {
        static const ExactColor colors[4] = {rgb8(200, 0, 0), rgb8(0, 200, 0, 100), rgb8(0, 0, 200), rgb8(9, 9, 9, 0)};
        return colors[x % 7 == 0 ? 1 : x % 5 == 0 ? 3 : x % 2 == 0 ? 0 : 2];
    });
    image.colorType = 3;
    // Entry 1 is used by no pixel and entry 3 repeats entry 0. What remains is blue, red, the
    // clear grey and the translucent green, in that order.
    image.palette = {rgb8(0, 0, 200), rgb8(50, 50, 50), rgb8(200, 0, 0), rgb8(0, 0, 200), rgb8(9, 9, 9, 0),
                     rgb8(0, 200, 0, 100)};
    const ExactTraits traits = analyseExact(image);
    ASSERT_EQ(traits.colors.size(), 4u);
    const std::vector<PaletteOrder> orders = paletteOrders(image, traits);
    ASSERT_GE(orders.size(), 2u);
    EXPECT_STREQ(orders[0].name, "source");
    // The source's numbering, the unused entry and the repeat dropped.
    std::vector<ExactColor> source;
    // An order holds indexes into traits.colors, not positions in the source palette, so it has to
    // be looked up there before it can be compared with colours.
    for (const std::uint32_t c : orders[0].colors) source.push_back(traits.colors[c]);
    EXPECT_EQ(source, (std::vector<ExactColor>{rgb8(0, 0, 200), rgb8(200, 0, 0), rgb8(9, 9, 9, 0), rgb8(0, 200, 0, 100)}));
    for (std::size_t i = 0; i < orders.size(); ++i) {
        SCOPED_TRACE(orders[i].name);
        // Sorting a copy and finding 0, 1, 2, 3 proves that the order uses each of the four
        // colours exactly once. The unsorted order is then compared with all earlier ones, since a
        // repeated order would only be measured twice.
        std::vector<std::uint32_t> sorted = orders[i].colors;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<std::uint32_t>{0, 1, 2, 3}));
        for (std::size_t j = 0; j < i; ++j) EXPECT_NE(orders[i].colors, orders[j].colors);
        // The source order is exempt because it keeps the file's own numbering, with its two
        // translucent colours last. Every other order must put those two at positions 0 and 1, so
        // that two transparency entries are enough where the source order needs four.
        if (i > 0) {
            EXPECT_NE(traits.colors[orders[i].colors[0]].alpha, 65535);
            EXPECT_NE(traits.colors[orders[i].colors[1]].alpha, 65535);
        }
    }
}

TEST(ExactWrite, ThePaletteOrderIsChosenOnFilteredRows) {
    // A noisy lightness gradient, translucent in one corner: numbered by
    // lightness its indexes are a gradient too, which the filters flatten;
    // numbered by frequency they are noise. Unfiltered, the frequency order
    // can look as good, so the orders are ranked on filtered rows.
    std::mt19937 random(7);
    // Levels reach at most 95 + 95 + 2 = 192. The corner adds translucent versions of levels 0 to
    // 32, while opaque pixels begin at level 16, so there are at most 33 + 177 = 210 colours. That
    // fits a palette, but needs 8-bit indexes.
    const ExactImage image = makeExactImage(96, 96, [&random](auto x, auto y) {
        const std::uint32_t level = (x + y) + static_cast<std::uint32_t>(random() % 3);
        return grey(257 * level, x < 16 && y < 16 ? 257 * 128 : 65535);
    });
    ASSERT_LE(analyseExact(image).colors.size(), 256u);
    std::string format;
    const std::vector<std::uint8_t> file = writeExact(image, 1, &format);
    EXPECT_EQ(format, "palette 8 (lightness)");
    EXPECT_EQ(samplesAt16Bits(decodeSamplesWithLibpng(file)), image.samples);
}

TEST(ExactWrite, NoWriteOfACandidateIsSmallerThanItsLeastSize) {
    // The least size is every chunk but the image data, and the shortest
    // IDAT chunk: a write's size less its IDAT chunks plus that shortest
    // one. The palette's least size lets the mode skip measuring its orders,
    // so an estimate too large would change which format wins.
    KeptChunk text;
    // The two chunks sit on opposite sides of the image data, so the estimate has to count both
    // places. Their 10 and 7 bytes of data take 22 and 19 bytes in the file, with 12 bytes of
    // length, type and checksum each.
    text.type = {'t', 'E', 'X', 't'};
    text.data = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'h', 'i'};
    text.place = ChunkPlace::afterImageData;
    KeptChunk time;
    time.type = {'t', 'I', 'M', 'E'};
    time.data = {7, 234, 12, 17, 13, 0, 0};
    time.place = ChunkPlace::beforeImageData;
    struct Case {
        const char* name;
        ExactImage image;
    };
    std::vector<Case> cases;
    // Each of the 256 pixels has its own red and green, so the colours fill a palette exactly.
    cases.push_back({"translucent palette colours and RGBA",
                     makeExactImage(16, 16, [](auto x, auto y) { return rgb8(x * 16, y * 16, 9, (x + y) % 4 == 0 ? 0 : 200); })});
    cases.push_back({"grey levels and a palette", makeExactImage(30, 7, [](auto x, auto y) { return grey(257 * ((x * y) % 5 * 40)); })});
    cases.push_back({"one pixel", makeExactImage(1, 1, [](auto, auto) { return rgb8(1, 2, 3); })});
    ExactImage carrying = makeExactImage(20, 20, [](auto x, auto y) { return rgb8(x % 3 * 90, y % 4 * 60, 5); });
    carrying.chunks = {text, time};
    cases.push_back({"carried chunks before and after the image data", carrying});
    for (const Case& c : cases) {
        const ExactTraits traits = analyseExact(c.image);
        for (const ExactCandidate& candidate : exactCandidates(c.image, traits)) {
            SCOPED_TRACE(testing::Message() << c.name << ": " << candidate.name);
            const std::vector<KeptChunk> carried = carriedChunks(c.image, traits, candidate);
            // A chunk dropped for some candidate would make both the file and the estimate
            // smaller, and the size checks below would still agree. The count is therefore checked
            // on its own.
            EXPECT_EQ(carried.size(), c.image.chunks.size());
            PngWriteOptions options;
            // How well the pixels compress does not matter here, since all IDAT bytes are
            // subtracted again. The cheapest level is enough.
            options.compressionLevel = 0;
            options.fixedCodeWhenShorter = true;
            DeflateCompressor compressor;
            MemoryOutput file;
            writePng(file, exactRowsOf(c.image, traits, candidate), options, compressor, nullptr, StopRequest::none(),
                     carried);
            // The image data may be spread over several IDAT chunks, so each one is taken off
            // whole: its data and the 12 bytes of length, type and checksum.
            std::uint64_t imageData = 0;
            for (const PngChunk& chunk : splitChunks(file.bytes)) {
                if (chunk.type == "IDAT") imageData += 12 + chunk.data.size();
            }
            const std::uint64_t least = leastPngSize(candidate.format, c.image.width, c.image.height, carried);
            // The shortest IDAT chunk is 12 bytes of framing, 2 of zlib header, 1 of deflate data
            // and 4 of Adler-32 checksum, 19 in all. Equality is asked for, not just a bound, so
            // an estimate that is too low fails as well.
            EXPECT_EQ(least, file.bytes.size() - imageData + 12 + 2 + 1 + 4);
            EXPECT_LE(least, file.bytes.size());
        }
    }
}

TEST(ExactWrite, ThePaletteStandInIsNoLargerThanAnyOrder) {
    // The writer skips the palette's orders when the stand-in's least size
    // rules the palette out, so no order may be smaller: a source palette
    // whose translucent colours come last (a longer tRNS than needed), with
    // a background and a histogram to restate for every order.
    ExactImage image = makeExactImage(12, 6, [](auto x, auto y) {
        static const ExactColor colors[5] = {rgb8(200, 0, 0), rgb8(0, 200, 0), rgb8(0, 0, 200), rgb8(9, 9, 9, 0),
                                             rgb8(60, 60, 60, 128)};
        return colors[(x + 2 * y) % 5];
    });
    image.colorType = 3;
    image.palette = {rgb8(200, 0, 0), rgb8(0, 200, 0), rgb8(0, 0, 200), rgb8(9, 9, 9, 0), rgb8(60, 60, 60, 128)};
    KeptChunk background;
    background.type = {'b', 'K', 'G', 'D'};
    // The background is a palette index, here blue, and the histogram has one 16-bit count for
    // each of the five entries. Both refer to colours by position, so they have to be rewritten
    // whenever the order changes.
    background.data = {2};
    background.place = ChunkPlace::beforeImageData;
    KeptChunk histogram;
    histogram.type = {'h', 'I', 'S', 'T'};
    histogram.data = {0, 9, 0, 8, 0, 7, 0, 6, 0, 5};
    histogram.place = ChunkPlace::beforeImageData;
    image.chunks = {background, histogram};
    const ExactTraits traits = analyseExact(image);
    const CandidateOutline outline = outlineCandidates(image, traits);
    // A depth of 0 means that the image has no palette candidates.
    ASSERT_NE(outline.paletteDepth, 0u);
    const ExactCandidate standIn = paletteStandIn(traits, outline.paletteDepth);
    const std::vector<KeptChunk> standInChunks = carriedChunks(image, traits, standIn);
    EXPECT_EQ(standInChunks.size(), 2u) << "both chunks restated";
    const std::uint64_t standInLeast = leastPngSize(standIn.format, image.width, image.height, standInChunks);
    const std::vector<ExactCandidate> palettes = paletteCandidates(image, traits, outline.paletteDepth);
    ASSERT_GE(palettes.size(), 2u);
    // Zero stands for "none yet", which works because no PNG has a size of 0.
    std::uint64_t smallest = 0;
    for (const ExactCandidate& candidate : palettes) {
        SCOPED_TRACE(candidate.name);
        const std::uint64_t least =
            leastPngSize(candidate.format, image.width, image.height, carriedChunks(image, traits, candidate));
        EXPECT_LE(standInLeast, least);
        if (smallest == 0 || least < smallest) smallest = least;
    }
    EXPECT_EQ(standInLeast, smallest) << "orders with the translucent colours first are as small";
    // The source order keeps its translucent colours last: its tRNS is longer.
    EXPECT_STREQ(paletteOrders(image, traits)[0].name, "source");
    // In the source order the translucent colours are entries 3 and 4, so its tRNS must cover all
    // five entries. With them first, two entries are enough, which saves three bytes.
    EXPECT_GT(leastPngSize(palettes[0].format, image.width, image.height, carriedChunks(image, traits, palettes[0])),
              standInLeast);

    // The outline and the palette's candidates make up exactCandidates.
    std::vector<std::string> whole;
    for (const ExactCandidate& candidate : exactCandidates(image, traits)) whole.push_back(candidate.name);
    std::vector<std::string> parts;
    for (const ExactCandidate& candidate : outline.others) parts.push_back(candidate.name);
    std::vector<std::string> paletteNames;
    for (const ExactCandidate& candidate : palettes) paletteNames.push_back(candidate.name);
    // paletteAt is the position among the other candidates where the palettes belong. With two
    // others and paletteAt at 1, the result is the first other, then all the palettes, then the
    // second. The sequence is compared and not just the set, so a change of order fails too.
    parts.insert(parts.begin() + static_cast<std::ptrdiff_t>(outline.paletteAt), paletteNames.begin(), paletteNames.end());
    EXPECT_EQ(whole, parts);
}
