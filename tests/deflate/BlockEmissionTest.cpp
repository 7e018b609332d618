// Deflate blocks written through our bit writer, read back by zlib: the
// symbols are built by hand, so every length and distance boundary and the
// matches written as literals are covered on purpose.
#include "deflate/BitWriter.h"
#include "deflate/BlockEmission.h"
#include "deflate/CodeTables.h"
#include "deflate/MatchFinder.h"
#include "deflate/SymbolBuffer.h"
#include "tests/support/PngOutput.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace {

// A literal or a match in one type, told apart by the length. Length 1 is free to mean a literal
// because deflate matches are at least 3 bytes long.
struct Token {
    std::uint32_t length;    // 1 for a literal
    std::uint32_t distance;  // literal: the byte
    bool kept = true;        // a match written as a match
};

Token literal(std::uint8_t byte) { return {1, byte, true}; }
Token match(std::uint32_t length, std::uint32_t distance, bool kept = true) { return {length, distance, kept}; }

// Turns one token list into two things: the plain bytes in data, expanded by apply, and the
// deflate stream in sink, written by the code under test. A test passes when zlib inflates the
// second into the first. Call write once per harness, since data and sink grow with each call
// while the position starts again at 0.
class StreamHarness {
public:
    // Writes the tokens as a raw deflate stream with one block per group.
    void write(const std::vector<std::vector<Token>>& blocks) {
        // All blocks are expanded before any is written, because the symbol writer gets the
        // complete data and replaced matches are counted from its bytes.
        for (const auto& block : blocks) {
            for (const Token& token : block) apply(token);
        }
        padded = data;
        // The zero tail goes on a copy, so that data keeps its true length for the checksum and
        // the comparison.
        padded.resize(data.size() + MatchFinder::dataSpare, 0);
        BitWriter writer(sink);
        // Runs on across blocks, as a match may reach back into an earlier block.
        std::uint32_t position = 0;
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            // Every block gets its own codes, so the counts start afresh. The order within a block
            // is fixed: count all symbols, build the codes, write the header that describes them,
            // then write the symbols.
            coders.resetCounts();
            buffer.clear();
            for (const Token& token : blocks[b]) {
                // Taken before the symbol is added, while the count is still the index of the new
                // entry.
                const std::uint32_t slot = buffer.symbolCount;
                if (token.length == 1) {
                    buffer.addLiteral(static_cast<std::uint8_t>(token.distance));
                    coders.literalCoder.countSymbol(token.distance);
                } else {
                    buffer.addMatch(token.length, token.distance, position);
                    buffer.matchKept[slot] = token.kept ? 1 : 0;
                    // The counts must match what writeSymbols will send, because a symbol that was
                    // never counted gets no code. A kept match counts one length and one distance
                    // symbol; a replaced one counts each byte it covers, so a replaced match of
                    // length 6 adds six literals and no distance.
                    if (token.kept) {
                        std::uint32_t symbol, extraBits, extraValue;
                        lengthCode(token.length, symbol, extraBits, extraValue);
                        coders.literalCoder.countSymbol(symbol);
                        distanceCode(token.distance, symbol, extraBits, extraValue);
                        coders.distanceCoder.countSymbol(symbol);
                    } else {
                        for (std::uint32_t i = 0; i < token.length; ++i) coders.literalCoder.countSymbol(data[position + i]);
                    }
                }
                position += token.length;
            }
            // The end-of-block symbol is sent once per block and needs a code too.
            coders.literalCoder.countSymbol(256);
            coders.buildCodes();
            writeDynamicHeader(b + 1 == blocks.size(), coders, writer);
            writeSymbols(buffer, padded.data(), coders, writer);
        }
        // Only here, after the last block: deflate blocks follow each other without byte
        // alignment, so a flush between them would insert stray bits.
        writer.flush();
    }

    // The raw stream in a zlib container, so that zlib checks the Adler-32 as well.
    std::vector<std::uint8_t> zlibStream() const {
        std::vector<std::uint8_t> stream(2 + sink.bytes.size());
        // The zlib header. Its first byte announces a 32768-byte window, which the longest
        // distances here need, and the two bytes together must be a multiple of 31: 0x789C is
        // 30876, or 31 * 996.
        stream[0] = 0x78;
        stream[1] = 0x9C;
        std::copy(sink.bytes.begin(), sink.bytes.end(), stream.begin() + 2);
        // The inner call with a null pointer returns the starting value of the checksum.
        const auto sum = static_cast<std::uint32_t>(adler32(adler32(0, nullptr, 0), data.data(), static_cast<uInt>(data.size())));
        // The trailer is stored with its most significant byte first, unlike the bit order of the
        // deflate data.
        for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<std::uint8_t>(sum >> shift));
        return stream;
    }

    // What zlib makes of the stream; it also checks the Adler-32 trailer.
    std::vector<std::uint8_t> inflateWithZlib() const {
        const std::vector<std::uint8_t> stream = zlibStream();
        // A few spare bytes let a slightly too long result come back and fail the comparison; a
        // much longer one makes uncompress report an error.
        std::vector<std::uint8_t> result(data.size() + 16);
        uLongf size = static_cast<uLongf>(result.size());
        // The size goes in as the room available and comes back as the number of bytes inflated.
        const int status = uncompress(result.data(), &size, stream.data(), static_cast<uLong>(stream.size()));
        EXPECT_EQ(status, Z_OK);
        result.resize(size);
        return result;
    }

    SymbolBuffer buffer{true};
    BatchCoders coders;
    VectorSink sink;
    std::vector<std::uint8_t> data;

private:
    void apply(const Token& token) {
        if (token.length == 1) {
            data.push_back(static_cast<std::uint8_t>(token.distance));
            return;
        }
        ASSERT_LE(token.distance, data.size());
        // Copies byte by byte because a match may overlap its own output. The source moves along
        // as data grows: after 1, 2, 3 a match of length 200 and distance 3 keeps repeating these
        // three bytes.
        for (std::uint32_t i = 0; i < token.length; ++i) data.push_back(data[data.size() - token.distance]);
    }

    std::vector<std::uint8_t> padded;
};

// The fixed seed gives the same tokens on every run.
std::vector<Token> randomLiterals(std::size_t count, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<Token> tokens;
    for (std::size_t i = 0; i < count; ++i) tokens.push_back(literal(static_cast<std::uint8_t>(random() % 40)));
    return tokens;
}

// Matches at every length and distance boundary of the code tables, some written as literals.
std::vector<Token> boundaryMatches() {
    // The list needs enough data before it: the first match with distance 32768 comes after only
    // 24 bytes of the list itself. The tests therefore put 33000 literals in front.
    return {match(3, 1),     match(10, 4),    match(11, 5),  match(258, 32768), match(257, 2),
            match(4, 3, false), match(11, 300, false), match(227, 24577), match(3, 32768), match(130, 1),
            literal(255),    match(9, 7, false), match(12, 6),  match(258, 1)};
}

}  // namespace

TEST(BlockEmission, OneBlockInflatesWithZlib) {
    StreamHarness harness;
    std::vector<Token> block = randomLiterals(33000, 1);
    const std::vector<Token> matches = boundaryMatches();
    block.insert(block.end(), matches.begin(), matches.end());
    harness.write({block});
    EXPECT_EQ(harness.inflateWithZlib(), harness.data);
    const std::vector<DeflateBlockInfo> blocks = listDeflateBlocks(harness.zlibStream());
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_TRUE(blocks[0].final);
    EXPECT_EQ(blocks[0].type, 2u);
}

// The matches of the second block reach back into the first. The last match has a distance of
// 33000, more than deflate can express, which works only because it is written as literals.
TEST(BlockEmission, SeveralBlocksOnlyTheLastFinal) {
    StreamHarness harness;
    std::vector<Token> first = randomLiterals(33000, 2);
    std::vector<Token> second = boundaryMatches();
    std::vector<Token> third = {literal(1), literal(2), literal(3), match(200, 3), match(5, 33000, false)};
    harness.write({first, second, third});
    EXPECT_EQ(harness.inflateWithZlib(), harness.data);
    const std::vector<DeflateBlockInfo> blocks = listDeflateBlocks(harness.zlibStream());
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_FALSE(blocks[0].final);
    EXPECT_FALSE(blocks[1].final);
    EXPECT_TRUE(blocks[2].final);
    // The first block has no matches: one zero distance length is sent.
    EXPECT_EQ(blocks[0].distanceLengths, std::vector<unsigned>{0});
}

// The tokens stand for 7 8 9, then 7 8 9 again, then 8 9 three times: 3 + 3 + 6 = 12 literals.
TEST(BlockEmission, ReplacedMatchesOnlyAreLiterals) {
    StreamHarness harness;
    harness.write({{literal(7), literal(8), literal(9), match(3, 3, false), match(6, 2, false)}});
    EXPECT_EQ(harness.inflateWithZlib(), harness.data);
    const std::vector<DeflateBlockInfo> blocks = listDeflateBlocks(harness.zlibStream());
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].symbolCount, 12u);  // every byte a literal
    EXPECT_EQ(blocks[0].literalLengths.size(), 257u);  // nothing above end-of-block is sent
}

TEST(RunLengthCodeLengths, SymbolsAndExtraValues) {
    // A stand-in code-length code whose codes are the symbol numbers in five
    // bits makes the written sequence readable.
    struct Case { const char* name; std::vector<std::uint8_t> lengths; std::vector<std::pair<unsigned, unsigned>> sent; };
    // One zero more than a single symbol 18 can cover: its largest extra value 127 stands for 11 +
    // 127 = 138 zeros, so the last zero is sent on its own.
    std::vector<std::uint8_t> zeros139(139, 0);
    zeros139.push_back(4);
    // Each pair is a symbol and its extra value. Eight lengths of 8 go out as one 8, a 16 with
    // extra value 3 for 3 + 3 = 6 repeats, and another 8, since the one left over is too short for
    // a repeat. Three equal lengths leave only two after the first, so they are not repeated
    // either.
    const Case cases[] = {
        {"eight equal lengths", {8, 8, 8, 8, 8, 8, 8, 8}, {{8, 0}, {16, 3}, {8, 0}}},
        {"three equal lengths", {5, 5, 5}, {{5, 0}, {5, 0}, {5, 0}}},
        {"repeat of three", {5, 5, 5, 5}, {{5, 0}, {16, 0}}},
        {"139 zeros", zeros139, {{18, 127}, {0, 0}, {4, 0}}},
        {"10 zeros", std::vector<std::uint8_t>(10, 0), {{17, 7}}},
        {"11 zeros", std::vector<std::uint8_t>(11, 0), {{18, 0}}},
        {"two zeros", {3, 0, 0, 3}, {{3, 0}, {0, 0}, {0, 0}, {3, 0}}},
        {"zeros are never repeated with 16", {0, 0, 0, 7}, {{17, 0}, {7, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngHuffmanEncoder codeLengthCoder;
        VectorSink sink;
        BitWriter writer(sink);
        for (unsigned symbol = 0; symbol < 19; ++symbol) {
            codeLengthCoder.codeLengths[symbol] = 5;
            codeLengthCoder.codes[symbol] = static_cast<std::uint16_t>(symbol);
        }
        runLengthCodeLengths(c.lengths.data(), static_cast<std::uint32_t>(c.lengths.size()), CodeLengthAction::write,
                             codeLengthCoder, &writer);
        // The loop below stops at this count, so the zero bits that pad the last byte are not read
        // as symbol 0.
        const auto bitCount = static_cast<unsigned>(writer.bitsWritten());
        writer.flush();
        std::uint64_t bits = 0;
        // One 64-bit word is enough: the longest case, 139 zeros, sends 12 + 5 + 5 = 22 bits.
        for (unsigned i = 0; i < sink.bytes.size() && i < 8; ++i) bits |= std::uint64_t{sink.bytes[i]} << (8 * i);
        std::vector<std::pair<unsigned, unsigned>> sent;
        unsigned at = 0;
        const auto take = [&](unsigned count) {
            const unsigned value = static_cast<unsigned>((bits >> at) & ((1u << count) - 1));
            at += count;
            return value;
        };
        while (at < bitCount) {
            const unsigned symbol = take(5);
            // Symbols 16, 17 and 18 carry 2, 3 and 7 extra bits; the others have none.
            const unsigned extra = symbol == 16 ? take(2) : symbol == 17 ? take(3) : symbol == 18 ? take(7) : 0;
            sent.emplace_back(symbol, extra);
        }
        EXPECT_EQ(sent, c.sent);
    }
}
