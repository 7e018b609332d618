// A quick greedy parse of a whole buffer, counted per group of bytes, by which
// a planner compares ways of preparing the same data (the PNG writer's filter
// strategies). Each group gets its literal/length and distance histograms and
// an estimated cost in bits, including what replacing its short matches by
// literals would save. Nothing is written.
//
// A trial starts from an empty match finder and reads only the buffer it is
// given, so trials over different buffers are independent of each other and
// of their order; the finder's memory is the caller's, reused across trials.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

class MatchFinder;

struct TrialResult {
    std::int64_t cost = 0;
    std::uint32_t symbolCount = 0;
    std::array<std::uint32_t, 286> literals{};
    std::array<std::uint32_t, 30> distances{};
};

class TrialParse {
public:
    // data is followed by MatchFinder::dataSpare zero bytes.
    TrialParse(const std::uint8_t* data, std::uint32_t dataSize, std::uint32_t searchLimit, bool replacementAnalysis);

    // One result per group; groupEnds rise and the last is dataSize. A match
    // belongs to the group it starts in; the next group starts where it ends.
    // The finder is attached to this trial's data first.
    void run(const std::vector<std::uint64_t>& groupEnds, MatchFinder& finder, std::vector<TrialResult>& results) const;

private:
    const std::uint8_t* data;
    std::uint32_t dataSize;
    std::uint32_t searchLimit;
    bool replacementAnalysis;
};
