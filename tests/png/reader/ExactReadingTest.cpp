// The full-precision read: every sample as the file holds it (checked against
// libpng's own expansion), colour keys and palette alphas from tRNS, the
// ancillary chunks kept with their places, cmOd undone on the samples, and
// the same refusals and listing as the raster read, from the same chunk loop.
#include "png/reader/PngDecoder.h"

#include "tests/png/reader/PngTestFiles.h"
#include "tests/support/Files.h"
#include "tests/support/LibpngReference.h"

#include <gtest/gtest.h>

#include <random>

using namespace pngtest;
using namespace std::string_literals;

namespace {

// With no slash in the path, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path
// comes back.
std::string baseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

// Four samples a pixel, as ExactImage holds them.
using Samples = std::vector<std::uint16_t>;

// The type is four raw bytes with no terminator, so the string is built from the range and can be
// compared and printed.
std::string typeName(const std::array<std::uint8_t, 4>& type) { return std::string(type.begin(), type.end()); }

// The words go into the text that describe builds, so two chunks that differ only in place compare
// as different.
std::string placeName(ChunkPlace place) {
    switch (place) {
    case ChunkPlace::beforePalette: return "before PLTE";
    case ChunkPlace::beforeImageData: return "before IDAT";
    case ChunkPlace::afterImageData: return "after IDAT";
    }
    // Reached only by a value that is none of the three enumerators; it also keeps the function
    // from running off its end.
    return "?";
}

// A kept chunk as text, so that a whole list compares and prints at once.
std::string describe(const std::string& type, const Bytes& data, ChunkPlace place) {
    std::ostringstream text;
    text << type << " " << placeName(place) << ":";
    // unsigned{b} makes the stream print a number; a bare uint8_t would print as a character. The
    // chunk bKGD with the byte 1 between PLTE and IDAT becomes "bKGD before IDAT: 1".
    for (std::uint8_t b : data) text << " " << unsigned{b};
    return text.str();
}

// Gives the reader's list the same text form as ancillaryChunksOf, so the two can be compared
// directly, order included.
std::vector<std::string> keptChunks(const ExactImage& image) {
    std::vector<std::string> chunks;
    for (const KeptChunk& chunk : image.chunks) chunks.push_back(describe(typeName(chunk.type), chunk.data, chunk.place));
    return chunks;
}

// Calls visit(type, data) for each chunk the file holds whole, in file
// order, while visit returns true.
template <typename File, typename Visit>
void forEachChunk(File& file, Visit visit) {
    // Starts behind the 8-byte signature. The 12 bytes are the length, type and CRC that even an
    // empty chunk has, so the header reads below stay inside the file; an empty or very short file
    // gives no visit.
    for (std::size_t at = 8; at + 12 <= file.size();) {
        // The length is big-endian. The first three bytes are widened before their shift, so a
        // high byte of 128 or more does not shift into the sign bit of an int.
        const std::size_t length = (std::size_t{file[at]} << 24) | (std::size_t{file[at + 1]} << 16) |
                                   (std::size_t{file[at + 2]} << 8) | file[at + 3];
        // The loop condition leaves at least 12 bytes, so this subtraction cannot wrap, whereas
        // adding a huge length to the position could where size_t has 32 bits. A chunk that runs
        // past the end stops the walk.
        if (length > file.size() - at - 12) return;
        const std::string type(file.begin() + static_cast<std::ptrdiff_t>(at + 4), file.begin() + static_cast<std::ptrdiff_t>(at + 8));
        // The pointer has the constness of File: ancillaryChunksOf passes a const file and only
        // reads, repairCrcs passes a mutable one and writes through it. The four CRC bytes behind
        // the data are inside the file too.
        if (!visit(type, file.data() + at + 8, length)) return;
        // Uses the length read before the visit, so what a visitor writes into the chunk cannot
        // change where the walk goes next.
        at += 12 + length;
    }
}

// The ancillary chunks a file holds up to IEND, except tRNS and cmOd, with
// the place of each: walked straight over the file's bytes.
std::vector<std::string> ancillaryChunksOf(const Bytes& file) {
    // Built without the decoder, so the expected list does not depend on the code under test.
    std::vector<std::string> chunks;
    bool paletteSeen = false;
    bool imageDataSeen = false;
    forEachChunk(file, [&](const std::string& type, const std::uint8_t* data, std::size_t length) {
        // Checked first, so neither IEND nor a chunk behind it is listed.
        if (type == "IEND") return false;
        paletteSeen = paletteSeen || type == "PLTE";
        imageDataSeen = imageDataSeen || type == "IDAT";
        // Bit 0x20 of the first letter is the lower-case bit that marks a chunk as ancillary: 'P'
        // is 0x50 and is skipped, 't' is 0x74 and goes on. tRNS and cmOd are left out because the
        // reader applies them to the image instead of keeping them.
        if ((type[0] & 0x20) == 0 || type == "tRNS" || type == "cmOd") return true;
        // IDAT outranks PLTE here, so a chunk behind both counts as after IDAT. Without a PLTE,
        // whatever stands before IDAT is before the palette.
        const ChunkPlace place = imageDataSeen ? ChunkPlace::afterImageData
                                 : paletteSeen ? ChunkPlace::beforeImageData
                                               : ChunkPlace::beforePalette;
        chunks.push_back(describe(type, Bytes(data, data + length), place));
        return true;
    });
    return chunks;
}

// Samples, palette and indexes against libpng's full-precision decoding;
// reports the first few pixels that differ.
void expectSameAsLibpng(const ExactImage& image, const LibpngExactImage& expected) {
    // A failed ASSERT leaves only this function, not the test that called it. The sizes must agree
    // before the loop, which indexes image.samples by the size of the expected ones.
    ASSERT_EQ(image.width, expected.width);
    ASSERT_EQ(image.height, expected.height);
    EXPECT_EQ(image.colorType, expected.colorType);
    EXPECT_EQ(image.bitDepth, expected.bitDepth);
    ASSERT_EQ(image.samples.size(), expected.samples.size());
    int reported = 0;
    for (std::size_t i = 0; i < expected.samples.size(); i += 4) {
        const Samples got(image.samples.begin() + static_cast<std::ptrdiff_t>(i), image.samples.begin() + static_cast<std::ptrdiff_t>(i + 4));
        const Samples want(expected.samples.begin() + static_cast<std::ptrdiff_t>(i),
                           expected.samples.begin() + static_cast<std::ptrdiff_t>(i + 4));
        // The counter moves only on a pixel that differs, so five failures at most are reported
        // for an image. The position comes from the pixel number i / 4: with width 4, i = 24 is
        // pixel 6, at (2, 1).
        if (got != want && reported++ < 5) {
            ADD_FAILURE() << "pixel (" << i / 4 % image.width << ", " << i / 4 / image.width << "): got " << got[0] << " "
                          << got[1] << " " << got[2] << " " << got[3] << ", want " << want[0] << " " << want[1] << " "
                          << want[2] << " " << want[3];
        }
    }
    // Rewritten as arrays in red, green, blue, alpha order, so that it compares with libpng's
    // palette in one step.
    std::vector<std::array<std::uint16_t, 4>> palette;
    for (const ExactColor& color : image.palette) palette.push_back({color.red, color.green, color.blue, color.alpha});
    EXPECT_EQ(palette, expected.palette);
    EXPECT_EQ(image.paletteIndexes, expected.paletteIndexes);
}

// A test file with every chunk CRC recomputed, as a mutation leaves them wrong.
void repairCrcs(Bytes& file) {
    // forEachChunk visits only chunks whose CRC is inside the file, so the four bytes written at
    // data + length fit. If a flipped length runs past the end, the walk stops there and the CRCs
    // from that chunk on stay as they were.
    forEachChunk(file, [&](const std::string& type, std::uint8_t* data, std::size_t length) {
        const Bytes crc = big32(chunkCrc(type, Bytes(data, data + length)));
        std::copy(crc.begin(), crc.end(), data + length);
        return true;
    });
}

Bytes pngSuiteFile(const char* name) { return readBinaryFile(corpusPath(std::string("pngsuite/") + name)); }

}  // namespace

// Each file is checked twice over: the pixels against libpng, the kept chunks against a direct
// walk over the file's bytes.
TEST(ExactReading, PngSuiteMatchesLibpngAtFullPrecision) {
    int checked = 0;
    for (const std::string& path : corpusFiles("pngsuite", ".png")) {
        // Names that begin with x are the suite's broken files; the next test takes exactly those.
        if (baseName(path)[0] == 'x') continue;
        SCOPED_TRACE(baseName(path));
        const Bytes file = readBinaryFile(path);
        const ExactOutcome outcome = decodeExact(file);
        ASSERT_EQ(outcome.error, "");
        expectSameAsLibpng(outcome.image, decodeWithLibpngExact(file));
        EXPECT_EQ(keptChunks(outcome.image), ancillaryChunksOf(file));
        EXPECT_FALSE(outcome.image.animated);
        // Counted only after the file was decoded, so a corpus folder that is empty or lacks files
        // fails the total below instead of passing with nothing checked.
        ++checked;
    }
    // The suite has 161 files that are not meant to be refused.
    EXPECT_EQ(checked, 161);
}

// The raster read is the reference: no error text is written out here, the two reads only have to
// agree in error and listing.
TEST(ExactReading, RefusesWhatTheRasterReadRefusesWithTheSameWordsAndListing) {
    // Every broken file of the suite, and files that reach the palette and
    // background checks the full-precision read answers on its own.
    std::vector<std::pair<std::string, Bytes>> files;
    for (const std::string& path : corpusFiles("pngsuite", ".png")) {
        if (baseName(path)[0] == 'x') files.emplace_back(baseName(path), readBinaryFile(path));
    }
    // A filter byte and one byte of samples: a full row for a single pixel of 1-bit palette as
    // well as of 8-bit grey, so the image data is sound in all three files below.
    const Bytes stream = zlibCompress({0, 0});
    // Bytes(9, 1) is nine bytes of value 1, so three entries, while a 1-bit index reaches only
    // two.
    files.emplace_back("1-bit palette with three entries",
                       PngFile().header(1, 1, 1, 3).chunk("PLTE", Bytes(9, 1)).imageData(stream).end().bytes);
    // Index 2 is beyond 0 and 1, the only ones a 1-bit image has. The bKGD stands before the PLTE,
    // so it arrives when no palette has been read yet.
    files.emplace_back("bKGD index beyond a 1-bit palette",
                       PngFile().header(1, 1, 1, 3).chunk("bKGD", {2}).chunk("PLTE", Bytes(6, 1)).imageData(stream).end().bytes);
    // Two bytes are the right length of a grey key, so it is the place of the chunk that is wrong,
    // not its content.
    files.emplace_back("tRNS after IDAT",
                       PngFile().header(1, 1, 8, 0).imageData(stream).chunk("tRNS", {0, 0}).end().bytes);
    for (const auto& [name, file] : files) {
        SCOPED_TRACE(name);
        for (bool verbose : {false, true}) {
            const Outcome raster = decode(file, verbose);
            const ExactOutcome exact = decodeExact(file, verbose);
            // Without this, a file that both reads accept would pass as two equal empty errors.
            EXPECT_NE(raster.error, "");
            EXPECT_EQ(exact.error, raster.error);
            EXPECT_EQ(exact.listing, raster.listing);
        }
    }
}

TEST(ExactReading, DamagedFilesFailAndListAsInTheRasterRead) {
    // Files with something for every handler, bytes flipped and the CRCs
    // made right again, so that the damage reaches every check. Whatever the
    // raster read says, accepted or refused and where, the full-precision
    // read says too, in the same listing.
    const Bytes palette = {255, 0, 0, 0, 255, 0, 0, 0, 255, 9, 9, 9};
    // Each row is a filter byte and 2-bit indexes; the five pixels of pass 7 need 10 bits and so
    // two bytes. Pass 3 has no data because it starts at row 4 and the image has three rows. The
    // tRNS and hIST have one value for each of the four palette entries.
    const Bytes paletteFile = PngFile()
                                  .header(5, 3, 2, 3, 1)
                                  .chunk("gAMA", {0, 0, 0xB1, 0x8F})
                                  .chunk("sBIT", {8, 8, 8})
                                  .chunk("PLTE", palette)
                                  .chunk("tRNS", {0, 128, 255, 64})
                                  .chunk("bKGD", {1})
                                  .chunk("hIST", {0, 1, 0, 2, 0, 3, 0, 4})
                                  // Adam7 passes 1, 2, 4, 5, 6 (two rows) and 7 of a 5 x 3 image.
                                  .imageData(zlibCompress({0, 0x40, 0, 0x80, 0, 0xC0, 0, 0x1B, 0, 0x40, 0, 0x90, 0, 0x1B, 0x40}))
                                  .chunk("tEXt", text("Title\0after"s))
                                  .end()
                                  .bytes;
    // Three pixels of three 16-bit samples make 18 bytes a row. Bytes{1} and Bytes{4} are single
    // filter bytes, Sub and Paeth; Bytes(18, 7) and Bytes(18, 200) are eighteen equal bytes. Both
    // filters refer to earlier bytes, so one flipped bit can spread over later samples.
    const Bytes rgbFile = PngFile()
                              .header(3, 2, 16, 2)
                              .chunk("cHRM", Bytes(32, 1))
                              .chunk("pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1})
                              .chunk("tRNS", {0, 1, 0, 2, 0, 3})
                              .chunk("cmOd", {0x24})
                              .imageData(zlibCompress(concat({Bytes{1}, Bytes(18, 7), Bytes{4}, Bytes(18, 200)})), 9)
                              .chunk("tIME", {7, 230, 12, 17, 10, 30, 0})
                              .chunk("zTXt", text("Comment\0\0x"s))
                              .end()
                              .bytes;
    const std::pair<const char*, Bytes> seeds[] = {
        {"interlaced 2-bit palette", paletteFile},
        {"16-bit RGB with cmOd", rgbFile},
        {"suite: grey and alpha, 16 bits", pngSuiteFile("basn4a16.png")},
        {"suite: interlaced RGB", pngSuiteFile("basi2c08.png")},
    };
    // The fixed seed, used without a distribution, gives the same sequence on every run, so a
    // trial that fails can be repeated by its number.
    std::mt19937 random(2024);
    for (const auto& [name, seed] : seeds) {
        SCOPED_TRACE(name);
        // The undamaged file must decode; otherwise each trial could stop at the same early
        // refusal and the later checks would not be reached.
        ASSERT_EQ(decodeExact(seed).error, "");
        for (int trial = 0; trial < 150; ++trial) {
            // A fresh copy for each trial, so damage does not pile up from one trial to the next.
            Bytes file = seed;
            // One, two or three flips by turns: trial 0 makes one, trial 1 two, trial 2 three,
            // trial 3 one again.
            for (int flip = 0; flip < 1 + trial % 3; ++flip) {
                // Offsets run from 8 to the last byte, so the signature stays whole and the reads
                // get as far as the chunks.
                const std::size_t at = 8 + random() % (file.size() - 8);
                // Not IHDR's width and height: a huge image runs out of memory in both reads alike.
                if (at >= 16 && at < 24) continue;
                // XOR with a single bit flips it, so two draws of the same bit cancel out. A draw
                // skipped above is not replaced; a trial may therefore run with fewer flips, or
                // none, and the two reads must still agree.
                file[at] = static_cast<std::uint8_t>(file[at] ^ (1u << (random() % 8)));
            }
            // Done after all flips of the trial, since a CRC made right earlier would be wrong
            // again after the next flip.
            repairCrcs(file);
            SCOPED_TRACE(testing::Message() << "trial " << trial);
            // Alternates with period 2 against the flip count's period 3, so each number of flips
            // is tried with and without the verbose listing.
            const bool verbose = trial % 2 == 0;
            const Outcome raster = decode(file, verbose);
            const ExactOutcome exact = decodeExact(file, verbose);
            // Only errors and listings are compared, not pixels, as the two images hold different
            // things. The ASSERT stops at the first trial that differs.
            ASSERT_EQ(exact.error, raster.error);
            ASSERT_EQ(exact.listing, raster.listing);
        }
    }
}

// A matching pixel loses only its alpha; its colour stays in the samples.
TEST(ExactReading, ColourKeysMakeMatchingPixelsTransparent) {
    // One row of four pixels each. Keys are compared with the raw samples at
    // the file's depth; bits above the depth are dropped, as libpng drops them.
    struct Case {
        const char* name;
        std::uint8_t depth;
        std::uint8_t colorType;
        Bytes row;  // filter byte and samples
        Bytes key;  // tRNS payload
        // Sixteen values: red, green, blue and alpha of each of the four pixels.
        Samples samples;
    };
    const std::uint16_t o = 65535;
    // 0x1B is 00 01 10 11, the levels 0 to 3, and a 2-bit level is scaled by 65535 / 3 = 21845, so
    // level 2 is 43690. The key 0x0106 masked to two bits is 2 again. 8-bit samples are scaled by
    // 257, and the key bytes 1, 1 are 0x0101, of which 8 bits leave 1.
    const Case cases[] = {
        {"grey, 2 bits: levels 0-3, key 2", 2, 0, {0, 0x1B}, {0, 2},
         {0, 0, 0, o, 21845, 21845, 21845, o, 43690, 43690, 43690, 0, o, o, o, o}},
        {"grey, 2 bits: key 0x0106 keeps its low bits, 2", 2, 0, {0, 0x1B}, {1, 6},
         {0, 0, 0, o, 21845, 21845, 21845, o, 43690, 43690, 43690, 0, o, o, o, o}},
        {"grey, 16 bits: the whole sample must match", 16, 0, {0, 0x12, 0x34, 0x12, 0x35, 0x00, 0x34, 0x12, 0x34}, {0x12, 0x34},
         {0x1234, 0x1234, 0x1234, 0, 0x1235, 0x1235, 0x1235, o, 0x0034, 0x0034, 0x0034, o, 0x1234, 0x1234, 0x1234, 0}},
        {"RGB, 8 bits: all three samples must match", 8, 2, {0, 1, 2, 3, 1, 2, 4, 3, 2, 1, 1, 2, 3}, {0, 1, 0, 2, 0, 3},
         {257, 514, 771, 0, 257, 514, 1028, o, 771, 514, 257, o, 257, 514, 771, 0}},
        {"RGB, 8 bits: key bytes above the depth dropped", 8, 2, {0, 1, 2, 3, 1, 2, 4, 3, 2, 1, 1, 2, 3}, {1, 1, 0, 2, 0, 3},
         {257, 514, 771, 0, 257, 514, 1028, o, 771, 514, 257, o, 257, 514, 771, 0}},
        {"RGB, 16 bits", 16, 2,
         {0, 1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 7, 1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6},
         {0x0102, 0x0304, 0x0506, 0, 0x0102, 0x0304, 0x0507, o, 0x0102, 0x0304, 0x0506, 0, 0, 0, 0, o}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = PngFile().header(4, 1, c.depth, c.colorType).chunk("tRNS", c.key).imageData(zlibCompress(c.row)).end().bytes;
        const ExactOutcome outcome = decodeExact(file);
        ASSERT_EQ(outcome.error, "");
        // The written-out values and libpng check each other: a mistake shared with libpng shows
        // here, a mistake in the table shows in the next check.
        EXPECT_EQ(outcome.image.samples, c.samples);
        expectSameAsLibpng(outcome.image, decodeWithLibpngExact(file));
        // The key is in the samples, not among the chunks.
        EXPECT_TRUE(outcome.image.chunks.empty());
    }
}

// Alphas from tRNS land in the palette entries and, through the indexes, in the pixels; both are
// checked.
TEST(ExactReading, PaletteTransparency) {
    // A 2-bit image of four pixels with the indexes 0, 1, 2, 3.
    const Bytes palette = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    const Bytes stream = zlibCompress({0, 0x1B});
    const std::uint16_t o = 65535;
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::uint16_t> alphas;  // of the four entries
    };
    // An alpha byte is scaled by 257, so 128 becomes 32896 and 255 would become 65535. Entries
    // that the tRNS does not reach stay opaque, and so do all four when the chunk is passed over.
    const Case cases[] = {
        {"tRNS shorter than the palette", PngFile().header(4, 1, 2, 3).chunk("PLTE", palette).chunk("tRNS", {0, 128}).imageData(stream).end().bytes,
         {0, 128 * 257, o, o}},
        {"tRNS for every entry", PngFile().header(4, 1, 2, 3).chunk("PLTE", palette).chunk("tRNS", {1, 2, 3, 4}).imageData(stream).end().bytes,
         {257, 514, 771, 1028}},
        // Out of place or too long: accepted without a word, and passed over.
        {"tRNS before PLTE", PngFile().header(4, 1, 2, 3).chunk("tRNS", {0, 128}).chunk("PLTE", palette).imageData(stream).end().bytes,
         {o, o, o, o}},
        {"tRNS longer than the palette",
         PngFile().header(4, 1, 2, 3).chunk("PLTE", palette).chunk("tRNS", {0, 1, 2, 3, 4}).imageData(stream).end().bytes, {o, o, o, o}},
        {"two tRNS chunks: the first counts",
         PngFile().header(4, 1, 2, 3).chunk("PLTE", palette).chunk("tRNS", {5}).chunk("tRNS", {6, 7}).imageData(stream).end().bytes,
         {5 * 257, o, o, o}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactOutcome outcome = decodeExact(c.file);
        ASSERT_EQ(outcome.error, "");
        const ExactImage& image = outcome.image;
        ASSERT_EQ(image.palette.size(), 4u);
        // Pixel i has index i, so one expected colour serves for the palette entry and for the
        // pixel.
        for (std::size_t i = 0; i < 4; ++i) {
            // The products are int, and an int that is not a constant may not narrow inside
            // braces, hence the casts. The largest possible, 255 * 257 = 65535, still fits.
            const ExactColor want{static_cast<std::uint16_t>(palette[3 * i] * 257), static_cast<std::uint16_t>(palette[3 * i + 1] * 257),
                                  static_cast<std::uint16_t>(palette[3 * i + 2] * 257), c.alphas[i]};
            EXPECT_EQ(image.palette[i], want) << "entry " << i;
            const std::uint16_t* pixel = image.pixel(static_cast<std::uint32_t>(i), 0);
            EXPECT_EQ(ExactColor({pixel[0], pixel[1], pixel[2], pixel[3]}), want) << "pixel " << i;
        }
        EXPECT_EQ(image.paletteIndexes, (Bytes{0, 1, 2, 3}));
        expectSameAsLibpng(image, decodeWithLibpngExact(c.file));
    }

    // Indexes the PLTE does not cover are black and opaque, as in the raster,
    // and keep their number.
    const ExactOutcome uncovered = decodeExact(PngFile().header(4, 1, 2, 3).chunk("PLTE", Bytes(palette.begin(), palette.begin() + 6)).imageData(stream).end().bytes);
    ASSERT_EQ(uncovered.error, "");
    // The palette keeps the two entries of the PLTE and is not filled up to four, so an index from
    // paletteIndexes can lie beyond its end: check it before using it.
    EXPECT_EQ(uncovered.image.palette.size(), 2u);
    EXPECT_EQ(uncovered.image.paletteIndexes, (Bytes{0, 1, 2, 3}));
    // Eight samples from pixel 2 on take in pixel 3 as well, since the pixels of a row follow each
    // other without a gap.
    EXPECT_EQ(Samples(uncovered.image.pixel(2, 0), uncovered.image.pixel(2, 0) + 8), (Samples{0, 0, 0, o, 0, 0, 0, o}));
}

TEST(ExactReading, SamplesKeepFullPrecision) {
    const std::uint16_t o = 65535;
    struct Case {
        const char* name;
        Bytes file;
        Samples samples;  // of the first pixel
    };
    // 0x50 holds level 5 in its high four bits, and 5 * 65535 / 15 = 21845. A single set bit is
    // the top level of a 1-bit image, 65535. 16-bit samples go through as they are: 0x80, 0x01 is
    // 0x8001.
    const Case cases[] = {
        // The raster blends this against the background; here nothing is blended.
        {"RGBA, 8 bits, with bKGD", PngFile().header(1, 1, 8, 6).chunk("bKGD", {0, 255, 0, 255, 0, 255}).imageData(zlibCompress({0, 200, 100, 50, 128})).end().bytes,
         {200 * 257, 100 * 257, 50 * 257, 128 * 257}},
        // The raster keeps the high byte.
        {"grey, 16 bits", PngFile().header(1, 1, 16, 0).imageData(zlibCompress({0, 0x80, 0x01})).end().bytes, {0x8001, 0x8001, 0x8001, o}},
        {"grey and alpha, 16 bits", PngFile().header(1, 1, 16, 4).imageData(zlibCompress({0, 0x12, 0x34, 0xFE, 0xDC})).end().bytes,
         {0x1234, 0x1234, 0x1234, 0xFEDC}},
        {"grey, 4 bits: level 5 of 15", PngFile().header(1, 1, 4, 0).imageData(zlibCompress({0, 0x50})).end().bytes, {21845, 21845, 21845, o}},
        {"grey, 1 bit", PngFile().header(1, 1, 1, 0).imageData(zlibCompress({0, 0x80})).end().bytes, {o, o, o, o}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactOutcome outcome = decodeExact(c.file);
        ASSERT_EQ(outcome.error, "");
        EXPECT_EQ(Samples(outcome.image.pixel(0, 0), outcome.image.pixel(0, 0) + 4), c.samples);
        expectSameAsLibpng(outcome.image, decodeWithLibpngExact(c.file));
    }
}

TEST(ExactReading, ChunksAreKeptWithTheirPlacesInFileOrder) {
    const Bytes palette = {1, 2, 3, 4, 5, 6};
    // 0x40 starts with the bits 0 and 1: the two pixels use entries 0 and 1.
    const Bytes stream = zlibCompress({0, 0x40});
    const Bytes longText = concat({text("Comment"), Bytes{0}, Bytes(100, 'x')});
    // An unknown chunk that is safe to copy (the PNG standard, 5.4: lower-case last letter).
    const Bytes privateData = {9, 8, 7};
    // The expected list leaves out three things: tRNS and cmOd, which are not kept as chunks, and
    // the tEXt behind IEND, which is not read. The s suffix on the literals keeps the text behind
    // the zero byte; a plain literal would end there.
    const Bytes paletteFile = PngFile()
                                  .header(2, 1, 1, 3)
                                  .chunk("tEXt", longText)
                                  .chunk("prIv", privateData)
                                  .chunk("PLTE", palette)
                                  .chunk("tRNS", {0})
                                  .chunk("bKGD", {1})
                                  .chunk("cmOd", {0x24})
                                  .imageData(stream)
                                  .chunk("tEXt", text("After\0a"s))
                                  .chunk("zTXt", text("Z\0\0"s))
                                  .end()
                                  .chunk("tEXt", text("Never\0read"s))
                                  .bytes;
    const Bytes rgbStream = zlibCompress({0, 1, 2, 3});
    struct Case {
        const char* name;
        Bytes file;
        std::vector<std::string> chunks;
        bool animated;
    };
    // The places follow from what has been read so far: pHYs behind the suggested PLTE is before
    // IDAT, while gAMA in a file without PLTE is before PLTE. acTL sets the animated flag and is
    // kept as a chunk too.
    const Case cases[] = {
        {"palette file",
         paletteFile,
         {describe("tEXt", longText, ChunkPlace::beforePalette), describe("prIv", privateData, ChunkPlace::beforePalette),
          describe("bKGD", {1}, ChunkPlace::beforeImageData), describe("tEXt", text("After\0a"s), ChunkPlace::afterImageData),
          describe("zTXt", text("Z\0\0"s), ChunkPlace::afterImageData)},
         false},
        {"RGB file without PLTE: everything before IDAT is before PLTE",
         PngFile().header(1, 1, 8, 2).chunk("gAMA", {0, 0, 0xB1, 0x8F}).chunk("tEXt", text("A\0b"s)).imageData(rgbStream).chunk("tIME", {7, 230, 1, 2, 3, 4, 5}).end().bytes,
         {describe("gAMA", {0, 0, 0xB1, 0x8F}, ChunkPlace::beforePalette), describe("tEXt", text("A\0b"s), ChunkPlace::beforePalette),
          describe("tIME", {7, 230, 1, 2, 3, 4, 5}, ChunkPlace::afterImageData)},
         false},
        {"RGB file with a suggested PLTE",
         PngFile().header(1, 1, 8, 2).chunk("PLTE", palette).chunk("pHYs", {0, 0, 0, 1, 0, 0, 0, 1, 0}).imageData(rgbStream).end().bytes,
         {describe("pHYs", {0, 0, 0, 1, 0, 0, 0, 1, 0}, ChunkPlace::beforeImageData)},
         false},
        {"animation control",
         PngFile().header(1, 1, 8, 2).chunk("acTL", {0, 0, 0, 1, 0, 0, 0, 0}).imageData(rgbStream).end().bytes,
         {describe("acTL", {0, 0, 0, 1, 0, 0, 0, 0}, ChunkPlace::beforePalette)},
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ExactOutcome outcome = decodeExact(c.file);
        ASSERT_EQ(outcome.error, "");
        // Compares whole lists, so a missing, extra, moved or altered chunk fails, and so does a
        // change of order.
        EXPECT_EQ(keptChunks(outcome.image), c.chunks);
        EXPECT_EQ(outcome.image.animated, c.animated);
        // A suggested palette is no palette of the image.
        if (outcome.image.colorType != 3) {
            EXPECT_TRUE(outcome.image.palette.empty());
        }
    }
}

TEST(ExactReading, ChannelFixesAreUndoneOnTheTrueColourSamples) {
    // cmOd 0x24: green += blue, then blue += red, wrapping at the sample depth.
    const std::uint16_t o = 65535;
    struct Case {
        const char* name;
        std::uint8_t depth;
        std::uint8_t colorType;
        Bytes cmod;
        Bytes row;
        Samples samples;
    };
    // In the first case green is 20 + 250 = 270, less 256 is 14, then blue is 250 + 10 = 260, less
    // 256 is 4. At 16 bits green is 0xFFFF + 0x8001, which wraps to 0x8000, and blue is 0x8001 +
    // 0x0100 = 0x8101. With 0x09 one pair still works and red becomes 10 + 20 = 30; with 0x0D the
    // samples stay as stored.
    const Case cases[] = {
        {"RGB, 8 bits", 8, 2, {0x24}, {0, 10, 20, 250}, {10 * 257, 14 * 257, 4 * 257, o}},
        {"RGBA, 16 bits: alpha untouched", 16, 6, {0x24}, {0, 0x01, 0x00, 0xFF, 0xFF, 0x80, 0x01, 0x12, 0x34},
         {0x0100, 0x8000, 0x8101, 0x1234}},
        {"RGB, 8 bits: a pair of equal numbers does nothing", 8, 2, {0x09}, {0, 10, 20, 250}, {30 * 257, 20 * 257, 250 * 257, o}},
        {"RGB, 8 bits: channel number 3 drops the transform", 8, 2, {0x0D}, {0, 10, 20, 250}, {10 * 257, 20 * 257, 250 * 257, o}},
        {"grey: no channels to mix", 8, 0, {0x24}, {0, 77}, {77 * 257, 77 * 257, 77 * 257, o}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new decoder for each case, handed to decodeExact so that its state can be looked at
        // after the read.
        PngDecoder decoder;
        const Bytes file =
            PngFile().header(1, 1, c.depth, c.colorType).chunk("cmOd", c.cmod).imageData(zlibCompress(c.row)).end().bytes;
        const ExactOutcome outcome = decodeExact(file, false, &decoder);
        ASSERT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.image.samples, c.samples);
        // cmOd is used up on the samples, so it must not be listed among the chunks as well.
        EXPECT_TRUE(outcome.image.chunks.empty());
        // Applied once: nothing is left over for a later file.
        EXPECT_EQ(decoder.channelFixes, (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
    }
}

// Exact and raster reads alternate on one decoder, so state that either leaves behind would show
// in the next result.
TEST(ExactReading, OneDecoderReadsBothWaysInTurn) {
    const Bytes rgba = PngFile().header(2, 1, 8, 6).chunk("bKGD", {0, 50, 0, 60, 0, 70}).chunk("tEXt", text("K\0v"s)).imageData(zlibCompress({0, 1, 2, 3, 4, 200, 150, 100, 0})).end().bytes;
    const Bytes palette = PngFile().header(2, 1, 8, 3).chunk("PLTE", {9, 8, 7, 6, 5, 4}).imageData(zlibCompress({0, 1, 0})).end().bytes;
    PngDecoder decoder;
    // The reference is read without the shared decoder; the raster read that follows an exact one
    // must give the same pixels.
    const Outcome fresh = decode(rgba);
    const ExactOutcome first = decodeExact(rgba, false, &decoder);
    const Outcome second = decode(rgba, false, &decoder);
    ASSERT_EQ(first.error, "");
    ASSERT_EQ(second.error, "");
    EXPECT_EQ(second.image.pixels, fresh.image.pixels);
    // A second exact read starts from an empty image: no chunk or palette of the first stays.
    const ExactOutcome third = decodeExact(palette, false, &decoder);
    ASSERT_EQ(third.error, "");
    EXPECT_TRUE(third.image.chunks.empty());
    EXPECT_EQ(third.image.palette, (std::vector<ExactColor>{{9 * 257, 8 * 257, 7 * 257, 65535}, {6 * 257, 5 * 257, 4 * 257, 65535}}));
    // The row stores index 1 before index 0, so palette order and pixel order differ and cannot be
    // mixed up unnoticed.
    EXPECT_EQ(third.image.paletteIndexes, (Bytes{1, 0}));
    const Outcome fourth = decode(palette, false, &decoder);
    ASSERT_EQ(fourth.error, "");
    // Pixel 0 has index 1, the second entry of the PLTE.
    EXPECT_EQ(rgbAt(fourth.image, 0, 0), (Bytes{6, 5, 4}));
}
