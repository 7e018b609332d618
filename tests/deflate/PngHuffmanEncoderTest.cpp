#include "deflate/PngHuffmanEncoder.h"
#include "image/GraphicsExceptions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

std::vector<unsigned> buildLengths(const std::vector<std::uint32_t>& counts, unsigned maxLength) {
    PngHuffmanEncoder coder;
    for (std::size_t i = 0; i < counts.size(); ++i) coder.frequencies[i] = counts[i];
    coder.buildCode(maxLength);
    return std::vector<unsigned>(coder.codeLengths.begin(), coder.codeLengths.begin() + counts.size());
}

unsigned reverseBits(unsigned value, unsigned length) {
    unsigned reversed = 0;
    for (unsigned i = 0; i < length; ++i) reversed = (reversed << 1) | ((value >> i) & 1);
    return reversed;
}

// Checks everything a deflate decoder relies on; returns the Kraft sum in units of 2^-maxLength.
void checkCode(const PngHuffmanEncoder& coder, const std::array<std::uint32_t, 288>& counts, unsigned maxLength) {
    unsigned used = 0;
    std::uint64_t kraft = 0;
    std::vector<unsigned> lengthCounts(16, 0);
    for (unsigned symbol = 0; symbol < 288; ++symbol) {
        const unsigned length = coder.codeLengths[symbol];
        if (counts[symbol] != 0) {
            ++used;
            ASSERT_GT(length, 0u) << "used symbol " << symbol << " has no code";
        } else {
            ASSERT_EQ(length, 0u) << "unused symbol " << symbol << " has a code";
        }
        ASSERT_LE(length, maxLength);
        if (length > 0) {
            kraft += std::uint64_t{1} << (maxLength - length);
            ++lengthCounts[length];
        }
    }
    if (used >= 2) {
        ASSERT_EQ(kraft, std::uint64_t{1} << maxLength) << "code is not complete";
    }
    // Canonical codes (RFC 1951, 3.2.2), compared after undoing the bit reversal.
    std::vector<unsigned> nextCode(17, 0);
    unsigned code = 0;
    for (unsigned length = 1; length <= 15; ++length) {
        code = (code + lengthCounts[length - 1]) << 1;
        nextCode[length] = code;
    }
    for (unsigned symbol = 0; symbol < 288; ++symbol) {
        const unsigned length = coder.codeLengths[symbol];
        if (length == 0) continue;
        ASSERT_EQ(reverseBits(coder.codes[symbol], length), nextCode[length]++) << "symbol " << symbol;
    }
}

}  // namespace

TEST(PngHuffmanEncoder, SmallCodesAndTieRules) {
    struct Case { const char* name; std::vector<std::uint32_t> counts; std::vector<unsigned> lengths; };
    const Case cases[] = {
        {"nothing counted", {0, 0, 0}, {0, 0, 0}},
        {"one symbol", {0, 9, 0}, {0, 1, 0}},
        {"two symbols", {1, 1}, {1, 1}},
        // Equal counts: the later symbol counts as the smaller, so it is merged
        // first and symbol 0 keeps the short code.
        {"three equal counts", {1, 1, 1}, {1, 2, 2}},
        {"skewed", {8, 1, 1, 2, 4}, {1, 4, 4, 3, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buildLengths(c.counts, 15), c.lengths);
    }
    PngHuffmanEncoder coder;
    coder.countSymbol(65);
    coder.countSymbol(66);
    coder.buildCode(15);
    std::uint16_t code;
    std::uint8_t length;
    coder.getCode(65, code, length);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(length, 1);
    coder.getCode(66, code, length);
    EXPECT_EQ(code, 1);
}

TEST(PngHuffmanEncoder, BuildingKeepsTheTotalCount) {
    PngHuffmanEncoder coder;
    std::uint64_t total = 0;
    for (unsigned symbol = 0; symbol < 286; symbol += 3) {
        coder.frequencies[symbol] = symbol + 1;
        total += symbol + 1;
    }
    coder.buildCode(15);
    std::uint64_t after = 0;
    unsigned nonZero = 0;
    for (std::uint32_t count : coder.frequencies) {
        after += count;
        nonZero += count != 0;
    }
    EXPECT_EQ(after, total);
    EXPECT_EQ(nonZero, 1u);
}

TEST(PngHuffmanEncoder, DoublingCountsAreLimitedToCompleteCanonicalCodes) {
    // 1, 1, 2, 4, ... over 17 symbols makes a tree 16 deep.
    std::array<std::uint32_t, 288> counts{};
    counts[0] = 1;
    for (unsigned i = 1; i < 17; ++i) counts[i] = 1u << (i - 1);
    PngHuffmanEncoder coder;
    coder.frequencies = counts;
    coder.buildCode(15);
    checkCode(coder, counts, 15);
    EXPECT_EQ(*std::max_element(coder.codeLengths.begin(), coder.codeLengths.end()), 15);

    // The code-length code is limited to 7 bits.
    std::array<std::uint32_t, 288> small{};
    for (unsigned i = 0; i < 19; ++i) small[i] = 1u << i;
    coder.frequencies = small;
    coder.buildCode(7);
    checkCode(coder, small, 7);
}

TEST(PngHuffmanEncoder, LimitFoldsTheDeepestPairsUnderTheNearestShallowerLeaf) {
    // Doubling counts give one symbol per depth and two at the bottom. The
    // limit moves each deepest pair: one symbol a level up, the other beside
    // the deepest leaf above the pair's parent, which goes one level down.
    // Other valid limits exist; this one decides the output bytes.
    struct Case { const char* name; unsigned maxLength; std::vector<std::uint32_t> counts; std::vector<unsigned> lengths; };
    const Case cases[] = {
        // Depths 9 9 8 7 6 5 4 3 2 1: three folds, the last two reaching past length 6.
        {"ten symbols into 7 bits", 7, {1, 1, 2, 4, 8, 16, 32, 64, 128, 256}, {7, 7, 7, 7, 6, 6, 4, 3, 2, 1}},
        // Depths 16 16 15 14 ... 1: one fold, leaving no code of length 14.
        {"seventeen symbols into 15 bits", 15,
         {1, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192, 16384, 32768},
         {15, 15, 15, 15, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(buildLengths(c.counts, c.maxLength), c.lengths);
        PngHuffmanEncoder coder;
        std::array<std::uint32_t, 288> counts{};
        std::copy(c.counts.begin(), c.counts.end(), counts.begin());
        coder.frequencies = counts;
        coder.buildCode(c.maxLength);
        checkCode(coder, counts, c.maxLength);
    }
}

TEST(PngHuffmanEncoder, RandomAndAdversarialTablesGiveValidCodes) {
    std::mt19937 random(1234);
    std::vector<std::array<std::uint32_t, 288>> tables;
    for (int round = 0; round < 300; ++round) {
        std::array<std::uint32_t, 288> counts{};
        const unsigned symbols = 1 + random() % 288;
        const unsigned shape = round % 4;
        for (unsigned i = 0; i < symbols; ++i) {
            const unsigned symbol = random() % 288;
            if (shape == 0) counts[symbol] = 1 + random() % 5;              // flat
            if (shape == 1) counts[symbol] = 1 + (random() % 100000);       // wide
            if (shape == 2) counts[symbol] = 1u << (random() % 24);         // powers: deep trees
            if (shape == 3) counts[symbol] = random() % 2 ? 1 : 1000000;    // two extremes
        }
        tables.push_back(counts);
    }
    // Fibonacci counts build the deepest possible trees, far past the limit.
    std::array<std::uint32_t, 288> fibonacci{};
    std::uint32_t a = 1, b = 1;
    for (unsigned i = 0; i < 30; ++i) {
        fibonacci[i] = a;
        const std::uint32_t next = a + b;
        a = b;
        b = next;
    }
    tables.push_back(fibonacci);
    std::array<std::uint32_t, 288> every{};
    every.fill(1);
    every[286] = every[287] = 0;
    tables.push_back(every);
    for (const auto& counts : tables) {
        PngHuffmanEncoder coder;
        coder.frequencies = counts;
        coder.buildCode(15);
        checkCode(coder, counts, 15);
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(PngHuffmanEncoder, TreeSizesFollowTheMergeRuleOnManyTies) {
    // The code sizes decide the output bytes, so the merges must pick exactly
    // the pairs of the plain rule: scan every symbol still counted, take the
    // two least counts, the later symbol first among equal counts, and go on
    // with the pair under the smaller one's symbol. Small counts over many
    // symbols make ties at every step; no table here reaches the limit.
    const auto plainSizes = [](std::array<std::uint32_t, 288> counts) {
        std::vector<unsigned> sizes(288, 0);
        std::vector<std::vector<unsigned>> members(288);
        std::vector<unsigned> live;
        for (unsigned i = 0; i < 288; ++i) {
            if (counts[i] != 0) {
                live.push_back(i);
                members[i] = {i};
            }
        }
        if (live.size() == 1) sizes[live[0]] = 1;
        while (live.size() > 1) {
            std::size_t first = 0;
            for (std::size_t k = 1; k < live.size(); ++k) {
                if (counts[live[k]] <= counts[live[first]]) first = k;
            }
            std::size_t second = first == 0 ? 1 : 0;
            for (std::size_t k = 0; k < live.size(); ++k) {
                if (k != first && counts[live[k]] <= counts[live[second]]) second = k;
            }
            const unsigned smallest = live[first];
            const unsigned next = live[second];
            counts[smallest] += counts[next];
            for (unsigned member : members[next]) members[smallest].push_back(member);
            for (unsigned member : members[smallest]) ++sizes[member];
            live.erase(live.begin() + static_cast<std::ptrdiff_t>(second));
        }
        return sizes;
    };
    std::mt19937 random(77);
    for (int round = 0; round < 200; ++round) {
        std::array<std::uint32_t, 288> counts{};
        const unsigned symbols = 1 + random() % 288;
        const unsigned top = 1 + round % 4;
        for (unsigned i = 0; i < symbols; ++i) counts[random() % 288] = 1 + random() % top;
        const std::vector<unsigned> expected = plainSizes(counts);
        if (*std::max_element(expected.begin(), expected.end()) > 15) continue;
        PngHuffmanEncoder coder;
        coder.frequencies = counts;
        coder.buildCode(15);
        const std::vector<unsigned> built(coder.codeLengths.begin(), coder.codeLengths.end());
        ASSERT_EQ(built, expected) << "round " << round;
    }
}

TEST(PngHuffmanEncoder, IndexErrorsHaveTheirOwnMessages) {
    PngHuffmanEncoder coder;
    const auto message = [](auto&& call) {
        try {
            call();
        } catch (const EPngError& e) {
            return std::string(e.what());
        }
        return std::string("no exception");
    };
    EXPECT_EQ(message([&] { coder.countSymbol(288); }), "Index out of range");
    std::uint16_t code;
    std::uint8_t length;
    EXPECT_EQ(message([&] { coder.getCode(288, code, length); }), "Index Out of Range");
    coder.buildCode(15);  // nothing counted
    EXPECT_EQ(message([&] { coder.getCode(0, code, length); }), "INTERNAL ERROR - Missing Huffman Code");
}
