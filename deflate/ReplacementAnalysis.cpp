// Decides, match by match, whether a short match (3 to 11 bytes) is cheaper
// written as its literal bytes, and adjusts the chunk's counts to that
// decision, so that the codes built afterwards fit what is really written.
//
// The prices come from code lengths estimated for a hypothetical chunk in
// which every short match up to some threshold length is replaced; the
// threshold whose histograms have the smallest entropy wins. The threshold
// only picks the starting prices: every short match is then judged by itself,
// and a second sweep with prices from the counts after the first one may
// replace more matches or restore some.
#include "deflate/CodeLengthEstimates.h"
#include "deflate/CodeTables.h"
#include "deflate/NaturalLog.h"
#include "png/writer/PngEncoder.h"

#include <array>

namespace {

// Threshold 2 replaces nothing: no match is that short.
constexpr std::uint32_t noReplacement = 2;
constexpr std::uint32_t shortMatchLimit = PngEncoder::shortMatchLimit;
// Distance codes that did not occur are priced at least this many bits.
constexpr std::uint8_t minimumDistanceEstimate = 3;

// Entropy of a histogram in bits: (T ln T - sum of x ln x) / ln 2.
template <std::size_t size>
double entropyBits(const std::array<std::uint32_t, size>& counts) {
    double total = 0;
    double sum = 0;
    for (std::uint32_t count : counts) {
        total += count;
        if (count > 1) {
            const double value = count;
            sum += value * naturalLog(value);
        }
    }
    if (total == 0) return 0;
    return (total * naturalLog(total) - sum) / naturalLog(2.0);
}

struct Estimates {
    std::array<std::uint8_t, 286> literals;
    std::array<std::uint8_t, 30> distances;
};

void estimate(const std::array<std::uint32_t, 286>& literals, const std::array<std::uint32_t, 30>& distances,
              Estimates& estimates) {
    estimateLiteralLengths(literals.data(), estimates.literals.data());
    estimateDistanceLengths(distances.data(), minimumDistanceEstimate, estimates.distances.data());
}

}  // namespace

void PngEncoder::decideReplacements() {
    std::array<std::uint32_t, 288> literalCounts = literalCoder.frequencies;
    std::array<std::uint32_t, 30> distanceCounts;
    std::copy(distanceCoder.frequencies.begin(), distanceCoder.frequencies.begin() + 30, distanceCounts.begin());
    const std::uint8_t* data = filteredData.data();

    // Rows: per match length, what its matches would turn into as literals.
    std::array<std::array<std::uint32_t, 286>, shortMatchLimit> literalRows{};
    std::array<std::array<std::uint32_t, 30>, shortMatchLimit> distanceRows{};
    std::array<std::uint64_t, shortMatchLimit> extraBitRows{};
    std::array<bool, shortMatchLimit> seen{};
    for (std::uint32_t k = 0; k < shortMatchCount; ++k) {
        const std::uint32_t slot = shortMatches[k];
        const std::uint32_t length = symbols[slot] - 256u;
        const std::uint8_t* source = data + matchSources[slot];
        std::uint32_t symbol, lengthExtra, lengthValue, code, distanceExtra, distanceValue;
        lengthCode(length, symbol, lengthExtra, lengthValue);
        distanceCode(symbols[slot + 1], code, distanceExtra, distanceValue);
        seen[length] = true;
        for (std::uint32_t i = 0; i < length; ++i) ++literalRows[length][source[i]];
        ++literalRows[length][symbol];
        ++distanceRows[length][code];
        extraBitRows[length] += lengthExtra + distanceExtra;
    }

    // Threshold: row j accumulates every seen length up to j.
    const auto histogramsFor = [&](std::uint32_t threshold, std::array<std::uint32_t, 286>& literals,
                                   std::array<std::uint32_t, 30>& distances) {
        for (std::uint32_t i = 0; i <= 256; ++i) literals[i] = literalCounts[i] + literalRows[threshold][i];
        for (std::uint32_t i = 257; i < 286; ++i) literals[i] = literalCounts[i] - literalRows[threshold][i];
        for (std::uint32_t i = 0; i < 30; ++i) distances[i] = distanceCounts[i] - distanceRows[threshold][i];
    };
    seen[noReplacement] = true;
    std::uint32_t previous = 0;
    std::uint32_t threshold = shortMatchLimit;
    double best = 4294967295.0;
    std::array<std::uint32_t, 286> literals;
    std::array<std::uint32_t, 30> distances;
    for (std::uint32_t j = noReplacement; j < shortMatchLimit; ++j) {
        if (!seen[j]) continue;
        for (std::uint32_t i = 0; i < 286; ++i) literalRows[j][i] += literalRows[previous][i];
        for (std::uint32_t i = 0; i < 30; ++i) distanceRows[j][i] += distanceRows[previous][i];
        extraBitRows[j] += extraBitRows[previous];
        histogramsFor(j, literals, distances);
        const double cost = entropyBits(literals) + entropyBits(distances) - static_cast<double>(extraBitRows[j]);
        if (cost < best) {
            best = cost;
            threshold = j;
        }
        previous = j;
    }
    histogramsFor(threshold, literals, distances);
    Estimates estimates;
    estimate(literals, distances, estimates);

    const auto prices = [&](std::uint32_t slot, std::uint32_t& matchCost, std::uint32_t& literalCost,
                            std::uint32_t& symbol, std::uint32_t& code) {
        const std::uint32_t length = symbols[slot] - 256u;
        std::uint32_t lengthExtra, lengthValue, distanceExtra, distanceValue;
        lengthCode(length, symbol, lengthExtra, lengthValue);
        distanceCode(symbols[slot + 1], code, distanceExtra, distanceValue);
        matchCost = estimates.literals[symbol] + lengthExtra + estimates.distances[code] + distanceExtra;
        literalCost = 0;
        const std::uint8_t* source = data + matchSources[slot];
        for (std::uint32_t i = 0; i < length; ++i) literalCost += estimates.literals[source[i]];
    };
    const auto replace = [&](std::uint32_t slot, std::uint32_t symbol, std::uint32_t code) {
        matchKept[slot] = 0;
        const std::uint8_t* source = data + matchSources[slot];
        for (std::uint32_t i = 0; i < symbols[slot] - 256u; ++i) ++literalCounts[source[i]];
        --literalCounts[symbol];
        --distanceCounts[code];
    };
    const auto restore = [&](std::uint32_t slot, std::uint32_t symbol, std::uint32_t code) {
        matchKept[slot] = 1;
        const std::uint8_t* source = data + matchSources[slot];
        for (std::uint32_t i = 0; i < symbols[slot] - 256u; ++i) --literalCounts[source[i]];
        ++literalCounts[symbol];
        ++distanceCounts[code];
    };

    // First sweep: replace what is cheaper as literals; equal costs keep the match.
    for (std::uint32_t k = 0; k < shortMatchCount; ++k) {
        const std::uint32_t slot = shortMatches[k];
        std::uint32_t matchCost, literalCost, symbol, code;
        prices(slot, matchCost, literalCost, symbol, code);
        if (literalCost < matchCost) replace(slot, symbol, code);
    }

    // Second sweep, with prices from the counts as they now stand; equal
    // costs leave each match as the first sweep left it.
    if (threshold != noReplacement) {
        std::copy(literalCounts.begin(), literalCounts.begin() + 286, literals.begin());
        estimate(literals, distanceCounts, estimates);
        for (std::uint32_t k = 0; k < shortMatchCount; ++k) {
            const std::uint32_t slot = shortMatches[k];
            std::uint32_t matchCost, literalCost, symbol, code;
            prices(slot, matchCost, literalCost, symbol, code);
            if (matchKept[slot] && literalCost < matchCost) {
                replace(slot, symbol, code);
            } else if (!matchKept[slot] && matchCost < literalCost) {
                restore(slot, symbol, code);
            }
        }
    }

    literalCoder.frequencies = literalCounts;
    std::copy(distanceCounts.begin(), distanceCounts.end(), distanceCoder.frequencies.begin());
}
