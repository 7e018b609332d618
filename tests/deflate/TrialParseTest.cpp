// A trial run in parts, each part parsed from its own start and then joined
// to the part before it, must give what one parse of the whole data gives,
// group by group, wherever the matches of one part run into the next.
#include "deflate/MatchFinder.h"
#include "deflate/MatchTree.h"
#include "deflate/TrialParse.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

namespace {

struct Layout {
    const char* name;
    std::vector<std::uint8_t> data;
    std::vector<std::uint64_t> groupEnds;
    std::vector<std::uint32_t> partFirstGroups;  // the first is 0
};

std::vector<std::uint8_t> randomBytes(std::mt19937& random, std::size_t count, std::uint32_t alphabet) {
    std::vector<std::uint8_t> bytes(count);
    for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random() % alphabet);
    return bytes;
}

// Text-like data: runs copied from earlier places with small changes, so
// that matches of every length start everywhere, also just before a part.
std::vector<std::uint8_t> copiedRuns(std::mt19937& random, std::size_t count) {
    std::vector<std::uint8_t> bytes = randomBytes(random, 64, 256);
    while (bytes.size() < count) {
        if (random() % 3 == 0) {
            bytes.push_back(static_cast<std::uint8_t>(random()));
            continue;
        }
        const std::size_t length = 3 + random() % (random() % 8 == 0 ? 300 : 12);
        const std::size_t distance = 1 + random() % std::min<std::size_t>(bytes.size(), 40000);
        const std::size_t from = bytes.size() - distance;
        for (std::size_t i = 0; i < length && bytes.size() < count; ++i) bytes.push_back(bytes[from + i]);
    }
    return bytes;
}

std::vector<std::uint64_t> evenGroups(std::size_t size, std::uint64_t groupSize) {
    std::vector<std::uint64_t> ends;
    for (std::uint64_t end = groupSize; end < size; end += groupSize) ends.push_back(end);
    ends.push_back(size);
    return ends;
}

std::vector<std::uint8_t> padded(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> bytes = data;
    bytes.resize(data.size() + MatchFinder::dataSpare, 0);
    return bytes;
}

void expectSameResults(const std::vector<TrialResult>& actual, const std::vector<TrialResult>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t g = 0; g < expected.size(); ++g) {
        EXPECT_EQ(actual[g].cost, expected[g].cost) << "group " << g;
        EXPECT_EQ(actual[g].symbolCount, expected[g].symbolCount) << "group " << g;
        EXPECT_EQ(actual[g].literals, expected[g].literals) << "group " << g;
        EXPECT_EQ(actual[g].distances, expected[g].distances) << "group " << g;
    }
}

// Runs the layout's parts (in reverse order, as threads might finish them),
// each over a buffer that holds only the bytes the part may read, then joins
// them in order with a buffer that the join fills through prepare; each with
// a finder that makeFinder(data, size) gives. Returns how many joins started
// from a position other than their part's start.
template <class MakeFinder>
std::uint32_t runInParts(const Layout& layout, std::uint32_t searchLimit, bool replacementAnalysis,
                         std::vector<TrialResult>& results, MakeFinder makeFinder) {
    const auto size = static_cast<std::uint32_t>(layout.data.size());
    const std::vector<std::uint8_t> whole = padded(layout.data);
    const auto partCount = static_cast<std::uint32_t>(layout.partFirstGroups.size());
    std::vector<TrialPart> parts(partCount);
    results.assign(layout.groupEnds.size(), TrialResult());
    for (std::uint32_t j = partCount; j-- > 0;) {
        TrialPart& part = parts[j];
        part.firstGroup = layout.partFirstGroups[j];
        part.endGroup = j + 1 < partCount ? layout.partFirstGroups[j + 1]
                                          : static_cast<std::uint32_t>(layout.groupEnds.size());
        const std::uint64_t start = part.firstGroup == 0 ? 0 : layout.groupEnds[part.firstGroup - 1];
        const std::uint64_t from = start > MatchFinder::windowSize ? start - MatchFinder::windowSize : 0;
        const std::uint64_t to =
            std::min<std::uint64_t>(size, layout.groupEnds[part.endGroup - 1] + TrialParse::lookAhead);
        // Bytes the part must not read are spoiled.
        std::vector<std::uint8_t> own(whole.size(), 0xA5);
        std::copy(whole.begin() + static_cast<std::ptrdiff_t>(from),
                  whole.begin() + static_cast<std::ptrdiff_t>(to),
                  own.begin() + static_cast<std::ptrdiff_t>(from));
        std::fill(own.begin() + size, own.end(), 0);
        const auto finder = makeFinder(own.data(), size);
        TrialParse(own.data(), size, searchLimit, replacementAnalysis)
            .runPart(layout.groupEnds, part, *finder, results);
    }
    std::vector<std::uint8_t> joinData(whole.size(), 0xA5);
    std::fill(joinData.begin() + size, joinData.end(), 0);
    const auto prepare = [&](std::uint32_t from, std::uint32_t to) {
        EXPECT_LE(from, to);
        EXPECT_LE(to, size);
        std::copy(whole.begin() + from, whole.begin() + to, joinData.begin() + from);
    };
    const auto joinFinder = makeFinder(joinData.data(), size);
    const TrialParse join(joinData.data(), size, searchLimit, replacementAnalysis);
    std::uint32_t displaced = 0;
    for (std::uint32_t j = 1; j < partCount; ++j) {
        if (parts[j - 1].end != layout.groupEnds[parts[j].firstGroup - 1]) ++displaced;
        join.joinPart(layout.groupEnds, parts[j - 1].end, parts[j], *joinFinder, prepare, results);
    }
    return displaced;
}

std::vector<Layout> partLayouts() {
    std::mt19937 random(2024);
    std::vector<Layout> layouts;
    {
        // Long copies everywhere: matches run across most part starts.
        std::vector<std::uint8_t> data = copiedRuns(random, 300000);
        layouts.push_back({"copied runs, four parts", data, evenGroups(data.size(), 3001), {0, 25, 50, 75}});
        layouts.push_back(
            {"copied runs, tiny groups", data, evenGroups(data.size(), 97), {0, 700, 701, 2000}});
    }
    {
        // A run of zeros through a part's start and well past its first
        // group: the two parses step through it 258 bytes at a time, out of
        // phase, and cannot meet inside the first group.
        std::vector<std::uint8_t> data = randomBytes(random, 40001, 256);
        data.resize(140000, 0);
        const std::vector<std::uint8_t> tail = copiedRuns(random, 60000);
        data.insert(data.end(), tail.begin(), tail.end());
        layouts.push_back(
            {"zero run across a part start", data, evenGroups(data.size(), 1000), {0, 50, 120}});
    }
    {
        // The same in a first group longer than the steps a part keeps: the
        // parses meet only where the run ends, past the kept steps, and the
        // join parses the whole part again; elsewhere they meet early.
        std::vector<std::uint8_t> data = randomBytes(random, 60001, 256);
        data.resize(92000, 0);
        const std::vector<std::uint8_t> tail = copiedRuns(random, 108000);
        data.insert(data.end(), tail.begin(), tail.end());
        layouts.push_back({"zero run past the kept steps", data, evenGroups(data.size(), 20000), {0, 4, 7}});
    }
    {
        // Few symbols: short matches at every distance.
        std::vector<std::uint8_t> data = randomBytes(random, 120000, 4);
        layouts.push_back({"four symbols", data, evenGroups(data.size(), 2305), {0, 13, 26, 39}});
    }
    {
        // Data smaller than the window: parts warm up from position 0.
        std::vector<std::uint8_t> data = copiedRuns(random, 20000);
        layouts.push_back({"smaller than the window", data, evenGroups(data.size(), 600), {0, 10, 20}});
    }
    return layouts;
}

}  // namespace

TEST(TrialParse, PartsJoinedGiveTheWholeParse) {
    std::uint32_t displacedJoins = 0;
    for (const Layout& layout : partLayouts()) {
        for (const std::uint32_t searchLimit : {1u, 128u}) {
            for (const bool replacementAnalysis : {true, false}) {
                SCOPED_TRACE(testing::Message() << layout.name << ", search limit " << searchLimit
                                                << (replacementAnalysis ? "" : ", no replacement"));
                const std::vector<std::uint8_t> bytes = padded(layout.data);
                const auto size = static_cast<std::uint32_t>(layout.data.size());
                MatchFinder finder(bytes.data(), size, searchLimit);
                std::vector<TrialResult> expected;
                TrialParse(bytes.data(), size, searchLimit, replacementAnalysis)
                    .run(layout.groupEnds, finder, expected);
                std::vector<TrialResult> actual;
                displacedJoins += runInParts(layout, searchLimit, replacementAnalysis, actual,
                                             [searchLimit](const std::uint8_t* data, std::uint32_t size) {
                                                 return std::make_unique<MatchFinder>(data, size, searchLimit);
                                             });
                expectSameResults(actual, expected);
                if (HasFailure()) return;
            }
        }
    }
    // Most joins must have had to re-parse, or the test shows little.
    EXPECT_GT(displacedJoins, 20u);
}

TEST(TrialParse, MaximalSearchPartsGiveTheUnlimitedWalksParse) {
    // The whole trial by the chain walk with no limit, against parts and
    // joins by the maximal search with trees on every chain.
    constexpr std::uint32_t unlimited = 0xFFFFFFFF;
    for (const Layout& layout : partLayouts()) {
        SCOPED_TRACE(layout.name);
        const std::vector<std::uint8_t> bytes = padded(layout.data);
        const auto size = static_cast<std::uint32_t>(layout.data.size());
        MatchFinder finder(bytes.data(), size, unlimited);
        std::vector<TrialResult> expected;
        TrialParse(bytes.data(), size, unlimited, true).run(layout.groupEnds, finder, expected);
        std::vector<TrialResult> actual;
        runInParts(layout, unlimited, true, actual, [](const std::uint8_t* data, std::uint32_t size) {
            return std::make_unique<MatchTree>(data, size, 0, 0);
        });
        expectSameResults(actual, expected);
    }
}
