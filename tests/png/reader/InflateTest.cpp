// The inflate: zlib header, the three block kinds, the failure messages, the
// Adler-32 check, and above all the moment at which the next IDAT chunk is
// read, checked against the plain bit-by-bit reference wherever the chunk
// boundaries fall.
#include "png/reader/PngDecoder.h"

#include "tests/png/reader/PlainInflate.h"
#include "tests/png/reader/PngTestFiles.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

using namespace pngtest;

namespace {

// Canonical codes for a list of code lengths (RFC 1951, 3.2.2).
std::vector<std::uint32_t> canonicalCodes(const Bytes& lengths) {
    std::vector<std::uint32_t> codes(lengths.size(), 0);
    std::uint32_t next = 0;
    for (unsigned length = 1; length <= 15; ++length) {
        next <<= 1;
        for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
            if (lengths[symbol] == length) codes[symbol] = next++;
        }
    }
    return codes;
}

// A dynamic block header whose code-length code gives all 19 symbols 5 bits,
// so code-length symbol s is sent as the 5-bit number s.
void dynamicHeader(BitWriter& out, bool final, std::uint32_t literalCount, std::uint32_t distanceCount) {
    out.bits(final ? 1 : 0, 1).bits(2, 2);
    out.bits(literalCount - 257, 5).bits(distanceCount - 1, 5).bits(19 - 4, 4);  // HLIT, HDIST, HCLEN
    for (int i = 0; i < 19; ++i) out.bits(5, 3);
}

// Sends the lengths one code-length symbol each.
void plainLengths(BitWriter& out, const Bytes& lengths) {
    for (std::uint8_t length : lengths) out.code(length, 5);
}

struct Image {
    std::uint32_t width;
    std::uint32_t height;
};

Bytes fileFor(const Image& image, const std::vector<Bytes>& chunks, ChunkFault after) {
    PngFile file = PngFile().header(image.width, image.height, 8, 0);
    for (const Bytes& chunk : chunks) file.chunk("IDAT", chunk);
    switch (after) {
    case ChunkFault::none: file.end(); break;
    case ChunkFault::badCrc: file.chunkWithCrc("IDAT", {0x12, 0x34}, 0); break;
    case ChunkFault::foreignChunk: file.chunk("tEXt", {'k', 0, 'v'}).end(); break;
    case ChunkFault::endOfFile: break;
    }
    return file.bytes;
}

std::vector<Bytes> split(const Bytes& stream, std::size_t pieceSize) {
    std::vector<Bytes> chunks;
    if (pieceSize == 0) return {stream};
    for (std::size_t start = 0; start < stream.size(); start += pieceSize) {
        chunks.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(start),
                            stream.begin() + static_cast<std::ptrdiff_t>(std::min(stream.size(), start + pieceSize)));
    }
    return chunks;
}

// Our reader against the plain reference for one file layout.
void expectSameAsPlain(const Image& image, const std::vector<Bytes>& chunks, ChunkFault after) {
    const PlainOutcome plain = PlainInflate(chunks, after, image.width, image.height).run();
    const Outcome ours = decode(fileFor(image, chunks, after));
    ASSERT_EQ(ours.error, plain.error);
    if (!ours.error.empty()) return;
    // Rows of filter type 0 hold the pixels as they are.
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::size_t rowStart = static_cast<std::size_t>(y) * (image.width + 1);
        if (plain.bytes[rowStart] != 0) continue;
        for (std::uint32_t x = 0; x < image.width; ++x) {
            ASSERT_EQ(ours.image.rowData(y)[x], plain.bytes[rowStart + 1 + x]) << "pixel " << x << ", " << y;
        }
    }
}

// Every cut of the stream into pieces, and every point at which the file may
// stop holding IDAT chunks, with each kind of thing that may come there.
void expectSameAsPlainAtEveryBoundary(const Image& image, const Bytes& stream) {
    for (std::size_t pieceSize : {1, 2, 5, 0}) {
        const std::vector<Bytes> chunks = split(stream, pieceSize);
        for (std::size_t kept = 1; kept <= chunks.size(); ++kept) {
            const std::vector<Bytes> head(chunks.begin(), chunks.begin() + static_cast<std::ptrdiff_t>(kept));
            for (ChunkFault after : {ChunkFault::none, ChunkFault::badCrc, ChunkFault::foreignChunk, ChunkFault::endOfFile}) {
                SCOPED_TRACE(testing::Message() << "pieces of " << pieceSize << ", " << kept << " kept, fault "
                                                << static_cast<int>(after));
                expectSameAsPlain(image, head, after);
                if (testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

// Rows of text-like pixels with repeats, so that zlib finds matches.
Bytes textRows(const Image& image) {
    const std::string words = "the quick brown fox jumps over the lazy dog; the dog sleeps. ";
    Bytes pixels;
    for (std::uint32_t i = 0; i < image.width * image.height; ++i) pixels.push_back(static_cast<std::uint8_t>(words[(i * 7 / 5) % words.size()]));
    return unfilteredRows(pixels, image.width, image.height);
}

// Literal/length code of 258 symbols: 0, 'A', end of block and length
// symbol 257 (length 3) with 2 bits each; two distance codes (1 and 2) with 2
// bits. The length run ends with a repeat (16) that crosses from the
// literal/length lengths into the distance lengths.
Bytes repeatCrossingStream() {
    BitWriter out;
    dynamicHeader(out, true, 258, 2);
    Bytes lengths(260, 0);
    lengths[0] = lengths[65] = lengths[256] = 2;
    plainLengths(out, Bytes(lengths.begin(), lengths.begin() + 257));
    out.code(16, 5).bits(0, 2);  // repeat the 2 three times: symbol 257 and both distances
    lengths[257] = lengths[258] = lengths[259] = 2;
    const auto literal = canonicalCodes(Bytes(lengths.begin(), lengths.begin() + 258));
    const auto distance = canonicalCodes(Bytes(lengths.begin() + 258, lengths.end()));
    // Rows "0 A A A A", twice: literals 0 and A, then a copy of 3 at distance 1.
    for (int row = 0; row < 2; ++row) {
        out.code(literal[0], 2).code(literal[65], 2).code(literal[257], 2).code(distance[0], 2);
    }
    out.code(literal[256], 2);
    return zlibWrap(out.align().bytes, zlibAdler({0, 'A', 'A', 'A', 'A', 0, 'A', 'A', 'A', 'A'}));
}

// An incomplete code (0, 'A' and end of block with 2 bits; "11" matches
// nothing) whose second row meets "11" followed by 13 more bits.
Bytes badCodeStream() {
    BitWriter out;
    dynamicHeader(out, true, 257, 1);
    Bytes lengths(258, 0);
    lengths[0] = lengths[65] = lengths[256] = 2;
    plainLengths(out, lengths);
    out.code(0, 2).code(1, 2).code(1, 2).code(1, 2).code(1, 2);  // row 1: 0 A A A A
    out.code(0, 2).code(1, 2);                                   // row 2 starts: 0 A
    out.code(3, 2).bits(0, 13);                                  // no code starts with 11
    out.bits(0x5A5A, 16);
    return zlibWrap(out.align().bytes, 0);
}

// Pixels that make zlib use every kind of copy: literals, runs with short
// periods (distances 1 to 12, overlapping their own output), copies of
// stretches from up to 32768 bytes back, long runs of one byte.
Bytes copyRichPixels(std::size_t size, std::uint32_t seed) {
    std::mt19937 random(seed);
    Bytes pixels;
    while (pixels.size() < size) {
        const std::uint32_t kind = random() % 4;
        const std::size_t length = 1 + random() % 300;
        if (kind == 0 || pixels.size() < 64) {
            for (std::size_t i = 0; i < length; ++i) pixels.push_back(static_cast<std::uint8_t>(random()));
        } else if (kind == 1) {
            const std::size_t period = 1 + random() % 12;
            for (std::size_t i = 0; i < length; ++i) pixels.push_back(pixels[pixels.size() - period]);
        } else if (kind == 2) {
            const std::size_t back = 1 + random() % std::min<std::size_t>(pixels.size(), 32768);
            const std::size_t from = pixels.size() - back;
            for (std::size_t i = 0; i < length; ++i) pixels.push_back(pixels[from + i]);
        } else {
            pixels.insert(pixels.end(), length, static_cast<std::uint8_t>(random()));
        }
    }
    pixels.resize(size);
    return pixels;
}

}  // namespace

TEST(InflateChunkBoundaries, ZlibStreamsAgreeWithThePlainReference) {
    const Image image{30, 4};
    const Bytes raw = textRows(image);
    struct Case {
        const char* name;
        Bytes stream;
    };
    const Case cases[] = {
        {"default level", zlibCompress(raw, 6)},
        {"fixed codes", zlibCompress(raw, 6, Z_FIXED)},
        {"stored blocks", zlibCompress(raw, 0)},
        {"Huffman only", zlibCompress(raw, 9, Z_HUFFMAN_ONLY)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(PlainInflate({c.stream}, ChunkFault::none, image.width, image.height).run().error, "");
        expectSameAsPlainAtEveryBoundary(image, c.stream);
    }
}

TEST(InflateChunkBoundaries, LongStreamsAgreeWithThePlainReference) {
    // Several times the 32 KB window, so the history wraps around again and
    // again; narrow rows stop copies part way, wide rows take them whole.
    struct Case {
        const char* name;
        Image image;
        int level;
        int strategy;
        std::size_t pieceSize;
    };
    const Case cases[] = {
        {"narrow rows, best compression", {7, 30000}, 9, Z_DEFAULT_STRATEGY, 0},
        {"narrow rows, runs only, small chunks", {5, 30000}, 9, Z_RLE, 1000},
        {"wide rows, fixed codes", {997, 150}, 6, Z_FIXED, 8192},
        {"wide rows, fastest level", {1500, 100}, 1, Z_DEFAULT_STRATEGY, 0},
        {"wide rows, stored and coded blocks", {640, 200}, 0, Z_DEFAULT_STRATEGY, 4096},
    };
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes pixels = copyRichPixels(std::size_t{c.image.width} * c.image.height, seed++);
        const Bytes stream = zlibCompress(unfilteredRows(pixels, c.image.width, c.image.height), c.level, c.strategy);
        const std::vector<Bytes> chunks = split(stream, c.pieceSize);
        ASSERT_EQ(PlainInflate(chunks, ChunkFault::none, c.image.width, c.image.height).run().error, "");
        expectSameAsPlain(c.image, chunks, ChunkFault::none);
        // Cut short: the same fault at the same byte.
        const std::vector<Bytes> head(chunks.begin(), chunks.begin() + static_cast<std::ptrdiff_t>((chunks.size() + 1) / 2));
        expectSameAsPlain(c.image, head, ChunkFault::endOfFile);
    }
}

TEST(InflateChunkBoundaries, HandMadeStreamsAgreeWithThePlainReference) {
    const Image small{4, 2};
    EXPECT_EQ(PlainInflate({badCodeStream()}, ChunkFault::none, 4, 2).run().error, "Bad Huffman Code Length");
    expectSameAsPlainAtEveryBoundary(small, badCodeStream());
    EXPECT_EQ(PlainInflate({repeatCrossingStream()}, ChunkFault::none, 4, 2).run().error, "");
    expectSameAsPlainAtEveryBoundary(small, repeatCrossingStream());
}

TEST(InflateChunkBoundaries, DamagedStreamsAgreeWithThePlainReference) {
    const Image image{40, 6};
    const Bytes stream = zlibCompress(textRows(image), 9);
    std::mt19937 random(1234);
    for (int trial = 0; trial < 60; ++trial) {
        Bytes damaged = stream;
        // Leave the zlib header alone half of the time so that the damage reaches the blocks.
        const std::size_t first = trial % 2 == 0 ? 2 : 0;
        for (int flips = 0; flips < 1 + trial % 3; ++flips) {
            const std::size_t position = first + random() % (damaged.size() - first);
            damaged[position] = static_cast<std::uint8_t>(damaged[position] ^ (1u << (random() % 8)));
        }
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        for (std::size_t pieceSize : {1, 7, 0}) {
            for (ChunkFault after : {ChunkFault::none, ChunkFault::endOfFile}) {
                expectSameAsPlain(image, split(damaged, pieceSize), after);
                if (HasFatalFailure()) return;
            }
        }
    }
}

TEST(InflateStream, FaultsAndTheirMessages) {
    // The image is 4 x 1 pixels: 5 bytes of image data.
    const Bytes row = {0, 1, 2, 3, 4};
    const std::uint32_t rowAdler = zlibAdler(row);
    auto storedBlock = [](BitWriter& out, bool final, const Bytes& data) {
        out.bits(final ? 1 : 0, 1).bits(0, 2);
        out.byte(static_cast<std::uint8_t>(data.size())).byte(static_cast<std::uint8_t>(data.size() >> 8));
        out.byte(static_cast<std::uint8_t>(~data.size())).byte(static_cast<std::uint8_t>(~data.size() >> 8));
        for (std::uint8_t b : data) out.byte(b);
    };
    auto fixedBlock = [](std::initializer_list<std::uint32_t> symbols) {
        BitWriter out;
        out.bits(1, 1).bits(1, 2);
        for (std::uint32_t symbol : symbols) out.fixedSymbol(symbol);
        return out;
    };
    struct Case {
        const char* name;
        Bytes stream;
        const char* message;
    };
    std::vector<Case> cases;
    const Bytes compressed = zlibCompress(row);
    const Bytes goodDeflate(compressed.begin() + 2, compressed.end() - 4);
    cases.push_back({"header 78 9C", zlibWrap(goodDeflate, rowAdler), ""});
    cases.push_back({"header 78 9D", concat({Bytes{0x78, 0x9D}, goodDeflate, big32(rowAdler)}), "Invalid IDAT flags"});
    cases.push_back({"header 88 98: window of 65536", concat({Bytes{0x88, 0x98}, goodDeflate, big32(rowAdler)}),
                     "Invalid Compression Window"});
    cases.push_back({"CMF 79: method 9", concat({Bytes{0x79, 0x00}, goodDeflate}), "Invalid Compression Method - Not (8) Deflate"});
    cases.push_back({"header 78 BB: preset dictionary", concat({Bytes{0x78, 0xBB}, goodDeflate}), "Preset dictionary flag set"});
    cases.push_back({"header 08 1D: window of 256 is fine", concat({Bytes{0x08, 0x1D}, goodDeflate, big32(rowAdler)}), ""});
    {
        BitWriter out;
        storedBlock(out, true, row);
        cases.push_back({"one stored block", zlibWrap(out.bytes, rowAdler), ""});
        Bytes badAdler = zlibWrap(out.bytes, rowAdler ^ 0x100);
        cases.push_back({"corrupted Adler-32", badAdler, "Stream Adler 32 Checksum error"});
    }
    {
        BitWriter out;
        out.bits(1, 1).bits(0, 2).byte(5).byte(0).byte(0xFA).byte(0xFE);  // NLEN is not the complement of LEN
        cases.push_back({"LEN and NLEN disagree", zlibWrap(out.bytes, rowAdler), "Invalid Literal Count"});
    }
    {
        BitWriter out;
        out.bits(1, 1).bits(3, 2).bits(0, 13);
        cases.push_back({"block type 3", zlibWrap(out.bytes, rowAdler), "Invalid Compression Type"});
    }
    {
        BitWriter out;
        storedBlock(out, false, Bytes(row.begin(), row.begin() + 2));
        storedBlock(out, false, Bytes(row.begin() + 2, row.end()));
        storedBlock(out, true, {});
        cases.push_back({"empty stored final block after the data", zlibWrap(out.bytes, rowAdler), ""});
    }
    {
        BitWriter out;
        storedBlock(out, true, Bytes(row.begin(), row.begin() + 3));
        cases.push_back({"final block ends inside the image", zlibWrap(out.bytes, rowAdler), "Premature End-Of-File"});
    }
    {
        BitWriter out;
        storedBlock(out, true, concat({row, Bytes{9}}));
        cases.push_back({"stored block with one byte too many", zlibWrap(out.bytes, rowAdler), "Extra data"});
    }
    {
        BitWriter out = fixedBlock({0, 1, 2, 3, 4, 5, 256});
        cases.push_back({"one literal after the last image byte", zlibWrap(out.align().bytes, rowAdler), "Missing End Marker"});
    }
    {
        BitWriter out = fixedBlock({0, 1, 2, 3, 4, 256});
        BitWriter stored;
        cases.push_back({"fixed block", zlibWrap(out.align().bytes, rowAdler), ""});
        BitWriter notFinal;
        notFinal.bits(0, 1).bits(1, 2);
        for (std::uint32_t symbol : {0, 1, 2, 3, 4, 256}) notFinal.fixedSymbol(symbol);
        notFinal.bits(1, 1).bits(1, 2).fixedSymbol(7).fixedSymbol(256);
        cases.push_back({"a later block holds a literal", zlibWrap(notFinal.align().bytes, rowAdler), "Missing End Marker"});
    }
    cases.push_back({"literal symbol 286", zlibWrap(fixedBlock({0, 1, 286}).align().bytes, rowAdler),
                     "Invalid Huffman Literal Value"});
    cases.push_back({"literal symbol 287", zlibWrap(fixedBlock({0, 287}).align().bytes, rowAdler),
                     "Invalid Huffman Literal Value"});
    {
        BitWriter out = fixedBlock({0, 1, 257});
        out.code(30, 5);  // distance symbol 30
        cases.push_back({"distance symbol 30", zlibWrap(out.align().bytes, rowAdler), "Invalid Huffman Distance Value"});
        BitWriter last = fixedBlock({0, 1, 257});
        last.code(31, 5);
        cases.push_back({"distance symbol 31", zlibWrap(last.align().bytes, rowAdler), "Invalid Huffman Distance Value"});
    }
    {
        // Copy of 4 at distance 3 from the first byte: reaches before the stream and yields zeros.
        BitWriter out = fixedBlock({0, 258});
        out.code(2, 5).fixedSymbol(256);
        cases.push_back({"distance before the first byte", zlibWrap(out.align().bytes, zlibAdler({0, 0, 0, 0, 0})), ""});
    }
    {
        BitWriter out;
        dynamicHeader(out, true, 257, 1);
        out.code(16, 5).bits(0, 2);
        cases.push_back({"repeat with no previous length", zlibWrap(out.align().bytes, 0), "Invalid Length Repeat"});
    }
    {
        BitWriter out;
        dynamicHeader(out, true, 257, 1);
        out.code(18, 5).bits(127, 7);  // 138 zeros
        out.code(18, 5).bits(108, 7);  // 119 zeros: 257 in all
        out.code(17, 5).bits(0, 3);    // 3 more zeros, but one distance length is left
        cases.push_back({"zero run past the last length", zlibWrap(out.align().bytes, 0), "Length Command Out of Range"});
        BitWriter repeat;
        dynamicHeader(repeat, true, 257, 1);
        repeat.code(18, 5).bits(127, 7).code(18, 5).bits(107, 7);  // 256 zeros
        repeat.code(8, 5).code(16, 5).bits(0, 3);                  // 8, then 3 copies where 1 fits
        cases.push_back({"repeat past the last length", zlibWrap(repeat.align().bytes, 0), "Length Command Out of Range"});
    }
    {
        // Only the end-of-block symbol has a code; any image byte needs 15 bits that match nothing.
        BitWriter out;
        dynamicHeader(out, true, 257, 1);
        Bytes lengths(258, 0);
        lengths[256] = 1;
        plainLengths(out, lengths);
        out.bits(1, 1).bits(0, 16);
        cases.push_back({"no code matches", zlibWrap(out.align().bytes, 0), "Bad Huffman Code Length"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PlainInflate({c.stream}, ChunkFault::none, 4, 1).run().error, c.message) << "reference";
        const Outcome outcome = decode(PngFile().header(4, 1, 8, 0).imageData(c.stream).end().bytes);
        EXPECT_EQ(outcome.error, c.message);
    }
}

TEST(InflateStream, IdatSplitIntoTinyAndEmptyChunksInflatesTheSame) {
    const Image image{64, 16};
    const Bytes raw = textRows(image);
    const Bytes stream = zlibCompress(raw, 9);
    const Outcome whole = decode(PngFile().header(image.width, image.height, 8, 0).imageData(stream).end().bytes);
    ASSERT_EQ(whole.error, "");
    PngFile withEmpty = PngFile().header(image.width, image.height, 8, 0);
    for (std::size_t i = 0; i < stream.size(); ++i) {
        withEmpty.chunk("IDAT", {});
        withEmpty.chunk("IDAT", {stream[i]});
    }
    const Bytes layouts[] = {
        PngFile().header(image.width, image.height, 8, 0).imageData(stream, 1).end().bytes,
        withEmpty.end().bytes,
    };
    for (const Bytes& file : layouts) {
        const Outcome outcome = decode(file);
        ASSERT_EQ(outcome.error, "");
        EXPECT_EQ(outcome.image.pixels, whole.image.pixels);
    }
    for (std::uint32_t y = 0; y < image.height; ++y) {
        for (std::uint32_t x = 0; x < image.width; ++x) {
            ASSERT_EQ(whole.image.rowData(y)[x], raw[y * (image.width + 1) + 1 + x]);
        }
    }
}

TEST(InflateStream, LaterBlocksCopyFromStoredBytes) {
    // Stored block "0 1 2 3 4", then a fixed block: literal 0 and a copy of 4 at distance 5.
    BitWriter out;
    out.bits(0, 1).bits(0, 2).byte(5).byte(0).byte(0xFA).byte(0xFF);
    for (std::uint8_t b : {0, 1, 2, 3, 4}) out.byte(b);
    out.bits(1, 1).bits(1, 2).fixedSymbol(0).fixedSymbol(258).code(4, 5).bits(0, 1).fixedSymbol(256);
    const Bytes raw = {0, 1, 2, 3, 4, 0, 1, 2, 3, 4};
    const Outcome outcome = decode(PngFile().header(4, 2, 8, 0).imageData(zlibWrap(out.align().bytes, zlibAdler(raw))).end().bytes);
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(Bytes(outcome.image.rowData(1), outcome.image.rowData(1) + 4), (Bytes{1, 2, 3, 4}));
}

TEST(InflateStream, ListingNestsTheIdatChunkReadInsideABlockHeader) {
    // 1 x 1 image, raw data 0, 20. One dynamic block: 0, 20 and end of block have 2 bits each.
    BitWriter out;
    dynamicHeader(out, true, 257, 1);
    Bytes lengths(258, 0);
    lengths[0] = lengths[20] = lengths[256] = 2;
    out.code(2, 5);                        // index 0: length 2
    out.code(18, 5).bits(19 - 11, 7);      // indexes 1-19: zeros
    plainLengths(out, Bytes(lengths.begin() + 20, lengths.end()));
    out.code(0, 2).code(1, 2).code(2, 2);  // 0, 20, end of block
    const Bytes stream = zlibWrap(out.align().bytes, zlibAdler({0, 20}));
    // The first chunk ends after 72 bits of deflate data: the block header
    // takes 17 bits and the 19 code-length code lengths bits 17-73, so the
    // second chunk is read for the last of those lengths, after the counts
    // are listed and before the lengths are.
    const Bytes first(stream.begin(), stream.begin() + 11);
    const Bytes second(stream.begin() + 11, stream.end());
    const Outcome outcome = decode(PngFile().header(1, 1, 8, 0).chunk("IDAT", first).chunk("IDAT", second).end().bytes, true);
    ASSERT_EQ(outcome.error, "");

    auto hex = [](std::uint32_t value) {
        std::ostringstream text;
        text << std::hex << value;
        return text.str();
    };
    auto head = [&](const std::string& type, const Bytes& data) {
        const std::string crc = hex(chunkCrc(type, data));
        return "{\n Block Type: " + type + "\n Length: " + std::to_string(data.size()) + "\n Block CRC: " + crc +
               "\n Calculated CRC: " + crc + "\n";
    };
    Bytes ihdrData = concat({big32(1), big32(1)});
    ihdrData.insert(ihdrData.end(), {8, 0, 0, 0, 0});
    std::string expected = head("IHDR", ihdrData) +
                           " Image Dimensions: 1 x 1\n Bit Depth: 8\n Color Type: (0) grayscale\n"
                           " Compression Method: 0\n Filter Method: 0\n Interlace Method: (0) none\n}\n" +
                           head("IDAT", first) +
                           " Compression Method: 8\n WindowSize: 32768\n Preset Dictionary: false\n"
                           " Compression Level: 2\n Final: 1\n Type:  (2) Dynamic Huffman Codes\n"
                           " Literal Code Count: 257 (0)\n Distance Codes: 1 (0) \n Code Length Codes: 19 (15)\n" +
                           head("IDAT", second) + "}\n" + "  Lengths \n";
    // In the order they were read (RFC 1951, 3.2.7), each of length 5.
    for (int symbol : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15}) {
        expected += std::to_string(symbol) + ") 5\n";
    }
    expected += "0 Literal: 2\n1 Zero Run: 19\n";
    for (int i = 20; i < 258; ++i) expected += std::to_string(i) + " Literal: " + std::to_string(lengths[i]) + "\n";
    // The checksums are listed with their bytes in reverse order.
    const std::uint32_t adler = zlibAdler({0, 20});
    const std::uint32_t swapped = ((adler & 0xFF) << 24) | ((adler & 0xFF00) << 8) | ((adler >> 8) & 0xFF00) | (adler >> 24);
    expected += "  Stream Adler Checksum: " + hex(swapped) + "\n  Calculated Checksum: " + hex(swapped) + "\n}\n" +
                head("IEND", {}) + "}\n";
    EXPECT_EQ(outcome.listing, expected);
}

TEST(InflateStream, CopiesFromTheFarEndOfTheWindow) {
    // One row: a stored block with the filter byte and 32768 pixels, then a
    // fixed block copying 30 bytes from 32768 back, and 4 more from 1 back.
    Bytes raw = {0};
    for (std::uint32_t i = 0; i < 32768; ++i) raw.push_back(static_cast<std::uint8_t>(i * 131 + i / 256));
    BitWriter out;
    out.bits(0, 1).bits(0, 2).byte(0x01).byte(0x80).byte(0xFE).byte(0x7F);  // LEN 32769 and its complement
    out.bytes.insert(out.bytes.end(), raw.begin(), raw.end());
    out.bits(1, 1).bits(1, 2);
    out.fixedSymbol(271).bits(3, 2);      // length 27 + 3
    out.code(29, 5).bits(8191, 13);       // distance 24577 + 8191 = 32768
    out.fixedSymbol(257).code(0, 5);      // length 3 at distance 1
    out.fixedSymbol(258).code(0, 5);      // length 4 at distance 1
    out.fixedSymbol(256);
    const std::size_t storedEnd = raw.size();
    for (std::size_t i = 0; i < 30; ++i) raw.push_back(raw[storedEnd - 32768 + i]);
    for (int i = 0; i < 7; ++i) raw.push_back(raw.back());
    const Bytes stream = zlibWrap(out.align().bytes, zlibAdler(raw));
    const std::uint32_t width = static_cast<std::uint32_t>(raw.size() - 1);
    EXPECT_EQ(PlainInflate({stream}, ChunkFault::none, width, 1).run().error, "");
    const Outcome outcome = decode(PngFile().header(width, 1, 8, 0).imageData(stream).end().bytes);
    ASSERT_EQ(outcome.error, "");
    EXPECT_EQ(Bytes(outcome.image.rowData(0), outcome.image.rowData(0) + width), Bytes(raw.begin() + 1, raw.end()));
}

TEST(InflateStream, LargePictureRoundTripsThroughLibpng) {
    // Large enough for the window to wrap many times, with every kind of copy.
    const std::uint32_t width = 300;
    const std::uint32_t height = 200;
    const Bytes rgb = makeTestPicture(width, height, 7);
    TempDirectory directory;
    writeRgbPng(directory.file("picture.png"), width, height, rgb);
    const Outcome outcome = decode(readBinaryFile(directory.file("picture.png")));
    ASSERT_EQ(outcome.error, "");
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* want = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
            ASSERT_EQ(rgbAt(outcome.image, x, y), (Bytes{want[0], want[1], want[2]})) << x << ", " << y;
        }
    }
}

TEST(InflateStream, ASecondStreamOnTheSameInflateReadsZerosBeforeItsStart) {
    // The first stream leaves every byte of the history non-zero; the second
    // copies from the farthest distance before its own first byte, which
    // must read zeros, not what the first stream left.
    Bytes first;
    for (std::uint32_t i = 0; i < 3 * 32768; ++i) first.push_back(static_cast<std::uint8_t>(1 + i % 251));
    BitWriter stored;
    for (std::size_t at = 0; at < first.size(); at += 32768) {
        const bool last = at + 32768 >= first.size();
        stored.bits(last ? 1 : 0, 1).bits(0, 2).byte(0x00).byte(0x80).byte(0xFF).byte(0x7F);  // LEN 32768
        stored.bytes.insert(stored.bytes.end(), first.begin() + static_cast<std::ptrdiff_t>(at),
                            first.begin() + static_cast<std::ptrdiff_t>(at + 32768));
    }
    const Bytes firstStream = zlibWrap(stored.align().bytes, zlibAdler(first));

    // The copy comes after a few literals or after enough of them for the
    // fast decoding loop to take it, and the bytes are asked for at once or
    // a few at a time, so that the copy starts in a later call.
    struct Case {
        std::uint32_t literals;
        std::uint32_t piece;
    };
    for (const Case& c : {Case{1, 0}, Case{1, 1}, Case{40, 0}, Case{40, 7}}) {
        SCOPED_TRACE(testing::Message() << c.literals << " literals, pieces of " << c.piece);
        BitWriter copy;
        copy.bits(1, 1).bits(1, 2);
        Bytes second;
        for (std::uint32_t i = 0; i < c.literals; ++i) {
            copy.fixedSymbol(7 + i);
            second.push_back(static_cast<std::uint8_t>(7 + i));
        }
        copy.fixedSymbol(285);                                    // length 258
        copy.code(29, 5).bits(8191 - (c.literals - 1), 13);       // 32767 before the first byte
        for (std::uint32_t i = 0; i < 40; ++i) copy.fixedSymbol(0);  // bytes for the fast loop's reads
        copy.fixedSymbol(256);
        second.insert(second.end(), 258 + 40, 0);
        const Bytes secondStream = zlibWrap(copy.align().bytes, zlibAdler(second));

        const Bytes* pending = nullptr;
        Inflate inflate([&pending]() -> Inflate::Input {
            if (pending == nullptr) throw EPngError("no more input");
            const Bytes* piece = pending;
            pending = nullptr;
            return {piece->data(), static_cast<std::uint32_t>(piece->size())};
        });
        for (const auto& [stream, expected] : {std::pair{&firstStream, &first}, std::pair{&secondStream, &second}}) {
            inflate.beginZlibStream({stream->data(), static_cast<std::uint32_t>(stream->size())}, false);
            Bytes out(expected->size(), 0xEE);
            const auto size = static_cast<std::uint32_t>(out.size());
            const std::uint32_t piece = stream == &secondStream && c.piece != 0 ? c.piece : size;
            for (std::uint32_t at = 0; at < size; at += piece) {
                inflate.nextDecodedBytes(out.data() + at, std::min(piece, size - at));
            }
            inflate.endZlibStream();
            EXPECT_EQ(out, *expected);
        }
    }
}
