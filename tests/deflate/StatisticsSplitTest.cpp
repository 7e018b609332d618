// The statistics split on hand-made batches, read back by zlib and by an
// independent block walker: where it cuts, what it writes as literals, and
// which blocks carry BFINAL.
#include "deflate/BlockEmission.h"
#include "deflate/BatchCoders.h"
#include "deflate/CodeTables.h"
#include "deflate/MatchFinder.h"
#include "deflate/StatisticsSplit.h"
#include "deflate/SymbolBuffer.h"
#include "tests/support/PngOutput.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>

namespace {

// Batches written with the split, then one final block holding a single
// literal, so that any batch may be written with final false.
class SplitHarness {
public:
    explicit SplitHarness(std::vector<std::uint8_t> bytes) : data(std::move(bytes)) {
        padded = data;
        padded.push_back(0x55);  // the closing literal
        padded.resize(padded.size() + MatchFinder::dataSpare, 0);
    }

    // One batch of all the data: literals, except that the matches given as
    // (position, length, distance, kept) stand for their bytes.
    void writeChunk(const std::vector<std::array<std::uint32_t, 4>>& matches, bool final) {
        SymbolBuffer buffer(true);
        coders.resetCounts();
        std::size_t next = 0;
        for (std::uint32_t position = 0; position < data.size();) {
            if (next < matches.size() && matches[next][0] == position) {
                const auto [at, length, distance, kept] = matches[next++];
                const std::uint32_t slot = buffer.symbolCount;
                buffer.addMatch(length, distance, at);
                buffer.matchKept[slot] = static_cast<std::uint8_t>(kept);
                if (kept) {
                    std::uint32_t symbol, extraBits, extraValue;
                    lengthCode(length, symbol, extraBits, extraValue);
                    coders.literalCoder.countSymbol(symbol);
                    distanceCode(distance, symbol, extraBits, extraValue);
                    coders.distanceCoder.countSymbol(symbol);
                } else {
                    for (std::uint32_t i = 0; i < length; ++i) coders.literalCoder.countSymbol(data[at + i]);
                }
                position += length;
                continue;
            }
            buffer.addLiteral(data[position]);
            coders.literalCoder.countSymbol(data[position]);
            ++position;
        }
        coders.literalCoder.countSymbol(256);
        coders.buildCodes();
        splitByStatistics(final, padded.data(), buffer, coders, writer);
        if (final) return;
        SymbolBuffer closing(true);
        closing.addLiteral(0x55);
        coders.resetCounts();
        coders.literalCoder.countSymbol(0x55);
        coders.literalCoder.countSymbol(256);
        coders.buildCodes();
        writeDynamicHeader(true, coders, writer);
        writeSymbols(closing, padded.data(), coders, writer);
        closedWithLiteral = true;
    }

    std::vector<std::uint8_t> zlibStream() {
        writer.flush();
        std::vector<std::uint8_t> expected = data;
        if (closedWithLiteral) expected.push_back(0x55);
        std::vector<std::uint8_t> stream(2 + sink.bytes.size());
        stream[0] = 0x78;
        stream[1] = 0x9C;
        std::copy(sink.bytes.begin(), sink.bytes.end(), stream.begin() + 2);
        const auto sum = static_cast<std::uint32_t>(
            adler32(adler32(0, nullptr, 0), expected.data(), static_cast<uInt>(expected.size())));
        for (int shift = 24; shift >= 0; shift -= 8) stream.push_back(static_cast<std::uint8_t>(sum >> shift));
        std::vector<std::uint8_t> inflated(expected.size() + 16);
        uLongf size = static_cast<uLongf>(inflated.size());
        EXPECT_EQ(uncompress(inflated.data(), &size, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
        inflated.resize(size);
        EXPECT_EQ(inflated, expected);
        return stream;
    }

private:
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> padded;
    BatchCoders coders;
    VectorSink sink;
    BitWriter writer{sink};
    bool closedWithLiteral = false;
};

// Two halves from different alphabets: small bytes, then large ones.
std::vector<std::uint8_t> twoHalves(std::uint32_t half) {
    std::mt19937 random(5);
    std::vector<std::uint8_t> data;
    for (std::uint32_t i = 0; i < half; ++i) data.push_back(static_cast<std::uint8_t>(random() % 4));
    for (std::uint32_t i = 0; i < half; ++i) data.push_back(static_cast<std::uint8_t>(100 + random() % 128));
    return data;
}

}  // namespace

TEST(StatisticsSplit, CutsWhereTheMixChangesAndWritesReplacedMatchesAsBytes) {
    const std::vector<std::uint8_t> data = twoHalves(3000);
    // Replaced matches of the first half: their bytes repeat bytes just before them.
    std::vector<std::uint8_t> bytes = data;
    for (std::uint32_t at : {500u, 1200u}) {
        for (std::uint32_t i = 0; i < 7; ++i) bytes[at + i] = bytes[at - 3 + i];
    }
    // A kept match: three times the byte before it.
    for (std::uint32_t i = 0; i < 3; ++i) bytes[2000 + i] = bytes[1999];
    for (const bool final : {true, false}) {
        SCOPED_TRACE(final ? "final" : "not final");
        SplitHarness harness(bytes);
        harness.writeChunk({{500, 7, 3, 0}, {1200, 7, 3, 0}, {2000, 3, 1, 1}}, final);
        const std::vector<DeflateBlockInfo> blocks = listDeflateBlocks(harness.zlibStream());
        const std::size_t splitBlocks = final ? blocks.size() : blocks.size() - 1;
        ASSERT_GE(splitBlocks, 2u) << "the change of alphabet must cut the batch";
        unsigned symbols = 0;
        for (std::size_t b = 0; b < splitBlocks; ++b) {
            EXPECT_EQ(blocks[b].final, final && b + 1 == splitBlocks) << "block " << b;
            symbols += blocks[b].symbolCount;
        }
        // Every byte a literal but the one kept match of 3 bytes.
        EXPECT_EQ(symbols, 6000u - 3 + 1);
        EXPECT_TRUE(blocks.back().final);
    }
}

TEST(StatisticsSplit, SmallChunksAreWrittenWhole) {
    // 999 literal/length symbols: no analysis, one block, however mixed.
    const std::vector<std::uint8_t> data = twoHalves(500);
    std::vector<std::uint8_t> bytes(data.begin(), data.begin() + 1001);
    for (std::uint32_t i = 0; i < 3; ++i) bytes[200 + i] = bytes[197 + i];
    SplitHarness harness(bytes);
    harness.writeChunk({{200, 3, 3, 1}}, false);
    const std::vector<DeflateBlockInfo> blocks = listDeflateBlocks(harness.zlibStream());
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_FALSE(blocks[0].final);
    EXPECT_EQ(blocks[0].symbolCount, 999u);
}
