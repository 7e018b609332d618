// The prices come from code lengths estimated for a hypothetical batch in
// which every short match up to some threshold length is replaced; the
// threshold whose histograms have the smallest entropy wins. The threshold
// only picks the starting prices: every short match is then judged by itself,
// and a second sweep with prices from the counts after the first one may
// replace more matches or restore some.
#include "deflate/DeflateFormat.h"
#include "deflate/ReplacementAnalysis.h"

#include "deflate/BatchCoders.h"
#include "deflate/CodeLengthEstimates.h"
#include "deflate/CodeTables.h"
#include "deflate/NaturalLog.h"
#include "deflate/ReplacementRows.h"
#include "deflate/SymbolBuffer.h"

#include <algorithm>
#include <array>

namespace {

// Distance codes that did not occur are priced at least this many bits.
constexpr std::uint8_t minimumDistanceEstimate = 3;

using LiteralCounts = std::array<std::uint32_t, literalLengthAlphabetSize>;
using DistanceCounts = std::array<std::uint32_t, distanceCodeCount>;

// Entropy of a histogram in bits: (T ln T - sum of x ln x) / ln 2.
template <std::size_t size>
double entropyBits(const std::array<std::uint32_t, size>& counts) {
    double total = 0;
    double sum = 0;
    for (std::uint32_t count : counts) {
        total += count;
        if (count > 1) {
            sum += static_cast<double>(count) * naturalLogOfCount(count);
        }
    }
    if (total == 0) return 0;
    return (total * naturalLog(total) - sum) / naturalLog(2.0);
}

// Estimated code lengths, the prices of the two sweeps.
struct Estimates {
    std::array<std::uint8_t, literalLengthCodeCount> literals;
    std::array<std::uint8_t, distanceCodeCount> distances;
};

void estimate(const std::uint32_t* literals, const std::uint32_t* distances, Estimates& estimates) {
    estimateLiteralLengths(literals, estimates.literals.data());
    estimateDistanceLengths(distances, minimumDistanceEstimate, estimates.distances.data());
}

// Rows: per match length, what its matches would turn into as literals.
void collectRows(const std::uint8_t* data, const SymbolBuffer& buffer, ReplacementRows& rows) {
    buffer.forEachShortMatch([&](const SymbolBuffer::ShortMatch& match) {
        std::uint32_t symbol, lengthExtra, lengthValue, code, distanceExtra, distanceValue;
        lengthCode(match.length, symbol, lengthExtra, lengthValue);
        distanceCode(match.distance, code, distanceExtra, distanceValue);
        rows.add(data + match.source, match.length, symbol, code, lengthExtra + distanceExtra);
    });
}

// The counts as decisions are made, and what a short match costs either way.
class Decisions {
public:
    Decisions(const std::uint8_t* data, SymbolBuffer& buffer, const LiteralCounts& literalCounts,
              const DistanceCounts& distanceCounts)
        : data(data), buffer(buffer), literalCounts(literalCounts), distanceCounts(distanceCounts) {}

    // One sweep over the short matches in stream order under the estimates:
    // a kept match cheaper as literals is replaced; with restore, a replaced
    // match cheaper as a match is restored. Equal costs change nothing.
    void sweep(const Estimates& estimates, bool restore) {
        buffer.forEachShortMatch([&](const SymbolBuffer::ShortMatch& match) {
            std::uint32_t symbol, lengthExtra, lengthValue, code, distanceExtra, distanceValue;
            lengthCode(match.length, symbol, lengthExtra, lengthValue);
            distanceCode(match.distance, code, distanceExtra, distanceValue);
            const std::uint32_t matchCost =
                estimates.literals[symbol] + lengthExtra + estimates.distances[code] + distanceExtra;
            const std::uint8_t* source = data + match.source;
            std::uint32_t literalCost = 0;
            for (std::uint32_t i = 0; i < match.length; ++i) literalCost += estimates.literals[source[i]];
            const bool kept = buffer.matchKept[match.slot] != 0;
            if (kept && literalCost < matchCost) {
                change(match, symbol, code, 0);
            } else if (restore && !kept && matchCost < literalCost) {
                change(match, symbol, code, 1);
            }
        });
    }

    const LiteralCounts& literals() const { return literalCounts; }
    const DistanceCounts& distances() const { return distanceCounts; }

private:
    // Writes the match as a match (kept 1) or as its bytes (kept 0), and moves its counts accordingly.
    void change(const SymbolBuffer::ShortMatch& match, std::uint32_t symbol, std::uint32_t code, std::uint8_t kept) {
        buffer.matchKept[match.slot] = kept;
        const std::uint8_t* source = data + match.source;
        const std::uint32_t byBytes = kept ? -1u : 1u;
        const std::uint32_t byMatch = kept ? 1u : -1u;
        for (std::uint32_t i = 0; i < match.length; ++i) literalCounts[source[i]] += byBytes;
        literalCounts[symbol] += byMatch;
        distanceCounts[code] += byMatch;
    }

    const std::uint8_t* data;
    SymbolBuffer& buffer;
    LiteralCounts literalCounts;
    DistanceCounts distanceCounts;
};

}  // namespace

void decideReplacements(const std::uint8_t* data, SymbolBuffer& buffer, BatchCoders& coders) {
    const LiteralCounts literalCounts = coders.literalCoder.frequencies;
    DistanceCounts distanceCounts;
    std::copy(coders.distanceCoder.frequencies.begin(), coders.distanceCoder.frequencies.begin() + distanceCodeCount,
              distanceCounts.begin());

    // Threshold: the replaced short matches whose histograms have the least entropy.
    ReplacementRows rows;
    collectRows(data, buffer, rows);
    ReplacementRows::LiteralCounts literals;
    ReplacementRows::DistanceCounts distances;
    const ReplacementRows::Choice choice = rows.choose(
        literalCounts.data(), distanceCounts.data(),
        [](const ReplacementRows::LiteralCounts& candidateLiterals,
           const ReplacementRows::DistanceCounts& candidateDistances) {
            return entropyBits(candidateLiterals) + entropyBits(candidateDistances);
        },
        literals, distances);
    Estimates estimates;
    estimate(literals.data(), distances.data(), estimates);

    // First sweep: replace what is cheaper as literals.
    Decisions decisions(data, buffer, literalCounts, distanceCounts);
    decisions.sweep(estimates, false);

    // Second sweep, with prices from the counts as they now stand.
    if (choice.threshold != ReplacementRows::noReplacement) {
        estimate(decisions.literals().data(), decisions.distances().data(), estimates);
        decisions.sweep(estimates, true);
    }

    coders.literalCoder.frequencies = decisions.literals();
    std::copy(decisions.distances().begin(), decisions.distances().end(), coders.distanceCoder.frequencies.begin());
}
