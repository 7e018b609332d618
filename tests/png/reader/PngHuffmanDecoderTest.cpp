// The Huffman decoder: for every bit string of 15 bits, the lookup table and
// the plain bit-by-bit walk must both give what the canonical code says
// (RFC 1951, 3.2.2): the first code that is a prefix of the bits, or no
// symbol at all. The lengths are never checked, so incomplete and
// over-subscribed codes are in the table too.
#include "png/reader/PngHuffmanDecoder.h"

#include "image/GraphicsExceptions.h"
#include "png/reader/Inflate.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace {

using Lengths = std::vector<std::uint8_t>;

struct Decoded {
    bool matched;
    std::uint32_t symbol;
    unsigned length;
};

// The reference: canonical codes by (length, symbol); the first prefix that is a code wins.
class ReferenceCode {
public:
    explicit ReferenceCode(const Lengths& lengths) {
        std::uint32_t next = 0;
        for (unsigned length = 1; length <= 15; ++length) {
            next <<= 1;
            for (std::uint32_t symbol = 0; symbol < lengths.size(); ++symbol) {
                if (lengths[symbol] == length) codes[{length, next++}] = symbol;
            }
        }
    }
    // bit i of bits is the i-th bit read.
    Decoded decode(std::uint32_t bits) const {
        std::uint32_t code = 0;
        for (unsigned length = 1; length <= 15; ++length) {
            code = code * 2 + ((bits >> (length - 1)) & 1);
            const auto found = codes.find({length, code});
            if (found != codes.end()) return {true, found->second, length};
        }
        return {false, 0, 0};
    }

private:
    std::map<std::pair<unsigned, std::uint32_t>, std::uint32_t> codes;
};

// Runs the plain decodeSymbol over three bytes of input holding bits.
Decoded plainDecode(const PngHuffmanDecoder& huffman, std::uint32_t bits) {
    const std::uint8_t bytes[3] = {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
                                   static_cast<std::uint8_t>(bits >> 16)};
    bool given = false;
    Inflate inflate([&]() -> Inflate::Input {
        if (given) throw EPngError("Premature End-Of-File");
        given = true;
        return {bytes, 3};
    });
    try {
        const std::uint32_t symbol = huffman.decodeSymbol([&inflate] { return inflate.readBits(1); });
        // Bits used: 24 minus what is left of the input.
        const unsigned used = 24 - static_cast<unsigned>(inflate.unusedInputBits());
        return {true, symbol, used};
    } catch (const EPngError& error) {
        EXPECT_STREQ(error.what(), "Bad Huffman Code Length");
        return {false, 0, 0};
    }
}

Lengths randomLengths(std::mt19937& random, std::size_t count, unsigned maxLength, int zeroPercent) {
    Lengths lengths(count);
    for (auto& length : lengths) {
        length = static_cast<std::uint8_t>(static_cast<int>(random() % 100) < zeroPercent ? 0 : 1 + random() % maxLength);
    }
    return lengths;
}

}  // namespace

TEST(PngHuffmanDecoder, TableAndPlainWalkMatchTheCanonicalCode) {
    std::mt19937 random(99);
    Lengths fixedLiterals(288);
    for (std::size_t i = 0; i < 288; ++i) fixedLiterals[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
    Lengths deepest;  // complete, with one code of every length down to two of 15 bits
    for (unsigned length = 1; length <= 15; ++length) deepest.push_back(static_cast<std::uint8_t>(length));
    deepest.push_back(15);
    Lengths incompleteLong(288, 0);  // long codes under one primary slot, the rest unused
    for (std::size_t i = 0; i < 40; ++i) incompleteLong[i * 7] = static_cast<std::uint8_t>(11 + i % 5);
    incompleteLong[3] = 2;
    struct Case {
        const char* name;
        Lengths lengths;
    };
    const Case cases[] = {
        {"fixed literal/length code", fixedLiterals},
        {"fixed distance code", Lengths(32, 5)},
        {"one code of one bit", {0, 1}},
        {"no code at all", Lengths(30, 0)},
        {"three codes of one bit (over-subscribed)", {1, 1, 1, 2}},
        {"one code of each length", deepest},
        {"incomplete long codes", incompleteLong},
        {"code-length alphabet", {3, 3, 3, 3, 3, 2, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 5, 5, 6}},
        {"random lengths up to 15 (over-subscribed)", randomLengths(random, 288, 15, 30)},
        {"random lengths, mostly unused", randomLengths(random, 288, 15, 97)},
        {"random lengths up to 7, few symbols", randomLengths(random, 19, 7, 40)},
        {"random long lengths", randomLengths(random, 60, 6, 50)},
    };
    // One decoder also takes every code in turn, as the inflate's decoders
    // do block after block: a table must keep nothing of the code before,
    // whether that one had second-level tables or not.
    PngHuffmanDecoder reused;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PngHuffmanDecoder huffman;
        huffman.buildTable(static_cast<std::uint32_t>(c.lengths.size()), c.lengths.data());
        reused.buildTable(static_cast<std::uint32_t>(c.lengths.size()), c.lengths.data());
        const ReferenceCode reference(c.lengths);
        for (std::uint32_t bits = 0; bits < (1u << 15); bits += (c.lengths.size() > 100 ? 3 : 1)) {
            const Decoded want = reference.decode(bits);
            // Bits beyond the 15 must not matter.
            const std::uint64_t beyond = std::uint64_t{random()} << 15;
            for (const PngHuffmanDecoder* decoder : {&huffman, &reused}) {
                const std::uint32_t entry = decoder->lookup(bits | beyond);
                if (want.matched) {
                    ASSERT_EQ(PngHuffmanDecoder::entryLength(entry), want.length) << "bits " << bits;
                    ASSERT_EQ(PngHuffmanDecoder::entrySymbol(entry), want.symbol) << "bits " << bits;
                } else {
                    ASSERT_EQ(entry, PngHuffmanDecoder::invalidEntry) << "bits " << bits;
                }
            }
            if (bits % 7 != 0) continue;  // the walk is slower; every seventh string
            const Decoded plain = plainDecode(huffman, bits);
            ASSERT_EQ(plain.matched, want.matched) << "bits " << bits;
            if (want.matched) {
                ASSERT_EQ(plain.symbol, want.symbol) << "bits " << bits;
                ASSERT_EQ(plain.length, want.length) << "bits " << bits;
            }
        }
    }
}

TEST(PngHuffmanDecoder, SymbolsSortByLengthThenValue) {
    PngHuffmanDecoder huffman;
    const Lengths lengths = {3, 0, 2, 3, 2, 0, 1};
    huffman.buildTable(7, lengths.data());
    EXPECT_EQ(huffman.symbolCount, 7u);
    const std::uint16_t sorted[] = {1, 5, 6, 2, 4, 0, 3};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(huffman.symbols[i], sorted[i]) << i;
    // Codes: 6 -> 0, 2 -> 10, 4 -> 11; length 3 goes on counting with 1000
    // and 1001, which do not fit in 3 bits (over-subscribed) and are never reached.
    EXPECT_EQ(huffman.Mincode[1], 0);
    EXPECT_EQ(huffman.Maxcode[1], 0);
    EXPECT_EQ(huffman.Mincode[2], 2);
    EXPECT_EQ(huffman.Maxcode[2], 3);
    EXPECT_EQ(huffman.Valptr[2], 3);
    EXPECT_EQ(huffman.Mincode[3], 8);
    EXPECT_EQ(huffman.Maxcode[3], 9);
    EXPECT_EQ(huffman.Valptr[3], 5);
    EXPECT_EQ(huffman.Maxcode[4], -1);
    EXPECT_EQ(huffman.Mincode[4], 0x0FFFFFFF);
}
