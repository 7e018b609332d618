// The greedy trial parse and its cost estimate with replaced short matches.
#include "deflate/TrialParse.h"

#include "deflate/CodeTables.h"
#include "deflate/HuffmanCost.h"
#include "deflate/MatchFinder.h"
#include "deflate/ReplacementRows.h"

namespace {

// Matches shorter than this are recorded for the replacement estimate.
constexpr std::uint32_t shortMatchLimit = ReplacementRows::lengthLimit;

// Chooses how many short matches to count as replaced (all those up to a
// threshold length), priced by the cost of an unlimited Huffman code, and
// returns the group's cost with that choice.
void chooseReplacement(const std::array<std::uint32_t, 286>& literals, const std::array<std::uint32_t, 30>& distances,
                       std::uint64_t extraBits, const ReplacementRows& record, TrialResult& result) {
    const ReplacementRows::Choice choice = record.choose(
        literals.data(), distances.data(),
        [](const ReplacementRows::LiteralCounts& candidateLiterals,
           const ReplacementRows::DistanceCounts& candidateDistances) {
            return static_cast<double>(histogramCost(candidateLiterals.data(), 286)) +
                   static_cast<double>(histogramCost(candidateDistances.data(), 30));
        },
        result.literals, result.distances);
    result.cost = static_cast<std::int64_t>(static_cast<double>(extraBits) + choice.cost);
    result.symbolCount = 0;
    for (std::uint32_t count : result.literals) result.symbolCount += count;
}

}  // namespace

TrialParse::TrialParse(const std::uint8_t* data, std::uint32_t dataSize, std::uint32_t searchLimit,
                       bool replacementAnalysis)
    : data(data), dataSize(dataSize), searchLimit(searchLimit), replacementAnalysis(replacementAnalysis) {}

void TrialParse::run(const std::vector<std::uint64_t>& groupEnds, MatchFinder& finder,
                     std::vector<TrialResult>& results) const {
    results.assign(groupEnds.size(), TrialResult());
    finder.attach(data, dataSize, searchLimit);
    ReplacementRows record;
    std::uint32_t position = 0;
    for (std::size_t g = 0; g < groupEnds.size(); ++g) {
        const std::uint64_t groupEnd = groupEnds[g];
        std::array<std::uint32_t, 286> literals{};
        std::array<std::uint32_t, 30> distances{};
        std::uint64_t extraBits = 0;
        record = ReplacementRows();
        while (position < groupEnd) {
            std::uint32_t distance = 0;
            const std::uint32_t length = finder.findMatch(position, distance);
            if (length == 0) {
                ++literals[data[position]];
                finder.enterPosition(position);
                ++position;
                continue;
            }
            std::uint32_t symbol, lengthExtra, lengthValue, code, distanceExtra, distanceValue;
            lengthCode(length, symbol, lengthExtra, lengthValue);
            distanceCode(distance, code, distanceExtra, distanceValue);
            ++literals[symbol];
            ++distances[code];
            extraBits += lengthExtra + distanceExtra;
            if (replacementAnalysis && length < shortMatchLimit) {
                record.add(data + position, length, symbol, code, lengthExtra + distanceExtra);
            }
            for (std::uint32_t i = 0; i < length; ++i) finder.enterPosition(position + i);
            position += length;
        }
        chooseReplacement(literals, distances, extraBits, record, results[g]);
    }
}
