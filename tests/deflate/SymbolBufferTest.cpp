// The slot encoding of a batch, written by hand and read back through the
// walks that every batch step uses.
#include "deflate/SymbolBuffer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Data whose bytes are their own offsets, so that a replaced match shows where it read from.
std::vector<std::uint8_t> offsets() {
    std::vector<std::uint8_t> data(200);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i);
    return data;
}

std::string symbolsOf(const SymbolBuffer& buffer) {
    std::string text;
    buffer.forEachSymbol([&](std::uint32_t byte) { text += "L" + std::to_string(byte) + " "; },
                         [&](std::uint32_t length, std::uint32_t distance, std::uint32_t slot) {
                             text += "M" + std::to_string(length) + "/" + std::to_string(distance) + "@" +
                                     std::to_string(slot) + (buffer.matchKept[slot] ? "" : "r") + " ";
                         });
    return text;
}

std::string writtenOf(const SymbolBuffer& buffer, const std::vector<std::uint8_t>& data) {
    std::string text;
    buffer.forEachWritten(
        data.data(), [&](std::uint32_t byte) { text += "L" + std::to_string(byte) + " "; },
        [&](std::uint32_t length, std::uint32_t distance) {
            text += "M" + std::to_string(length) + "/" + std::to_string(distance) + " ";
        });
    return text;
}

}  // namespace

TEST(SymbolBuffer, WalksSeeOneSlotPerLiteralAndTwoPerMatch) {
    const std::vector<std::uint8_t> data = offsets();
    SymbolBuffer buffer(true);
    buffer.clear();
    buffer.addLiteral(255);         // slot 0
    buffer.addMatch(3, 1, 10);      // slots 1-2: the shortest match
    buffer.addLiteral(0);           // slot 3
    buffer.addMatch(11, 300, 20);   // slots 4-5: the longest short match
    buffer.addMatch(12, 2, 40);     // slots 6-7: too long to be judged
    buffer.addMatch(258, 32768, 0); // slots 8-9: the largest length and distance
    buffer.addMatch(5, 7, 100);     // slots 10-11
    EXPECT_EQ(buffer.symbolCount, 12u);
    EXPECT_EQ(symbolsOf(buffer), "L255 M3/1@1 L0 M11/300@4 M12/2@6 M258/32768@8 M5/7@10 ");

    // Only matches below 12 bytes are listed for the analysis, with their first byte.
    std::string shortMatches;
    buffer.forEachShortMatch([&](const SymbolBuffer::ShortMatch& match) {
        shortMatches += std::to_string(match.slot) + ":" + std::to_string(match.length) + "/" +
                        std::to_string(match.distance) + "@" + std::to_string(match.source) + " ";
    });
    EXPECT_EQ(shortMatches, "1:3/1@10 4:11/300@20 10:5/7@100 ");

    // A replaced match is written as the bytes it stands for, in place.
    EXPECT_EQ(writtenOf(buffer, data), "L255 M3/1 L0 M11/300 M12/2 M258/32768 M5/7 ");
    buffer.matchKept[4] = 0;
    buffer.matchKept[10] = 0;
    EXPECT_EQ(symbolsOf(buffer), "L255 M3/1@1 L0 M11/300@4r M12/2@6 M258/32768@8 M5/7@10r ");
    EXPECT_EQ(writtenOf(buffer, data),
              "L255 M3/1 L0 L20 L21 L22 L23 L24 L25 L26 L27 L28 L29 L30 M12/2 M258/32768 L100 L101 L102 L103 L104 ");

    // Clearing starts a new batch: nothing left to walk.
    buffer.clear();
    EXPECT_EQ(symbolsOf(buffer), "");
    buffer.forEachShortMatch([](const SymbolBuffer::ShortMatch&) { ADD_FAILURE() << "a short match after clear"; });
}

TEST(SymbolBuffer, WithoutReplacementAnalysisEveryMatchStaysAMatch) {
    SymbolBuffer buffer(false);
    EXPECT_TRUE(buffer.shortMatches.empty());
    buffer.addMatch(3, 1, 10);
    buffer.addLiteral(7);
    buffer.addMatch(4, 2, 11);
    EXPECT_EQ(buffer.shortMatchCount, 0u);
    EXPECT_EQ(symbolsOf(buffer), "M3/1@0 L7 M4/2@3 ");
    EXPECT_EQ(writtenOf(buffer, offsets()), "M3/1 L7 M4/2 ");
}

TEST(SymbolBuffer, FullLeavesRoomForOneMatch) {
    SymbolBuffer buffer(true);
    while (!buffer.full()) buffer.addLiteral(1);
    EXPECT_EQ(buffer.symbolCount, SymbolBuffer::symbolCapacity - 2);
    buffer.addMatch(3, 1, 0);
    EXPECT_EQ(buffer.symbolCount, SymbolBuffer::symbolCapacity);
    std::uint32_t literals = 0;
    std::uint32_t lastMatchSlot = 0;
    buffer.forEachSymbol([&](std::uint32_t) { ++literals; },
                         [&](std::uint32_t, std::uint32_t, std::uint32_t slot) { lastMatchSlot = slot; });
    EXPECT_EQ(literals, SymbolBuffer::symbolCapacity - 2);
    EXPECT_EQ(lastMatchSlot, SymbolBuffer::symbolCapacity - 2);
}
