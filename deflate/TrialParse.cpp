// The greedy trial parse, its parts, and its cost estimate with replaced short matches.
#include "deflate/TrialParse.h"

#include "deflate/CodeTables.h"
#include "deflate/MatchFinder.h"
#include "deflate/MatchTree.h"

#include <type_traits>

namespace {


// Adds one step to a tally, or takes back (Add false) one added before: the
// counts wrap alike both ways, so taking back leaves the tally as it was.
// Inlined: it runs once per step of every trial.
template <bool Add>
[[gnu::always_inline]] inline void countStep(const std::uint8_t* data, bool replacementAnalysis,
                                             const TrialStep& step, TrialTally& tally) {
    constexpr std::uint32_t one = Add ? 1u : 0xFFFFFFFFu;
    if (step.length == 0) {
        tally.literals[data[step.position]] += one;
        return;
    }
    std::uint32_t symbol, lengthExtra, lengthValue, code, distanceExtra, distanceValue;
    lengthCode(step.length, symbol, lengthExtra, lengthValue);
    distanceCode(step.distance, code, distanceExtra, distanceValue);
    tally.literals[symbol] += one;
    tally.distances[code] += one;
    const std::uint32_t extraBits = lengthExtra + distanceExtra;
    if (Add) {
        tally.extraBits += extraBits;
    } else {
        tally.extraBits -= extraBits;
    }
    if (replacementAnalysis && step.length < ReplacementRows::lengthLimit) {
        if (Add) {
            tally.shortMatches.add(data + step.position, step.length, symbol, code, extraBits);
        } else {
            tally.shortMatches.remove(data + step.position, step.length, symbol, code, extraBits);
        }
    }
}

}  // namespace

// The parse's side of the finder: one step at a time, every position entered.
template <class Finder>
class TrialParse::Parser {
public:
    // Ready to parse at start, as a finder that entered every position before it.
    Parser(const TrialParse& trial, Finder& finder, std::uint32_t start)
        : finder(finder), data(trial.data), poll(trial.stop) {
        attachFinder(trial);
        if (start > 0) finder.warmUp(start);
        hash = finder.hashAt(start);
    }

    // The step at position, which must be the next one to enter, into step;
    // enters its positions and returns where the next step starts. Inlined:
    // it runs once per step of every trial.
    [[gnu::always_inline]] std::uint32_t next(std::uint32_t position, TrialStep& step) {
        poll.step();
        std::uint32_t distance = 0;
        const std::uint32_t length = finder.findMatch(position, distance);
        const std::uint32_t end = position + (length == 0 ? 1 : length);
        enter(position, end);
        step = TrialStep{position, static_cast<std::uint16_t>(length),
                         static_cast<std::uint16_t>(length == 0 ? 0 : distance)};
        return end;
    }

private:
    void attachFinder(const TrialParse& trial) {
        if constexpr (std::is_same_v<Finder, MatchFinder>) {
            finder.attach(trial.data, trial.dataSize, trial.searchLimit);
        } else {
            finder.attach(trial.data, trial.dataSize);
        }
    }
    [[gnu::always_inline]] void enter(std::uint32_t from, std::uint32_t end) {
        if constexpr (std::is_same_v<Finder, MatchTree>) {
            if (!finder.keepsTrees()) {
                enterInto(finder.walkedChains(), from, end);
                return;
            }
        }
        enterInto(finder, from, end);
    }
    template <class Entering>
    [[gnu::always_inline]] void enterInto(Entering& entering, std::uint32_t from, std::uint32_t end) {
        // Positions are entered one after another, so each one's hash rolls
        // on from the last one's: the three bytes shift by one.
        if constexpr (std::is_same_v<Entering, MatchFinder>) {
            hash = entering.enterRange(from, end, hash);
        } else {
            for (std::uint32_t p = from; p < end; ++p) {
                entering.retirePosition(p);
                entering.insertPosition(p, hash);
                hash = entering.rollHash(hash, p);
            }
        }
    }

    Finder& finder;
    const std::uint8_t* data;
    StopPoll poll;
    std::uint32_t hash = 0;
};

TrialParse::TrialParse(const std::uint8_t* data, std::uint32_t dataSize, std::uint32_t searchLimit,
                       bool replacementAnalysis, const StopRequest& stop)
    : data(data), dataSize(dataSize), searchLimit(searchLimit), replacementAnalysis(replacementAnalysis), stop(stop) {}

void TrialParse::priceTally(const TrialTally& tally, TrialResult& result) const {
    // How many short matches to count as replaced (all those up to a
    // threshold length), priced by the cost of an unlimited Huffman code.
    const ReplacementRows::Choice choice = tally.shortMatches.chooseByHuffmanCost(
        tally.literals.data(), tally.distances.data(), result.literals, result.distances);
    result.cost = static_cast<std::int64_t>(static_cast<double>(tally.extraBits) + choice.cost);
    result.symbolCount = 0;
    for (std::uint32_t count : result.literals) result.symbolCount += count;
}

void TrialParse::run(const std::vector<std::uint64_t>& groupEnds, MatchFinder& finder,
                     std::vector<TrialResult>& results) const {
    results.assign(groupEnds.size(), TrialResult());
    TrialPart whole;
    whole.endGroup = static_cast<std::uint32_t>(groupEnds.size());
    runPart(groupEnds, whole, finder, results);
}

void TrialParse::runPart(const std::vector<std::uint64_t>& groupEnds, TrialPart& part, MatchFinder& finder,
                         std::vector<TrialResult>& results) const {
    runPartWith(groupEnds, part, finder, results);
}

void TrialParse::runPart(const std::vector<std::uint64_t>& groupEnds, TrialPart& part, MatchTree& finder,
                         std::vector<TrialResult>& results) const {
    runPartWith(groupEnds, part, finder, results);
}

template <class Finder>
void TrialParse::runPartWith(const std::vector<std::uint64_t>& groupEnds, TrialPart& part, Finder& finder,
                             std::vector<TrialResult>& results) const {
    const std::uint32_t start =
        part.firstGroup == 0 ? 0 : static_cast<std::uint32_t>(groupEnds[part.firstGroup - 1]);
    Parser<Finder> parser(*this, finder, start);
    std::uint32_t position = start;
    part.lead.clear();
    std::uint32_t g = part.firstGroup;
    if (part.firstGroup > 0) {
        // The first group is priced by the join; the steps that start in its
        // first leadLogBytes are kept for it.
        if (!part.firstTally) part.firstTally = std::make_unique<TrialTally>();
        TrialTally& tally = *part.firstTally;
        tally.clear();
        const auto groupEnd = static_cast<std::uint32_t>(groupEnds[g]);
        const std::uint32_t logEnd = start + leadLogBytes;
        while (position < groupEnd) {
            TrialStep step;
            position = parser.next(position, step);
            countStep<true>(data, replacementAnalysis, step, tally);
            if (step.position < logEnd) part.lead.push_back(step);
        }
        ++g;
    }
    TrialTally tally;
    for (; g < part.endGroup; ++g) {
        tally.clear();
        const auto groupEnd = static_cast<std::uint32_t>(groupEnds[g]);
        while (position < groupEnd) {
            TrialStep step;
            position = parser.next(position, step);
            countStep<true>(data, replacementAnalysis, step, tally);
        }
        priceTally(tally, results[g]);
    }
    part.end = position;
}

void TrialParse::joinPart(const std::vector<std::uint64_t>& groupEnds, std::uint32_t start, TrialPart& part,
                          MatchFinder& finder,
                          const std::function<void(std::uint32_t, std::uint32_t)>& prepare,
                          std::vector<TrialResult>& results) const {
    joinPartWith(groupEnds, start, part, finder, prepare, results);
}

void TrialParse::joinPart(const std::vector<std::uint64_t>& groupEnds, std::uint32_t start, TrialPart& part,
                          MatchTree& finder,
                          const std::function<void(std::uint32_t, std::uint32_t)>& prepare,
                          std::vector<TrialResult>& results) const {
    joinPartWith(groupEnds, start, part, finder, prepare, results);
}

template <class Finder>
void TrialParse::joinPartWith(const std::vector<std::uint64_t>& groupEnds, std::uint32_t start, TrialPart& part,
                              Finder& finder, const std::function<void(std::uint32_t, std::uint32_t)>& prepare,
                              std::vector<TrialResult>& results) const {
    const std::uint32_t first = part.firstGroup;
    const auto leadStart = static_cast<std::uint32_t>(groupEnds[first - 1]);
    const auto leadEnd = static_cast<std::uint32_t>(groupEnds[first]);
    TrialTally& tally = *part.firstTally;
    if (start == leadStart) {
        priceTally(tally, results[first]);
        return;
    }

    // The trial's parse from where it really reached, until it meets a step
    // of the part's own parse; past the kept steps a meeting cannot be seen.
    const std::uint32_t windowStart = start > MatchFinder::windowSize ? start - MatchFinder::windowSize : 0;
    const auto readEnd = [this](std::uint64_t end) {
        return static_cast<std::uint32_t>(end + lookAhead < dataSize ? end + lookAhead : dataSize);
    };
    prepare(windowStart, readEnd(leadEnd));
    Parser<Finder> parser(*this, finder, start);
    const std::vector<TrialStep>& lead = part.lead;
    const std::uint32_t logEnd = leadStart + leadLogBytes;
    std::vector<TrialStep> again;
    std::size_t next = 0;
    std::uint32_t position = start;
    bool met = false;
    while (position < leadEnd && position < logEnd) {
        while (next < lead.size() && lead[next].position < position) ++next;
        if (next < lead.size() && lead[next].position == position) {
            met = true;
            break;
        }
        TrialStep step;
        position = parser.next(position, step);
        again.push_back(step);
    }
    if (met) {
        // The part's own steps before the meeting point give way.
        for (std::size_t i = 0; i < next; ++i) countStep<false>(data, replacementAnalysis, lead[i], tally);
        for (const TrialStep& step : again) countStep<true>(data, replacementAnalysis, step, tally);
        priceTally(tally, results[first]);
        return;
    }

    // Not met: the first group afresh, and then the rest of the part.
    TrialTally fresh;
    for (const TrialStep& step : again) countStep<true>(data, replacementAnalysis, step, fresh);
    while (position < leadEnd) {
        TrialStep step;
        position = parser.next(position, step);
        countStep<true>(data, replacementAnalysis, step, fresh);
    }
    priceTally(fresh, results[first]);
    const std::uint32_t partEnd = static_cast<std::uint32_t>(groupEnds[part.endGroup - 1]);
    prepare(leadEnd, readEnd(partEnd));
    for (std::uint32_t g = first + 1; g < part.endGroup; ++g) {
        TrialTally groupTally;
        while (position < groupEnds[g]) {
            TrialStep step;
            position = parser.next(position, step);
            countStep<true>(data, replacementAnalysis, step, groupTally);
        }
        priceTally(groupTally, results[g]);
    }
    part.end = position;
}
