// The match search run in segments on worker threads against one finder that
// enters every position in order, the reference: every search result and
// every offer to the optimal parse must be the same at every position; and
// the whole compressor must give the same bytes with any thread count.
#include "deflate/DeflateCompressor.h"
#include "deflate/MatchFinder.h"
#include "deflate/ParallelSearch.h"
#include "deflate/ParsePath.h"
#include "deflate/Refinement.h"
#include "tests/deflate/PricedPaths.h"
#include "tests/support/SearchData.h"
#include "tests/support/ZlibReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

using DataCase = SearchData;

DataCase padded(std::string name, std::vector<std::uint8_t> bytes) {
    return paddedSearchData(std::move(name), std::move(bytes), MatchFinder::dataSpare);
}

// Long enough that later segments warm over whole windows of earlier ones.
std::vector<DataCase> searchCases() {
    constexpr std::size_t size = 90000;
    std::vector<DataCase> cases;
    std::mt19937 random(21);
    std::vector<std::uint8_t> runs;
    while (runs.size() < size) runs.insert(runs.end(), 1 + random() % 700, static_cast<std::uint8_t>(random() % 3));
    runs.resize(size);
    cases.push_back(padded("runs", runs));
    std::vector<std::uint8_t> noise(size);
    for (auto& byte : noise) byte = static_cast<std::uint8_t>(random());
    cases.push_back(padded("noise", noise));
    // A period that is not a multiple of 3, with rare changes, and colliding hashes.
    std::vector<std::uint8_t> periodic(size);
    for (std::size_t i = 0; i < size; ++i) {
        periodic[i] = static_cast<std::uint8_t>((i % 7) * 32 + (i / 5000) % 2 + (random() % 50 == 0 ? 1 : 0));
    }
    cases.push_back(padded("periodic", periodic));
    cases.push_back(padded("photo rows", subFilteredRows("photos/kodim23.png", size)));
    cases.push_back(padded("screenshot rows", subFilteredRows("screens/shot1.png", size)));
    return cases;
}

// Every position searched by one finder (entering each in order) and by the
// segmented search; the offers land in two parse tables priced alike.
void compareEverywhere(const DataCase& data, std::uint32_t searchLimit, std::uint32_t threadCount,
                       std::uint32_t segmentLength) {
    MatchFinder serial(data.bytes.data(), data.size, searchLimit);
    MatchFinder own(data.bytes.data(), data.size, searchLimit);
    ParallelSearch parallel(data.bytes.data(), data.size, searchLimit, threadCount, own, StopRequest::none(),
                            segmentLength);
    ParsePath expectedPath(data.size);
    ParsePath foundPath(data.size);
    priceAlike(expectedPath, foundPath);
    serial.enterPosition(0);
    unsigned mismatches = 0;
    for (std::uint32_t p = 1; p < data.size; ++p) {
        expectedPath.advanceTo(p);
        foundPath.advanceTo(p);
        std::uint32_t expectedDistance = 0;
        std::uint32_t plainDistance = 0;
        std::uint32_t foundDistance = 0;
        const std::uint32_t expected = serial.findMatchAndRelax(p, expectedDistance, expectedPath);
        // Both readings, the plain one first: a position may be read again.
        const std::uint32_t plain = parallel.findMatch(p, plainDistance);
        const std::uint32_t found = parallel.findMatchAndRelax(p, foundDistance, foundPath);
        const std::uint32_t literal = data.bytes[p] % 9;
        expectedPath.offerLiteral(p, literal);
        foundPath.offerLiteral(p, literal);
        // Entry p is final now: the same cost, reached by the same step.
        const std::uint32_t step = expectedPath.pathStep[p];
        const bool same = expected == found && expected == plain &&
                          (expected == 0 || (expectedDistance == foundDistance && expectedDistance == plainDistance)) &&
                          expectedPath.cost(p) == foundPath.cost(p) && step == foundPath.pathStep[p] &&
                          (step == 1 || expectedPath.pathDistance[p] == foundPath.pathDistance[p]);
        if (!same && ++mismatches <= 5) {
            ADD_FAILURE() << "at position " << p << ": found (" << found << ", " << foundDistance << "), expected ("
                          << expected << ", " << expectedDistance << "), costs " << foundPath.cost(p) << " and "
                          << expectedPath.cost(p);
        }
        serial.enterPosition(p);
    }
    EXPECT_EQ(mismatches, 0u);
}

}  // namespace

TEST(ParallelSearchThreads, SegmentsEqualTheSerialSearchAtEveryPosition) {
    struct Run {
        std::uint32_t searchLimit, threadCount, segmentLength;
    };
    // Segments shorter and longer than the window; one thread alone in its
    // ring; more threads than there are cores here.
    const Run runs[] = {{128, 2, 5000}, {128, 4, 40000}, {1, 3, 12345}, {0xFFFFFFFF, 2, 30000}};
    for (const DataCase& data : searchCases()) {
        for (const Run& run : runs) {
            SCOPED_TRACE(testing::Message() << data.name << ", limit " << run.searchLimit << ", " << run.threadCount
                                            << " threads, segments of " << run.segmentLength);
            compareEverywhere(data, run.searchLimit, run.threadCount, run.segmentLength);
        }
    }
}

namespace {

// Compresses with the refinement and the final pass, as the PNG writer does:
// the final pass takes the forward parse that ran alongside the refinement.
// With searchAgain, the refinement runs alone first and the compression
// without it is given the refined plan: its final pass searches for itself.
std::vector<std::uint8_t> compress(const DataCase& data, BlockPlan plan, std::uint32_t searchLimit,
                                   std::uint32_t threadCount, bool searchAgain = false) {
    CompressOptions options;
    options.searchLimit = searchLimit;
    options.threadCount = threadCount;
    if (searchAgain) {
        MatchFinder finder(data.bytes.data(), data.size, searchLimit);
        BatchCoders coders;
        refineBlockCodeLengths(data.bytes.data(), data.size, plan, options, finder, coders, nullptr,
                               StopRequest::none());
        options.costRefinement = false;
    }
    DeflateCompressor compressor;
    VectorSink sink;
    compressor.compress(data.bytes.data(), data.size, plan, options, sink);
    return sink.bytes;
}

// One block, or a few at random places with random types and estimates.
BlockPlan makePlan(std::uint32_t size, std::mt19937* random) {
    BlockPlan plan;
    if (random == nullptr) {
        plan.blockEnds = {size};
    } else {
        const std::uint32_t blocks = 1 + (*random)() % 8;
        for (std::uint32_t i = 1; i < blocks; ++i) plan.blockEnds.push_back(1 + (*random)() % size);
        plan.blockEnds.push_back(size);
        std::sort(plan.blockEnds.begin(), plan.blockEnds.end());
        plan.blockEnds.erase(std::unique(plan.blockEnds.begin(), plan.blockEnds.end()), plan.blockEnds.end());
    }
    const std::size_t blocks = plan.blockEnds.size();
    for (std::size_t i = 0; i < blocks; ++i) {
        plan.blockTypes.push_back(static_cast<std::uint8_t>(random == nullptr ? 1 : (*random)() % 6));
    }
    plan.blockLiteralLengths.assign(BlockPlan::literalCodeCount * blocks, 8);
    plan.blockDistanceLengths.assign(BlockPlan::distanceCodeCount * blocks, 6);
    if (random != nullptr) {
        for (auto& length : plan.blockLiteralLengths) length = static_cast<std::uint8_t>(1 + (*random)() % 15);
        for (auto& length : plan.blockDistanceLengths) length = static_cast<std::uint8_t>(1 + (*random)() % 15);
    }
    return plan;
}

}  // namespace

TEST(CompressorThreads, EveryThreadCountGivesTheSameBytes) {
    // Several of the compressor's segments each, and an icon's worth, shorter
    // than a segment, which the pass searches alone on any thread count.
    std::vector<DataCase> cases;
    cases.push_back(padded("photo rows", subFilteredRows("photos/kodim23.png", 200000)));
    cases.push_back(padded("icon rows", subFilteredRows("photos/kodim23.png", 6000)));
    cases.push_back(padded("screenshot rows", subFilteredRows("screens/shot1.png", 300000)));
    std::mt19937 random(17);
    std::vector<std::uint8_t> runs;
    while (runs.size() < 150000) runs.insert(runs.end(), 1 + random() % 2000, static_cast<std::uint8_t>(random() % 4));
    cases.push_back(padded("runs", runs));
    for (const DataCase& data : cases) {
        for (const bool randomBlocks : {false, true}) {
            const BlockPlan plan = makePlan(data.size, randomBlocks ? &random : nullptr);
            const std::uint32_t searchLimit = randomBlocks ? 64 : 128;
            SCOPED_TRACE(data.name + (randomBlocks ? ", random blocks" : ", one block"));
            const std::vector<std::uint8_t> single = compress(data, plan, searchLimit, 1);
            EXPECT_EQ(inflateRawWithZlib(single, data.size), std::vector<std::uint8_t>(data.bytes.begin(),
                                                                                 data.bytes.begin() + data.size));
            for (const std::uint32_t threads : {2u, 3u, 4u}) {
                EXPECT_EQ(compress(data, plan, searchLimit, threads), single) << threads << " threads";
            }
            // A count of 0 means the caller's thread alone.
            EXPECT_EQ(compress(data, plan, searchLimit, 0), single) << "0 threads";
            // The final pass's own searches agree with those it took over.
            EXPECT_EQ(compress(data, plan, searchLimit, 1, true), single) << "searched again";
            EXPECT_EQ(compress(data, plan, searchLimit, 2, true), single) << "searched again, 2 threads";
        }
    }
}
