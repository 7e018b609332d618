// The compressor alone, as a plain RFC 1951 compressor, against zlib as the
// independent oracle: text, zeros, noise and filtered rows of corpus images,
// under a single block and under random block plans, with every setting, must
// inflate with zlib to the bytes that went in.
#include "deflate/DeflateCompressor.h"
#include "deflate/MatchFinder.h"
#include "image/GraphicsExceptions.h"
#include "tests/support/Files.h"
#include "tests/support/LibpngReference.h"
#include "tests/support/ZlibReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

// One set of compressor options to run an input under. compress() copies the four values into a
// CompressOptions and leaves its other fields at their defaults, so the tests looping over the
// table vary nothing else.
struct Settings {
    const char* name;
    std::uint32_t searchLimit;
    bool replacementAnalysis;
    bool statisticsSplit;
    bool refinement;
};

// Across the rows, replacement analysis, statistics split and refinement each take both values. A
// later test picks row 0 by index, so a new row belongs at the end.
const Settings settingsTable[] = {
    {"default", 128, true, false, true},
    {"fastest, no refinement", 1, true, false, false},
    {"maximal, statistics split", 0xFFFFFFFF, true, true, true},
    {"no replacement", 64, false, false, true},
};

// Compresses data under plan; the data gets the spare zero bytes the compressor needs.
std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& data, BlockPlan plan, const Settings& settings) {
    std::vector<std::uint8_t> padded = data;
    // The length passed on below stays data.size(): the spare bytes are no part of the stream, and
    // counting them would make the inflated data too long.
    padded.resize(data.size() + MatchFinder::dataSpare, 0);
    CompressOptions options;
    options.searchLimit = settings.searchLimit;
    options.replacementAnalysis = settings.replacementAnalysis;
    options.statisticsSplit = settings.statisticsSplit;
    options.costRefinement = settings.refinement;
    DeflateCompressor compressor;
    VectorSink sink;
    compressor.compress(padded.data(), static_cast<std::uint32_t>(data.size()), std::move(plan), options, sink);
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this function
    // returns a vector.
    EXPECT_FALSE(compressor.holdsWorkspaces());
    return sink.bytes;
}

// Blocks ending at the given places, every block of one type, uniform estimates.
BlockPlan uniformPlan(const std::vector<std::uint32_t>& ends, const std::vector<std::uint8_t>& types) {
    // ends and types run in parallel, and each estimate table holds one row per block, back to
    // back: two blocks need 2 x literalCodeCount literal entries. Empty ends give empty tables,
    // the no-block case of the refusal test.
    BlockPlan plan;
    plan.blockEnds = ends;
    plan.blockTypes = types;
    plan.blockLiteralLengths.assign(BlockPlan::literalCodeCount * ends.size(), 8);
    plan.blockDistanceLengths.assign(BlockPlan::distanceCodeCount * ends.size(), 6);
    return plan;
}

// A few blocks at random places, with random types and random estimates of 1..15 bits.
BlockPlan randomPlan(std::uint32_t size, std::mt19937& random) {
    std::vector<std::uint32_t> ends;
    std::vector<std::uint8_t> types;
    const std::uint32_t blocks = 1 + random() % 6;
    // Draws lie in 1..size, so no block ends at 0; the modulo also means that size must not be 0.
    for (std::uint32_t i = 1; i < blocks; ++i) ends.push_back(1 + random() % size);
    // No draw exceeds size, so this end sorts last and the plan covers all the data.
    ends.push_back(size);
    std::sort(ends.begin(), ends.end());
    // Equal ends would make an empty block. unique drops neighbours only, hence the sort before
    // it: with size 9, draws 4, 9, 4 and the final 9 become 4, 9, two blocks instead of four.
    ends.erase(std::unique(ends.begin(), ends.end()), ends.end());
    // Drawn once the duplicates are gone, so that each remaining block has one type. The range
    // stops at 5 because type 6 is refused.
    for (std::size_t i = 0; i < ends.size(); ++i) types.push_back(static_cast<std::uint8_t>(random() % 6));
    BlockPlan plan = uniformPlan(ends, types);
    for (auto& length : plan.blockLiteralLengths) length = static_cast<std::uint8_t>(1 + random() % 15);
    for (auto& length : plan.blockDistanceLengths) length = static_cast<std::uint8_t>(1 + random() % 15);
    return plan;
}

struct Input {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Rows as the PNG writer's Sub filter leaves them, each behind its filter byte.
std::vector<std::uint8_t> filteredRows(const std::string& file, std::uint32_t rows) {
    const LibpngImage image = decodeWithLibpng(corpusPath(file));
    const std::uint32_t stride = 3 * image.width;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t row = 0; row < rows && row < image.height; ++row) {
        bytes.push_back(1);
        const std::uint8_t* pixels = image.rgb.data() + static_cast<std::size_t>(row) * stride;
        // Subtracts the same channel of the pixel to the left, 3 bytes back, or 0 for the first
        // pixel. The cast keeps the difference modulo 256: 10 after 20 gives -10, stored as 246.
        for (std::uint32_t i = 0; i < stride; ++i) bytes.push_back(static_cast<std::uint8_t>(pixels[i] - (i >= 3 ? pixels[i - 3] : 0)));
    }
    return bytes;
}

// The order counts: a later test takes the photo rows as element 3. Text and noise draw from one
// generator, so changing the text also changes the noise.
std::vector<Input> inputs() {
    std::vector<Input> result;
    std::string text;
    std::mt19937 random(8);
    const char* words[] = {"the ", "compressor ", "knows ", "nothing ", "of ", "images, ", "only ", "bytes. ", "\n"};
    while (text.size() < 40000) text += words[random() % 9];
    result.push_back({"text", std::vector<std::uint8_t>(text.begin(), text.end())});
    result.push_back({"zeros", std::vector<std::uint8_t>(70000, 0)});
    std::vector<std::uint8_t> noise(50000);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    result.push_back({"noise", noise});
    result.push_back({"photo rows", filteredRows("photos/kodim23.png", 30)});
    result.push_back({"screenshot rows", filteredRows("screens/shot2.png", 12)});
    result.push_back({"one byte", {42}});
    // Too short for a match: after the first byte only two are left, and a DEFLATE match has at
    // least three.
    result.push_back({"three equal bytes", {7, 7, 7}});
    return result;
}

}  // namespace

TEST(DeflateCompressor, SingleBlockInflatesWithZlib) {
    for (const Input& input : inputs()) {
        const auto size = static_cast<std::uint32_t>(input.bytes.size());
        for (const Settings& settings : settingsTable) {
            SCOPED_TRACE(input.name + ", " + settings.name);
            const std::vector<std::uint8_t> stream = compress(input.bytes, uniformPlan({size}, {1}), settings);
            EXPECT_EQ(inflateRawWithZlib(stream, input.bytes.size()), input.bytes);
        }
    }
}

TEST(DeflateCompressor, RandomBlockPlansInflateWithZlib) {
    std::mt19937 random(12);
    for (const Input& input : inputs()) {
        const auto size = static_cast<std::uint32_t>(input.bytes.size());
        for (const Settings& settings : settingsTable) {
            const BlockPlan plan = randomPlan(size, random);
            SCOPED_TRACE(input.name + ", " + settings.name + ", " + std::to_string(plan.blockEnds.size()) + " blocks");
            const std::vector<std::uint8_t> stream = compress(input.bytes, plan, settings);
            EXPECT_EQ(inflateRawWithZlib(stream, input.bytes.size()), input.bytes);
        }
    }
}

TEST(DeflateCompressor, SameInputSameBytesAndCompressorReusable) {
    const std::vector<Input> all = inputs();
    const Input& input = all[3];
    const auto size = static_cast<std::uint32_t>(input.bytes.size());
    const BlockPlan plan = uniformPlan({size / 3, size}, {0, 4});
    // compress() takes the plan by value and moves its own copy, so both runs start from the same
    // plan.
    const std::vector<std::uint8_t> first = compress(input.bytes, plan, settingsTable[0]);
    EXPECT_EQ(compress(input.bytes, plan, settingsTable[0]), first);
    EXPECT_LT(first.size(), input.bytes.size()) << "filtered photo rows compress";
}

TEST(DeflateCompressor, RefusesPlansThatDoNotCoverTheData) {
    const std::vector<std::uint8_t> data(100 + MatchFinder::dataSpare, 1);
    const BlockPlan cases[] = {
        uniformPlan({}, {}),                 // no block
        uniformPlan({50}, {1}),              // ends early
        uniformPlan({60, 40, 100}, {1, 1, 1}),  // ends fall
        uniformPlan({100}, {6}),             // no such type
    };
    for (const BlockPlan& plan : cases) {
        DeflateCompressor compressor;
        VectorSink sink;
        // Caught by hand rather than with EXPECT_THROW, so that the message can be compared. An
        // exception of another type leaves the test and fails it.
        try {
            compressor.compress(data.data(), 100, plan, CompressOptions(), sink);
            ADD_FAILURE() << "plan accepted";
        } catch (const EGraphicsException& e) {
            EXPECT_STREQ(e.what(), "INTERNAL ERROR - Invalid Block Plan");
        }
        // A plan has to be refused before the first byte is written.
        EXPECT_TRUE(sink.bytes.empty());
    }
}

TEST(DeflateCompressor, FixedCodeOnlyWhereItIsShorterAndOnlyWhenAsked) {
    // The first block's BTYPE is in bits 1-2 of the stream's first byte.
    const auto blockType = [](const std::vector<std::uint8_t>& stream) { return (stream.at(0) >> 1) & 3; };
    struct Case { const char* name; std::vector<std::uint8_t> bytes; bool fixedWins; };
    std::mt19937 random(44);
    // The loop below yields 1, 61, 121 or 181. The inner choice is 0 for 15 of 16 draws and for a
    // quarter of the rest, so byte 1 makes up about 61 of every 64 bytes.
    std::vector<std::uint8_t> skewed(30000);
    // Four byte values, one far more often than the others: a code of its own pays.
    for (auto& byte : skewed) byte = static_cast<std::uint8_t>(random() % 16 == 0 ? random() % 4 : 0) * 60 + 1;
    const Case cases[] = {
        {"a few bytes", {1, 2, 3, 4, 5}, true},
        {"one byte", {200}, true},
        {"a short repeated text", std::vector<std::uint8_t>(40, 'a'), true},
        {"long skewed data", skewed, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> padded = c.bytes;
        padded.resize(c.bytes.size() + MatchFinder::dataSpare, 0);
        const auto size = static_cast<std::uint32_t>(c.bytes.size());
        CompressOptions options;
        DeflateCompressor compressor;
        VectorSink dynamicOnly;
        compressor.compress(padded.data(), size, uniformPlan({size}, {1}), options, dynamicOnly);
        // Set after the first run, and the same compressor then runs again on the same data and
        // plan, so the option is the one setting that differs between the two streams.
        options.fixedCodeWhenShorter = true;
        VectorSink either;
        compressor.compress(padded.data(), size, uniformPlan({size}, {1}), options, either);
        EXPECT_EQ(blockType(dynamicOnly.bytes), 2) << "without the option every block is dynamic";
        EXPECT_EQ(blockType(either.bytes), c.fixedWins ? 1 : 2);
        EXPECT_LE(either.bytes.size(), dynamicOnly.bytes.size());
        if (!c.fixedWins) {
            EXPECT_EQ(either.bytes, dynamicOnly.bytes);
        }
        EXPECT_EQ(inflateRawWithZlib(either.bytes, c.bytes.size()), c.bytes);
    }
}
