// The lazy parse of the refinement pass on hand-made data, with estimates
// chosen so that each rule decides alone, and the replacement analysis on a
// real batch.
#include "deflate/CodeLengthEstimates.h"
#include "deflate/CodeTables.h"
#include "deflate/LazyParse.h"
#include "deflate/MatchFinder.h"
#include "deflate/ReplacementAnalysis.h"
#include "deflate/SymbolBuffer.h"
#include "deflate/MatchSearch.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <string>

namespace {

struct Symbol {
    std::uint32_t length;  // 1 for a literal
    std::uint32_t value;   // the byte, or the distance
    bool operator==(const Symbol& other) const { return length == other.length && value == other.value; }
};

std::ostream& operator<<(std::ostream& out, const Symbol& symbol) {
    return symbol.length == 1 ? out << "'" << static_cast<char>(symbol.value) << "'"
                              : out << "(" << symbol.length << ", " << symbol.value << ")";
}

// Parses the first batch from position 0 as the refinement pass starts it;
// true when the batch reached the end of the data.
bool parseFirstBatch(const std::uint8_t* data, std::uint32_t dataSize, MatchFinder& finder, const BlockPlan& plan,
                     SymbolBuffer& buffer, BatchCoders& coders) {
    finder.reset();
    coders.resetCounts();
    MatchSearch search(finder, 1, StopRequest::none());
    PlanCursor cursor;
    StopPoll poll(StopRequest::none());
    return lazyParseBatch(data, dataSize, plan, cursor, search, buffer, coders, poll);
}

// One block of the given type over text (after a leading filter byte 0),
// priced with uniform estimates that the caller may then adjust.
class LazyParseHarness {
public:
    LazyParseHarness(const std::string& text, std::uint8_t blockType)
        : bytes(text.size() + 1 + MatchFinder::dataSpare, 0),
          dataSize(static_cast<std::uint32_t>(text.size() + 1)),
          finder(bytes.data(), dataSize, 0xFFFFFFFF) {
        std::memcpy(&bytes[1], text.data(), text.size());
        plan.blockEnds = {dataSize};
        plan.blockTypes = {blockType};
        plan.blockLiteralLengths.assign(286, 8);
        plan.blockDistanceLengths.assign(30, 8);
    }

    std::vector<Symbol> parse() {
        EXPECT_TRUE(parseFirstBatch(bytes.data(), dataSize, finder, plan, buffer, coders));
        std::vector<Symbol> result;
        buffer.forEachSymbol([&](std::uint32_t byte) { result.push_back({1, byte}); },
                             [&](std::uint32_t length, std::uint32_t distance, std::uint32_t) {
                                 result.push_back({length, distance});
                             });
        EXPECT_EQ(result.at(0), (Symbol{1, 0}));  // the filter byte
        result.erase(result.begin());
        return result;
    }

    std::uint8_t& literalCost(char byte) { return plan.blockLiteralLengths[static_cast<std::uint8_t>(byte)]; }
    std::uint8_t& lengthCost(std::uint32_t length) { return plan.blockLiteralLengths[lengthSymbolTable[length]]; }

private:
    std::vector<std::uint8_t> bytes;
    std::uint32_t dataSize;
    BlockPlan plan;
    MatchFinder finder;
    SymbolBuffer buffer{true};
    BatchCoders coders;
};

std::vector<Symbol> literals(const std::string& text) {
    std::vector<Symbol> result;
    for (char c : text) result.push_back({1, static_cast<std::uint8_t>(c)});
    return result;
}

std::vector<Symbol> concat(std::vector<std::vector<Symbol>> parts) {
    std::vector<Symbol> result;
    for (const auto& part : parts) result.insert(result.end(), part.begin(), part.end());
    return result;
}

// At 'A' (offset 19 of the text) "ABC" repeats from offset 0 (a match of 3 at
// distance 19), and from the next byte "BCDEFGHIJK" repeats from offset 4 (a
// match of 10 at distance 16).
const std::string lookAheadText = "ABCxBCDEFGHIJKy1234ABCDEFGHIJKz";

}  // namespace

TEST(LazyParse, DefersToALongerMatchAtTheNextByte) {
    for (const std::uint8_t type : {0, 1, 3}) {
        SCOPED_TRACE(static_cast<int>(type));
        LazyParseHarness harness(lookAheadText, type);
        EXPECT_EQ(harness.parse(), concat({literals("ABCxBCDEFGHIJKy1234A"), {{10, 16}}, literals("z")}));
    }
}

TEST(LazyParse, EqualCostsPerByteDoNotDefer) {
    // c1 = 13 + 8 + 3 extra bits = 24 for the first match, c2 = 70 + 8 + 2 = 80
    // for the second; with 'A' at 8 bits: 24 x 11 = (8 + 80) x 3, a tie.
    LazyParseHarness tie(lookAheadText, 1);
    tie.lengthCost(3) = 13;
    tie.lengthCost(10) = 70;
    EXPECT_EQ(tie.parse(), concat({literals("ABCxBCDEFGHIJKy1234"), {{3, 19}, {8, 16}}, literals("z")}));
    // One bit cheaper for 'A' and deferring wins. The deferred match is then
    // looked past once more: the dear length 10 loses to length 9 one byte on.
    LazyParseHarness cheaper(lookAheadText, 1);
    cheaper.lengthCost(3) = 13;
    cheaper.lengthCost(10) = 70;
    cheaper.literalCost('A') = 7;
    EXPECT_EQ(cheaper.parse(), concat({literals("ABCxBCDEFGHIJKy1234AB"), {{9, 16}}, literals("z")}));
}

TEST(LazyParse, ShortMatchesInLiteralBlocksGoByTheirLiterals) {
    // "ABC" repeats at distance 7 (code 5, one extra bit) and nothing follows
    // it; the match costs 8 + 1 bits against an allowance of 5 for its distance.
    const std::string text = "ABCwxyzABCq";
    const auto matched = concat({literals("ABCwxyz"), {{3, 7}}, literals("q")});
    const auto priced = [&](std::uint8_t type, std::uint8_t a, std::uint8_t b, std::uint8_t c) {
        LazyParseHarness harness(text, type);
        harness.literalCost('A') = a;
        harness.literalCost('B') = b;
        harness.literalCost('C') = c;
        return harness.parse();
    };
    for (const std::uint8_t type : {4, 5}) {
        SCOPED_TRACE(static_cast<int>(type));
        EXPECT_EQ(priced(type, 4, 4, 4), literals(text));  // 12 < 14
        EXPECT_EQ(priced(type, 5, 5, 3), literals(text));  // 13 < 14
        EXPECT_EQ(priced(type, 5, 5, 4), matched);         // 14 is not below 14
    }
    // Other block types take the match whatever its literals cost.
    EXPECT_EQ(priced(2, 1, 1, 1), matched);
}

TEST(DecideReplacements, CountsMatchWhatIsWritten) {
    // A batch parsed lazily under single-block estimates, as the refinement
    // pass does. Bytes from a four-letter alphabet: literals are cheap and
    // short matches are everywhere, so some are worth replacing.
    std::mt19937 random(17);
    const std::uint32_t size = 40 * (3 * 60 + 1);
    std::vector<std::uint8_t> bytes(size + MatchFinder::dataSpare, 0);
    for (std::uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(random() % 4);
    // Estimates from the byte counts alone, as for one block of unfiltered rows.
    std::array<std::uint32_t, 286> counts{};
    for (std::uint32_t i = 0; i < size; ++i) ++counts[bytes[i]];
    for (std::uint32_t symbol = 256; symbol < 286; ++symbol) counts[symbol] = 1;
    std::array<std::uint32_t, 31> distanceCounts{};
    distanceCounts.fill(1);
    BlockPlan plan;
    plan.blockEnds = {size};
    plan.blockTypes = {1};
    plan.blockLiteralLengths.assign(286, 0);
    plan.blockDistanceLengths.assign(30, 0);
    estimateLiteralLengths(counts.data(), plan.blockLiteralLengths.data());
    estimateDistanceLengths(distanceCounts.data(), 0, plan.blockDistanceLengths.data());
    MatchFinder finder(bytes.data(), size, 128);
    SymbolBuffer buffer(true);
    BatchCoders coders;
    EXPECT_TRUE(parseFirstBatch(bytes.data(), size, finder, plan, buffer, coders));
    ASSERT_GT(buffer.shortMatchCount, 10u);
    decideReplacements(bytes.data(), buffer, coders);

    std::uint64_t written = 1;  // end-of-block
    std::uint64_t keptMatches = 0;
    std::uint32_t replaced = 0;
    buffer.forEachSymbol([&](std::uint32_t) { ++written; },
                         [&](std::uint32_t length, std::uint32_t, std::uint32_t slot) {
                             if (buffer.matchKept[slot]) {
                                 ++written;
                                 ++keptMatches;
                             } else {
                                 EXPECT_LT(length, SymbolBuffer::shortMatchLimit) << "only short matches are replaced";
                                 written += length;
                                 ++replaced;
                             }
                         });
    std::uint64_t literalTotal = 0;
    for (std::uint32_t count : coders.literalCoder.frequencies) literalTotal += count;
    std::uint64_t distanceTotal = 0;
    for (std::uint32_t count : coders.distanceCoder.frequencies) distanceTotal += count;
    EXPECT_EQ(literalTotal, written);
    EXPECT_EQ(distanceTotal, keptMatches);
    EXPECT_GT(replaced, 0u) << "the picture should have some matches cheaper as literals";
}
