// A quick greedy parse of a whole buffer, counted per group of bytes, by which
// a planner compares ways of preparing the same data (the PNG writer's filter
// strategies). Each group gets its literal/length and distance histograms and
// an estimated cost in bits, including what replacing its short matches by
// literals would save. Nothing is written.
//
// A trial starts from an empty match finder and reads only the buffer it is
// given, so trials over different buffers are independent of each other and
// of their order; the finder's memory is the caller's, reused across trials.
//
// One trial may also run in parts, side by side, with the same results. Every
// position is entered into the finder whatever the parse does, so the search
// at a position depends only on the data, and a finder warmed over the window
// before a part's start searches as the whole trial's would. What a part
// cannot know is where the parse before it ends: a match may run past the
// part's start. So a part starts at its start anyway and logs its first
// steps; joining it to the part before re-parses from where that one really
// ended until the two parses meet at a common position (a step is a function
// of its position alone, so from there on they agree), and exchanges the
// steps in between. Where they do not meet within the logged steps, the join
// parses the whole part again.
#pragma once

#include "deflate/DeflateFormat.h"
#include "deflate/ReplacementRows.h"
#include "deflate/StopRequest.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class MatchFinder;
class MatchTree;

struct TrialResult {
    std::int64_t cost = 0;
    std::uint32_t symbolCount = 0;
    std::array<std::uint32_t, literalLengthCodeCount> literals{};
    std::array<std::uint32_t, distanceCodeCount> distances{};
};

// One step of a greedy parse: a literal (length 0) or a match.
struct TrialStep {
    std::uint32_t position;
    std::uint16_t length;
    std::uint16_t distance;
};

// What a group's steps add up to, before the group is priced.
struct TrialTally {
    std::array<std::uint32_t, literalLengthCodeCount> literals{};
    std::array<std::uint32_t, distanceCodeCount> distances{};
    std::uint64_t extraBits = 0;
    ReplacementRows shortMatches;

    // Empty again, for the next group; far cheaper than a fresh tally, whose
    // rows of short matches are mostly zero already.
    void clear() {
        literals.fill(0);
        distances.fill(0);
        extraBits = 0;
        shortMatches.clear();
    }
};

// A part of a trial: the groups firstGroup .. endGroup - 1, parsed from the
// first one's start. Filled by runPart, completed by joinPart.
struct TrialPart {
    std::uint32_t firstGroup = 0;
    std::uint32_t endGroup = 0;
    // Where the parse stopped: the first step position at or past the end of
    // the part's last group (the next part's start, unless a match ran past it).
    std::uint32_t end = 0;
    // Parts after the first: the first group's tally, which is priced only
    // when the part is joined, and its steps that start within leadLogBytes.
    std::vector<TrialStep> lead;
    // Made only for the parts that have a join to come: it is large.
    std::unique_ptr<TrialTally> firstTally;
};

class TrialParse {
public:
    // The least size a part's first group should have: then a match of the
    // part before ends inside it. (A match that jumps the whole group costs
    // only time: the join parses the whole part again.)
    static constexpr std::uint32_t leadGroupMinimum = 512;
    // The steps a part keeps for its join: those that start this many bytes
    // into it, where the parses meet unless a long run keeps them apart.
    static constexpr std::uint32_t leadLogBytes = 8192;
    // Bytes past a part's end that its parse reads: the longest match and a
    // comparison word beyond it.
    static constexpr std::uint32_t lookAhead = longestMatch + 8 + 2;

    // data is followed by MatchFinder::dataSpare zero bytes. A parse polls
    // stop, which the caller keeps.
    TrialParse(const std::uint8_t* data, std::uint32_t dataSize, std::uint32_t searchLimit, bool replacementAnalysis,
               const StopRequest& stop = StopRequest::none());

    // One result per group; groupEnds rise and the last is dataSize. A match
    // belongs to the group it starts in; the next group starts where it ends.
    // The finder is attached to this trial's data first.
    void run(const std::vector<std::uint64_t>& groupEnds, MatchFinder& finder, std::vector<TrialResult>& results) const;

    // The part's groups, from the start of its first group; results has one
    // entry per group of the whole trial, and only the part's are written
    // (the first group's only when it is the trial's first). Reads the data
    // from the window before the part's start (MatchFinder::windowSize) to
    // lookAhead bytes past its last group's end.
    void runPart(const std::vector<std::uint64_t>& groupEnds, TrialPart& part, MatchFinder& finder,
                 std::vector<TrialResult>& results) const;
    // The same with the maximal search's finder, when there is no search limit.
    void runPart(const std::vector<std::uint64_t>& groupEnds, TrialPart& part, MatchTree& finder,
                 std::vector<TrialResult>& results) const;

    // Completes a part after the first, given where the trial's parse before
    // it really ended (the previous part's end, once that part is joined):
    // prices its first group and, if the parses do not meet there, the rest
    // of its groups again, updating part.end. prepare(from, to) must make the
    // data of [from, to) valid first (to is at most dataSize); the join asks
    // only for what it reads.
    void joinPart(const std::vector<std::uint64_t>& groupEnds, std::uint32_t start, TrialPart& part,
                  MatchFinder& finder, const std::function<void(std::uint32_t, std::uint32_t)>& prepare,
                  std::vector<TrialResult>& results) const;
    void joinPart(const std::vector<std::uint64_t>& groupEnds, std::uint32_t start, TrialPart& part,
                  MatchTree& finder, const std::function<void(std::uint32_t, std::uint32_t)>& prepare,
                  std::vector<TrialResult>& results) const;

private:
    template <class Finder>
    class Parser;
    template <class Finder>
    void runPartWith(const std::vector<std::uint64_t>& groupEnds, TrialPart& part, Finder& finder,
                     std::vector<TrialResult>& results) const;
    template <class Finder>
    void joinPartWith(const std::vector<std::uint64_t>& groupEnds, std::uint32_t start, TrialPart& part,
                      Finder& finder, const std::function<void(std::uint32_t, std::uint32_t)>& prepare,
                      std::vector<TrialResult>& results) const;
    void priceTally(const TrialTally& tally, TrialResult& result) const;

    const std::uint8_t* data;
    std::uint32_t dataSize;
    std::uint32_t searchLimit;
    bool replacementAnalysis;
    const StopRequest& stop;
};
