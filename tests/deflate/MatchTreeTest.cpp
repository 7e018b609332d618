// The maximal search against its reference, the chain walk with no limit
// (MatchFinder): at every position the same length and distance, and the
// same offers, (distance, fromLength, toLength) in the same order; and the
// same when the passes search only some positions, start from a warmed
// window, or reuse a finder on other data.
#include "deflate/MatchFinder.h"
#include "deflate/MatchTree.h"
#include "deflate/ParsePath.h"
#include "tests/deflate/PricedPaths.h"
#include "tests/support/SearchData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>

namespace {

constexpr std::uint32_t window = MatchFinder::windowSize;
constexpr std::uint32_t unlimited = 0xFFFFFFFF;

using DataCase = SearchData;

DataCase padded(std::string name, std::vector<std::uint8_t> bytes) {
    return paddedSearchData(std::move(name), std::move(bytes), MatchFinder::dataSpare);
}

std::vector<DataCase> searchCases() {
    std::vector<DataCase> cases;
    std::mt19937 random(29);
    const auto symbol = [&random](std::uint32_t count) { return static_cast<std::uint8_t>(random() % count); };

    std::vector<std::uint8_t> noise(70000);
    for (auto& byte : noise) byte = symbol(256);
    cases.push_back(padded("random bytes, over 65536", noise));

    std::vector<std::uint8_t> few(20000);
    for (auto& byte : few) byte = symbol(3);
    cases.push_back(padded("three symbols", few));

    // Every position in one chain: the hash sees only the low five bits.
    std::vector<std::uint8_t> topBits(9000);
    for (auto& byte : topBits) byte = static_cast<std::uint8_t>((symbol(8) << 5) | 0x0B);
    cases.push_back(padded("top three bits", topBits));

    std::vector<std::uint8_t> runs;
    while (runs.size() < 20000) runs.insert(runs.end(), 1 + random() % 600, static_cast<std::uint8_t>(random() % 3 * 32));
    cases.push_back(padded("long runs", runs));

    // Stretches with periods below, at and above the longest match, now and
    // then one byte changed.
    std::vector<std::uint8_t> periodic;
    for (const std::uint32_t period : {1u, 2u, 3u, 5u, 7u, 64u, 257u, 258u, 259u, 300u, 4u, 3u}) {
        std::vector<std::uint8_t> unit(period);
        for (auto& byte : unit) byte = static_cast<std::uint8_t>(symbol(4) * 32 + 1);
        for (std::uint32_t i = 0; i < 2500; ++i) {
            periodic.push_back(random() % 400 == 0 ? symbol(256) : unit[i % period]);
        }
    }
    cases.push_back(padded("periods", periodic));

    // Copies from near and far, of lengths around the rule against far,
    // slightly longer matches, each one or two bytes longer than a nearer one.
    std::vector<std::uint8_t> copies(70000);
    for (auto& byte : copies) byte = static_cast<std::uint8_t>(symbol(6) * 32 + symbol(2));
    const std::uint32_t distances[] = {1,   2,    3,    4,     5,     8,     200,   256,   257,  300,
                                       4096, 12800, 12801, 16384, 16385, 20000, 32765, 32766, 32767};
    for (std::uint32_t at = 40000; at + 400 < copies.size(); at += 150) {
        const std::uint32_t distance = distances[random() % (sizeof distances / sizeof distances[0])];
        const std::uint32_t length = 3 + random() % 20;
        for (std::uint32_t i = 0; i < length; ++i) copies[at + i] = copies[at - distance + i];
        // A farther source that agrees one or two bytes longer.
        const std::uint32_t far = distance + 1 + random() % 20000;
        if (far < at) {
            for (std::uint32_t i = 0; i < length + 1 + random() % 2; ++i) copies[at - far + i] = copies[at + i];
        }
    }
    cases.push_back(padded("near and far copies", copies));

    // Repeats exactly a window apart, and one byte beyond it.
    std::vector<std::uint8_t> apart(3 * window);
    for (auto& byte : apart) byte = static_cast<std::uint8_t>(symbol(16) * 16 + 3);
    for (std::uint32_t i = window; i < apart.size(); ++i) {
        if ((i / 1000) % 3 == 0) apart[i] = apart[i - window];
        if ((i / 1000) % 3 == 1) apart[i] = apart[i - window - 1];
    }
    cases.push_back(padded("repeats a window apart", apart));

    // The data ends inside long matches, so every late one is clipped.
    std::vector<std::uint8_t> tail(3000);
    for (auto& byte : tail) byte = symbol(4);
    tail.insert(tail.end(), tail.begin(), tail.begin() + 700);
    tail.insert(tail.end(), 300, 0);
    cases.push_back(padded("tail inside a match", tail));

    cases.push_back(padded("photo rows", subFilteredRows("photos/kodim23.png", 70000)));
    cases.push_back(padded("screenshot rows", subFilteredRows("screens/shot1.png", 70000)));
    return cases;
}

// What a search answers at one position.
struct Answer {
    std::uint32_t length = 0;
    std::uint32_t distance = 0;
    std::vector<AcceptedMatch> offers;
};

bool operator==(const Answer& a, const Answer& b) {
    return a.length == b.length && (a.length == 0 || a.distance == b.distance) &&
           std::equal(a.offers.begin(), a.offers.end(), b.offers.begin(), b.offers.end(),
                      [](const AcceptedMatch& x, const AcceptedMatch& y) {
                          return x.distance() == y.distance() && x.fromLength() == y.fromLength() &&
                                 x.toLength() == y.toLength();
                      });
}

std::ostream& operator<<(std::ostream& out, const Answer& answer) {
    out << "(length " << answer.length << ", distance " << answer.distance << ", offers";
    for (const AcceptedMatch& offer : answer.offers) {
        out << " " << offer.distance() << ":" << offer.fromLength() << "-" << offer.toLength();
    }
    return out << ")";
}

// The chain walk with no limit at every position, entering each in turn.
std::vector<Answer> referenceAnswers(const DataCase& data) {
    MatchFinder walk(data.bytes.data(), data.size, unlimited);
    std::vector<Answer> answers(data.size);
    for (std::uint32_t p = 0; p < data.size; ++p) {
        Answer& answer = answers[p];
        answer.length = walk.findMatchAndRecord(p, answer.distance, answer.offers);
        walk.enterPosition(p);
    }
    return answers;
}

// Counts the positions where the tree's answer differs, reporting the first few.
class Mismatches {
public:
    void check(std::uint32_t p, const Answer& found, const Answer& expected) {
        if (found == expected) return;
        if (++count <= 5) ADD_FAILURE() << "at position " << p << ": found " << found << ", expected " << expected;
    }
    ~Mismatches() { EXPECT_EQ(count, 0u); }

private:
    unsigned count = 0;
};

Answer recordAt(MatchTree& tree, std::uint32_t p) {
    Answer answer;
    answer.length = tree.findMatchAndRecord(p, answer.distance, answer.offers);
    return answer;
}

// Every position searched, some twice (a second search gives the first one's answer).
void searchEverywhere(MatchTree& tree, const DataCase& data, const std::vector<Answer>& expected) {
    tree.attach(data.bytes.data(), data.size);
    Mismatches mismatches;
    for (std::uint32_t p = 0; p < data.size; ++p) {
        mismatches.check(p, recordAt(tree, p), expected[p]);
        if (p % 7 == 0) {
            Answer again;
            again.length = tree.findMatch(p, again.distance);
            again.offers = expected[p].offers;
            mismatches.check(p, again, expected[p]);
            mismatches.check(p, recordAt(tree, p), expected[p]);
        }
        tree.enterPosition(p);
    }
}

// A greedy parse: searched only where a step starts, every position entered.
void searchGreedily(MatchTree& tree, const DataCase& data, const std::vector<Answer>& expected) {
    tree.attach(data.bytes.data(), data.size);
    Mismatches mismatches;
    for (std::uint32_t p = 0; p < data.size;) {
        Answer found;
        found.length = tree.findMatch(p, found.distance);
        found.offers = expected[p].offers;
        mismatches.check(p, found, expected[p]);
        const std::uint32_t end = p + std::max(found.length, 1u);
        for (; p < end; ++p) tree.enterPosition(p);
    }
}

// The optimal parse's forward pass: offers land in a parse table, which
// must end up as the one the reference's offers make.
void relaxEverywhere(MatchTree& tree, const DataCase& data, const std::vector<Answer>& expected) {
    tree.attach(data.bytes.data(), data.size);
    ParsePath expectedPath(data.size);
    ParsePath foundPath(data.size);
    priceAlike(expectedPath, foundPath);
    tree.enterPosition(0);
    unsigned mismatches = 0;
    for (std::uint32_t p = 1; p < data.size; ++p) {
        expectedPath.advanceTo(p);
        foundPath.advanceTo(p);
        for (const AcceptedMatch& offer : expected[p].offers) {
            expectedPath.offerMatch(p, offer.distance(), offer.fromLength(), offer.toLength());
        }
        std::uint32_t distance = 0;
        const std::uint32_t length = tree.findMatchAndRelax(p, distance, foundPath);
        const std::uint32_t literal = data.bytes[p] % 9;
        expectedPath.offerLiteral(p, literal);
        foundPath.offerLiteral(p, literal);
        const std::uint32_t step = expectedPath.pathStep[p];
        const bool same = length == expected[p].length && (length == 0 || distance == expected[p].distance) &&
                          expectedPath.cost(p) == foundPath.cost(p) && step == foundPath.pathStep[p] &&
                          (step == 1 || expectedPath.pathDistance[p] == foundPath.pathDistance[p]);
        if (!same && ++mismatches <= 5) {
            ADD_FAILURE() << "at position " << p << ": found (" << length << ", " << distance << "), costs "
                          << foundPath.cost(p) << " and " << expectedPath.cost(p);
        }
        tree.enterPosition(p);
    }
    EXPECT_EQ(mismatches, 0u);
}

// Segments as the parallel search makes them: the window before each start
// entered without searches, then every position of the segment searched.
void searchWarmedSegments(MatchTree& tree, const DataCase& data, const std::vector<Answer>& expected) {
    tree.attach(data.bytes.data(), data.size);
    Mismatches mismatches;
    for (const std::uint32_t start : {1u, 2000u, window - 1, window, window + 1, 45000u, 66000u}) {
        if (start >= data.size) continue;
        tree.warmUp(start);
        EXPECT_EQ(tree.enteredEnd(), start);
        const std::uint32_t end = std::min(data.size, start + 3000);
        for (std::uint32_t p = start; p < end; ++p) {
            mismatches.check(p, recordAt(tree, p), expected[p]);
            tree.enterPosition(p);
        }
    }
}

}  // namespace

TEST(MatchTree, AnswersAsTheUnlimitedChainWalk) {
    // A tree on every chain; trees kept early, on the chains whose walks
    // cost more (and taken away again); and as the passes use it, trees
    // kept only after very costly walks. One finder each, reused from case
    // to case.
    MatchTree everyChain(nullptr, 0, 0, 0);
    MatchTree early(nullptr, 0, MatchTree::defaultDescentCost, 1 << 16);
    MatchTree asUsed(nullptr, 0);
    const std::pair<MatchTree*, const char*> finders[] = {
        {&everyChain, ", a tree on every chain"}, {&early, ", trees kept early"}, {&asUsed, ", as used"}};
    for (const DataCase& data : searchCases()) {
        const std::vector<Answer> expected = referenceAnswers(data);
        for (const auto& [tree, how] : finders) {
            SCOPED_TRACE(data.name + how);
            {
                SCOPED_TRACE("every position");
                searchEverywhere(*tree, data, expected);
            }
            {
                SCOPED_TRACE("greedy parse");
                searchGreedily(*tree, data, expected);
            }
            {
                SCOPED_TRACE("forward pass");
                relaxEverywhere(*tree, data, expected);
            }
            {
                SCOPED_TRACE("warmed segments");
                searchWarmedSegments(*tree, data, expected);
            }
        }
    }
}

TEST(MatchTree, TopBitsDataTakesTheTree) {
    // Every position in one chain: the tree answers each search, the chain
    // walk would visit the whole window. The answers must still agree, here
    // with a position searched right after a tree is built over a full window.
    std::mt19937 random(41);
    std::vector<std::uint8_t> bytes(window + 5000);
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>((random() % 8) << 5 | 0x11);
    const DataCase data = padded("top bits", bytes);
    MatchFinder walk(data.bytes.data(), data.size, unlimited);
    MatchTree tree(data.bytes.data(), data.size);
    Mismatches mismatches;
    for (std::uint32_t p = 0; p < data.size; ++p) {
        // Entered without searches for a window, so the first tree holds all of it.
        if (p >= window) {
            Answer expected;
            expected.length = walk.findMatchAndRecord(p, expected.distance, expected.offers);
            mismatches.check(p, recordAt(tree, p), expected);
        }
        walk.enterPosition(p);
        tree.enterPosition(p);
    }
    EXPECT_TRUE(tree.keepsTrees());
}
