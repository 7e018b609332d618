// Fuzzes the maximal search against the unlimited chain walk: at every
// position it searches, the trees must give the walk's length, distance and
// offers, in order. The input's first byte picks how soon trees are kept,
// how the positions are searched, and whether the data is stretched past the
// window; the rest is the data. Any difference aborts.
#include "deflate/MatchFinder.h"
#include "deflate/MatchTree.h"

#include <cstdlib>
#include <vector>

namespace {

bool sameOffers(const std::vector<AcceptedMatch>& a, const std::vector<AcceptedMatch>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].distance() != b[i].distance() || a[i].fromLength() != b[i].fromLength() ||
            a[i].toLength() != b[i].toLength()) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    // The walk is the reference and costs the window at every position on
    // colliding data: small inputs keep a run short.
    if (size < 2 || size > 4000) return 0;
    const std::uint8_t options = input[0];
    std::vector<std::uint8_t> data(input + 1, input + size);
    if (options & 8) {
        // Copies of the input, each with its top bits turned, just past the window.
        const std::size_t unit = data.size();
        for (std::uint8_t turn = 32; data.size() < MatchFinder::windowSize + 600; turn += 32) {
            for (std::size_t i = 0; i < unit; ++i) data.push_back(static_cast<std::uint8_t>(data[i] ^ turn));
        }
    }
    const auto dataSize = static_cast<std::uint32_t>(data.size());
    data.resize(data.size() + MatchFinder::dataSpare, 0);

    // Trees on every chain, kept early, or as the passes use the finder.
    const std::uint32_t settings = options & 3;
    MatchTree tree(data.data(), dataSize, settings == 0 ? 0 : MatchTree::defaultDescentCost,
                   settings == 0 ? 0 : settings == 1 ? 4096 : MatchTree::defaultTreeThreshold);
    MatchFinder walk(data.data(), dataSize, 0xFFFFFFFF);
    // Searches at every position, or greedily (positions inside a match only
    // entered), from the start or from a warmed position.
    const bool greedy = (options & 4) != 0;
    std::uint32_t start = 0;
    if (options & 16) {
        start = dataSize / 2;
        tree.warmUp(start);
    }
    std::vector<AcceptedMatch> expected;
    std::vector<AcceptedMatch> found;
    for (std::uint32_t p = 0; p < dataSize;) {
        if (p < start) {
            walk.enterPosition(p++);
            continue;
        }
        std::uint32_t expectedDistance = 0;
        std::uint32_t foundDistance = 0;
        expected.clear();
        found.clear();
        const std::uint32_t length = walk.findMatchAndRecord(p, expectedDistance, expected);
        const std::uint32_t foundLength = tree.findMatchAndRecord(p, foundDistance, found);
        if (foundLength != length || (length != 0 && foundDistance != expectedDistance) ||
            !sameOffers(found, expected)) {
            std::abort();
        }
        const std::uint32_t end = greedy ? p + (length == 0 ? 1 : length) : p + 1;
        for (; p < end; ++p) {
            walk.enterPosition(p);
            tree.enterPosition(p);
        }
    }
    return 0;
}
