// The match finder against plain references that share none of its tricks
// (no chains, no chain switching, no quick refusal): every earlier position
// in the window is compared byte by byte.
#include "deflate/MatchFinder.h"
#include "deflate/ParsePath.h"
#include "tests/support/Files.h"
#include "tests/support/LibpngReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

struct Found {
    std::uint32_t length = 0;
    std::uint32_t distance = 0;
    bool operator==(const Found& other) const { return length == other.length && distance == other.distance; }
};

std::ostream& operator<<(std::ostream& out, const Found& found) {
    return out << "(length " << found.length << ", distance " << found.distance << ")";
}

std::vector<std::uint8_t> padded(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> bytes = data;
    bytes.resize(data.size() + MatchFinder::dataSpare, 0);
    return bytes;
}

// The given bytes followed by the spare zeros, and a finder over them, ready to search.
struct Searcher {
    Searcher(const std::vector<std::uint8_t>& data, std::uint32_t searchLimit)
        : bytes(padded(data)), finder(bytes.data(), static_cast<std::uint32_t>(data.size()), searchLimit) {}
    std::vector<std::uint8_t> bytes;
    MatchFinder finder;
};

std::uint32_t plainLength(const std::vector<std::uint8_t>& padded, std::uint32_t here, std::uint32_t there) {
    std::uint32_t length = 0;
    while (length < 258 && padded[here + length] == padded[there + length]) ++length;
    return length;
}

// Newest candidate first; a strictly longer one wins unless it is much farther
// for one or two more bytes.
Found exhaustiveReference(const std::vector<std::uint8_t>& padded, std::uint32_t dataSize, std::uint32_t here) {
    Found best;
    if (here == 0) return best;
    const std::uint32_t farthest = std::min<std::uint32_t>(here, MatchFinder::windowSize);
    for (std::uint32_t distance = 1; distance <= farthest; ++distance) {
        const std::uint32_t length = plainLength(padded, here, here - distance);
        if (length <= best.length) continue;
        const std::uint32_t gain = length - best.length;
        if (best.length >= 3 && gain <= 2 && distance > 256 &&
            ((gain == 1 && best.distance <= 256) || (gain == 2 && best.distance <= 4)) &&
            distance > (std::max(best.distance, 4u) << (6 * gain))) {
            continue;
        }
        best = {length, distance};
        if (length == 258) break;
    }
    best.length = std::min(best.length, dataSize - here);
    if (best.length < 3) return Found{};
    return best;
}

std::uint32_t plainHash(const std::vector<std::uint8_t>& padded, std::uint32_t p) {
    return (padded[p] & 31u) | ((padded[p + 1] & 31u) << 5) | ((padded[p + 2] & 31u) << 10);
}

// One candidate: the newest earlier position in the window with the same hash.
Found singleCandidateReference(const std::vector<std::uint8_t>& padded, std::uint32_t dataSize, std::uint32_t here) {
    if (here == 0) return Found{};
    const std::uint32_t farthest = std::min<std::uint32_t>(here, MatchFinder::windowSize);
    for (std::uint32_t distance = 1; distance <= farthest; ++distance) {
        if (plainHash(padded, here - distance) != plainHash(padded, here)) continue;
        std::uint32_t length = std::min(plainLength(padded, here, here - distance), dataSize - here);
        return length < 3 ? Found{} : Found{length, distance};
    }
    return Found{};
}

void compareEverywhere(const std::vector<std::uint8_t>& data, std::uint32_t searchLimit,
                       Found (*reference)(const std::vector<std::uint8_t>&, std::uint32_t, std::uint32_t)) {
    Searcher searcher(data, searchLimit);
    MatchFinder& finder = searcher.finder;
    const auto size = static_cast<std::uint32_t>(data.size());
    unsigned mismatches = 0;
    for (std::uint32_t p = 0; p < size; ++p) {
        Found found;
        found.length = finder.findMatch(p, found.distance);
        if (found.length == 0) found.distance = 0;
        const Found expected = reference(searcher.bytes, size, p);
        if (!(found == expected) && ++mismatches <= 5) {
            ADD_FAILURE() << "at position " << p << ": found " << found << ", expected " << expected;
        }
        finder.enterPosition(p);
    }
    EXPECT_EQ(mismatches, 0u);
}

std::vector<std::uint8_t> photoBytes(const std::string& file, std::size_t count) {
    const LibpngImage image = decodeWithLibpng(corpusPath(file));
    // Horizontal differences, as a Sub filter leaves them: realistic match statistics.
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<std::uint8_t>(image.rgb[i + 3] - image.rgb[i]);
    return bytes;
}

struct DataCase {
    const char* name;
    std::vector<std::uint8_t> data;
};

std::vector<DataCase> adversarialData() {
    std::vector<DataCase> cases;
    cases.push_back({"all zeros", std::vector<std::uint8_t>(3000, 0)});
    std::vector<std::uint8_t> period3;
    for (int i = 0; i < 3000; ++i) period3.push_back(static_cast<std::uint8_t>(i % 3 == 0 ? 200 : i % 3));
    cases.push_back({"period 3", period3});
    std::mt19937 random(5);
    std::vector<std::uint8_t> runs;
    while (runs.size() < 6000) runs.insert(runs.end(), 1 + random() % 400, static_cast<std::uint8_t>(random() % 3));
    cases.push_back({"long runs", runs});
    // Bytes that agree in their low five bits collide in the hash.
    std::vector<std::uint8_t> collisions;
    for (int i = 0; i < 6000; ++i) collisions.push_back(static_cast<std::uint8_t>((random() % 8) * 32 + (i / 7) % 2));
    cases.push_back({"hash collisions", collisions});
    return cases;
}

}  // namespace

TEST(FindMatch, UnlimitedSearchAgreesWithExhaustiveReference) {
    std::vector<DataCase> cases = adversarialData();
    cases.push_back({"photo", photoBytes("photos/kodim23.png", 12000)});
    cases.push_back({"screenshot", photoBytes("screens/shot1.png", 12000)});
    for (const DataCase& c : cases) {
        SCOPED_TRACE(c.name);
        compareEverywhere(c.data, 0xFFFFFFFF, exhaustiveReference);
    }
}

TEST(FindMatch, SingleCandidateSearchTakesTheNewestOfTheChain) {
    std::vector<DataCase> cases = adversarialData();
    cases.push_back({"photo", photoBytes("photos/kodim05.png", 40000)});
    for (const DataCase& c : cases) {
        SCOPED_TRACE(c.name);
        compareEverywhere(c.data, 1, singleCandidateReference);
    }
}

TEST(FindMatch, WindowEdge) {
    // A six-byte pattern far back and nothing like it in between.
    for (const std::uint32_t distance : {32765u, 32766u, 32767u}) {
        SCOPED_TRACE(distance);
        std::vector<std::uint8_t> data(distance + 6, 0);
        std::mt19937 random(9);
        for (auto& byte : data) byte = static_cast<std::uint8_t>(10 + random() % 240);
        const std::uint8_t pattern[6] = {0, 1, 0, 2, 0, 3};
        std::copy(pattern, pattern + 6, data.begin());
        std::copy(pattern, pattern + 6, data.begin() + distance);
        Searcher searcher(data, 0xFFFFFFFF);
        MatchFinder& finder = searcher.finder;
        for (std::uint32_t p = 0; p < distance; ++p) finder.enterPosition(p);
        std::uint32_t found = 0;
        const std::uint32_t length = finder.findMatch(distance, found);
        if (distance <= 32766) {
            EXPECT_EQ(length, 6u);
            EXPECT_EQ(found, distance);
        } else {
            EXPECT_EQ(length, 0u);
        }
    }
}

TEST(FindMatch, DistanceRuleRefusesFarSlightlyLongerMatches) {
    // The best match has length 10 at a near distance; a candidate one or two
    // bytes longer lies farther back.
    struct Case { std::uint32_t nearDistance, farDistance, extra; bool accepted; };
    const Case cases[] = {
        {200, 20000, 1, false}, {200, 12800, 1, true}, {200, 12801, 1, false},
        {3, 16384, 2, true},    {3, 16385, 2, false},
        {300, 30000, 1, true},  // a best match beyond 256: no rule
        {5, 30000, 2, true},    // two more bytes are refused only against a best match within 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nearDistance << " vs " << c.farDistance << " +" << c.extra);
        std::mt19937 random(c.farDistance);
        const std::uint32_t here = c.farDistance + 50;
        const std::uint32_t length = 10 + c.extra;
        std::vector<std::uint8_t> data(here + 40);
        for (auto& byte : data) byte = static_cast<std::uint8_t>(random() % 128);
        // The near match: the ten bytes at here repeat those near bytes back
        // (periodically when the distance is shorter than ten).
        for (std::uint32_t i = 0; i < 10; ++i) data[here + i] = data[here - c.nearDistance + i];
        // Then bytes no earlier candidate has, so the near match stops at ten.
        for (std::uint32_t i = 10; i <= length; ++i) data[here + i] = static_cast<std::uint8_t>(0x80 + i);
        // The far match: all `length` bytes, and a different byte after them.
        for (std::uint32_t i = 0; i < length; ++i) data[here - c.farDistance + i] = data[here + i];
        data[here - c.farDistance + length] = 0x7F;
        Searcher searcher(data, 0xFFFFFFFF);
        MatchFinder& finder = searcher.finder;
        for (std::uint32_t p = 0; p < here; ++p) finder.enterPosition(p);
        std::uint32_t distance = 0;
        const std::uint32_t found = finder.findMatch(here, distance);
        if (c.accepted) {
            EXPECT_EQ(found, length);
            EXPECT_EQ(distance, c.farDistance);
        } else {
            EXPECT_EQ(found, 10u);
            EXPECT_EQ(distance, c.nearDistance);
        }
    }
}

TEST(FindMatch, MatchesAreClippedToTheData) {
    const std::vector<std::uint8_t> data = {1, 2, 3, 4, 5, 1, 2, 3, 4};
    Searcher searcher(data, 0xFFFFFFFF);
    MatchFinder& finder = searcher.finder;
    for (std::uint32_t p = 0; p < 5; ++p) finder.enterPosition(p);
    std::uint32_t distance = 0;
    EXPECT_EQ(finder.findMatch(5, distance), 4u);  // "1 2 3 4" then the data ends
    EXPECT_EQ(distance, 5u);
    for (std::uint32_t p = 5; p < 7; ++p) finder.enterPosition(p);
    // At 7 only two bytes are left: too short for a match.
    EXPECT_EQ(finder.findMatch(7, distance), 0u);
}

TEST(FindMatchAndRelax, OffersEveryAcceptedLengthOnlyWhenCheaper) {
    // Data "abcdefgh" then "abcdef": one candidate of length 6 at distance 8.
    const std::vector<std::uint8_t> data = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'a', 'b', 'c', 'd', 'e', 'f'};
    Searcher searcher(data, 0xFFFFFFFF);
    MatchFinder& finder = searcher.finder;
    ParsePath path(static_cast<std::uint32_t>(data.size()));
    EXPECT_EQ(path.pathStep.size(), data.size() + ParsePath::pathSpare);
    for (std::uint32_t length = 3; length <= 258; ++length) path.lengthCosts[length] = static_cast<std::uint8_t>(length);
    path.distanceCosts.fill(20);  // distance 8 has code 5: one extra bit
    for (std::uint32_t p = 0; p < 8; ++p) finder.enterPosition(p);
    // Steps are not cleared: mark the entries that must stay untouched.
    for (std::uint32_t i = 0; i < path.pathStep.size(); ++i) path.pathStep[i] = 99;
    path.setCost(7, 100);
    path.setCost(10, 50);   // already cheaper than 100 + 3 + 21
    path.setCost(11, 125);  // equal to the offer: the first offer stands
    for (std::uint32_t i = 12; i <= 13; ++i) path.setCost(i, 0xFFFFFFFF);
    std::uint32_t distance = 0;
    EXPECT_EQ(finder.findMatchAndRelax(8, distance, path), 6u);
    EXPECT_EQ(distance, 8u);
    EXPECT_EQ(path.cost(10), 50u);
    EXPECT_EQ(path.pathStep[10], 99);
    EXPECT_EQ(path.cost(11), 125u);
    EXPECT_EQ(path.pathStep[11], 99);
    for (std::uint32_t length = 5; length <= 6; ++length) {
        EXPECT_EQ(path.cost(7 + length), 100u + length + 21u) << length;
        EXPECT_EQ(path.pathStep[7 + length], length);
        EXPECT_EQ(path.pathDistance[7 + length], 8);
    }
}

namespace {

// Every chain as a walk sees it: its live count and its live nodes, newest first.
std::vector<std::uint32_t> liveChains(const MatchFinder& finder) {
    std::vector<std::uint32_t> chains;
    for (std::uint32_t hash = 0; hash < MatchFinder::hashChainCount; ++hash) {
        const std::uint32_t count = finder.liveCount(hash);
        if (count == 0) continue;
        chains.push_back(hash);
        chains.push_back(count);
        std::uint32_t node = finder.newestNode(hash);
        for (std::uint32_t i = 0; i < count; ++i, node = finder.olderNode(node)) chains.push_back(node);
    }
    return chains;
}

}  // namespace

TEST(EnterRange, LeavesTheChainsOfEnteringOneByOne) {
    // Ranges of greedy-parse lengths, from the start of the data (where the
    // first hashes are recorded), after a warm-up, and across the end of the
    // first window, where positions begin to retire.
    std::vector<DataCase> cases = adversarialData();
    cases.push_back({"photo", photoBytes("photos/kodim05.png", 40000)});
    std::mt19937 random(31);
    for (const DataCase& c : cases) {
        for (const std::uint32_t start : {0u, 1000u, 33000u}) {
            const auto size = static_cast<std::uint32_t>(c.data.size());
            if (start >= size) continue;
            SCOPED_TRACE(testing::Message() << c.name << ", from " << start);
            Searcher single(c.data, 128);
            Searcher ranges(c.data, 128);
            single.finder.warmUp(start);
            ranges.finder.warmUp(start);
            std::uint32_t hash = ranges.finder.hashAt(start);
            for (std::uint32_t p = start; p < size;) {
                const std::uint32_t end = std::min(size, p + 1 + static_cast<std::uint32_t>(random() % 3 == 0 ? random() % 300 : 0));
                for (std::uint32_t q = p; q < end; ++q) single.finder.enterPosition(q);
                hash = ranges.finder.enterRange(p, end, hash);
                ASSERT_EQ(ranges.finder.enteredEnd(), end);
                ASSERT_EQ(hash, ranges.finder.hashAt(end));
                Found expected, found;
                expected.length = single.finder.findMatch(end, expected.distance);
                found.length = ranges.finder.findMatch(end, found.distance);
                ASSERT_EQ(found, expected) << "at " << end;
                p = end;
            }
            EXPECT_EQ(liveChains(ranges.finder), liveChains(single.finder));
        }
    }
}
