// The greedy trial parse and its cost estimate with replaced short matches.
#include "deflate/TrialParse.h"

#include "deflate/CodeTables.h"
#include "deflate/DeflateCompressor.h"
#include "deflate/HuffmanCost.h"
#include "deflate/MatchFinder.h"

namespace {

// Matches shorter than this are recorded for the replacement estimate.
constexpr std::uint32_t shortMatchLimit = DeflateCompressor::shortMatchLimit;
// Threshold 2 replaces nothing: no match is that short.
constexpr std::uint32_t noReplacement = 2;

// Per match length below shortMatchLimit: what its matches would turn into as literals.
struct ReplacementRecord {
    std::array<std::array<std::uint32_t, 286>, shortMatchLimit> literals{};
    std::array<std::array<std::uint32_t, 30>, shortMatchLimit> distances{};
    std::array<std::uint32_t, shortMatchLimit> savedExtraBits{};
    std::array<bool, shortMatchLimit> seen{};
};

// Chooses how many short matches to count as replaced (all those up to a
// threshold length) and returns the group's cost with that choice.
void chooseReplacement(const std::array<std::uint32_t, 286>& literals, const std::array<std::uint32_t, 30>& distances,
                       std::uint64_t extraBits, const ReplacementRecord& record, TrialResult& result) {
    std::array<std::uint32_t, 286> summedLiterals{};
    std::array<std::uint32_t, 30> summedDistances{};
    std::uint64_t summedSaved = 0;
    double best = 4294967295.0;
    for (std::uint32_t threshold = noReplacement; threshold < shortMatchLimit; ++threshold) {
        for (std::uint32_t i = 0; i < 286; ++i) summedLiterals[i] += record.literals[threshold][i];
        for (std::uint32_t i = 0; i < 30; ++i) summedDistances[i] += record.distances[threshold][i];
        summedSaved += record.savedExtraBits[threshold];
        if (threshold != noReplacement && !record.seen[threshold]) continue;
        std::array<std::uint32_t, 286> candidateLiterals;
        std::array<std::uint32_t, 30> candidateDistances;
        for (std::uint32_t i = 0; i <= 256; ++i) candidateLiterals[i] = literals[i] + summedLiterals[i];
        for (std::uint32_t i = 257; i < 286; ++i) candidateLiterals[i] = literals[i] - summedLiterals[i];
        for (std::uint32_t i = 0; i < 30; ++i) candidateDistances[i] = distances[i] - summedDistances[i];
        std::array<std::uint32_t, 286> literalScratch = candidateLiterals;
        std::array<std::uint32_t, 30> distanceScratch = candidateDistances;
        // Signed: replaced matches may save more extra bits than their literals cost.
        const double cost = static_cast<double>(huffmanCost(literalScratch.data(), 286)) +
                            static_cast<double>(huffmanCost(distanceScratch.data(), 30)) -
                            static_cast<double>(summedSaved);
        if (cost < best) {
            best = cost;
            result.literals = candidateLiterals;
            result.distances = candidateDistances;
        }
    }
    result.cost = static_cast<std::int64_t>(static_cast<double>(extraBits) + best);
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
    ReplacementRecord record;
    std::uint32_t position = 0;
    for (std::size_t g = 0; g < groupEnds.size(); ++g) {
        const std::uint64_t groupEnd = groupEnds[g];
        std::array<std::uint32_t, 286> literals{};
        std::array<std::uint32_t, 30> distances{};
        std::uint64_t extraBits = 0;
        record = ReplacementRecord();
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
                for (std::uint32_t i = 0; i < length; ++i) ++record.literals[length][data[position + i]];
                ++record.literals[length][symbol];
                ++record.distances[length][code];
                record.seen[length] = true;
                record.savedExtraBits[length] += lengthExtra + distanceExtra;
            }
            for (std::uint32_t i = 0; i < length; ++i) finder.enterPosition(position + i);
            position += length;
        }
        chooseReplacement(literals, distances, extraBits, record, results[g]);
    }
}
