// What the short matches of a stretch of symbols would turn into if they were
// written as their literal bytes, collected per match length (3 to 11): a row
// of literal/length counts (the bytes, and the length symbols to take away),
// a row of distance counts to take away, and the extra bits saved. From the
// rows a threshold length is chosen: the stretch is priced as if every short
// match up to it were replaced, and the cheapest threshold wins. The batch's
// replacement analysis and a planner's trial parse both choose this way; they
// differ only in how they price a pair of histograms.
#pragma once

#include "deflate/CountSums.h"
#include "deflate/DeflateFormat.h"
#include "deflate/SymbolBuffer.h"

#include <algorithm>
#include <array>
#include <cstdint>

class ReplacementRows {
public:
    // Rows by match length; lengths 0..2 never occur.
    static constexpr std::uint32_t lengthLimit = SymbolBuffer::shortMatchLimit;
    // Threshold 2 replaces nothing: no match is that short.
    static constexpr std::uint32_t noReplacement = 2;
    using LiteralCounts = std::array<std::uint32_t, literalLengthCodeCount>;
    using DistanceCounts = std::array<std::uint32_t, distanceCodeCount>;

    // One short match: its bytes, its length symbol and distance code, and
    // the extra bits of both.
    void add(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t lengthSymbol, std::uint32_t code,
                std::uint32_t extraBits) {
        LiteralCounts& row = literalRows[length];
        for (std::uint32_t i = 0; i < length; ++i) ++row[bytes[i]];
        ++row[lengthSymbol];
        ++distanceRows[length][code];
        savedExtraBits[length] += extraBits;
        ++matchCounts[length];
    }
    // Takes back a match added before, as if it had never been added.
    void remove(const std::uint8_t* bytes, std::uint32_t length, std::uint32_t lengthSymbol, std::uint32_t code,
                std::uint32_t extraBits) {
        LiteralCounts& row = literalRows[length];
        for (std::uint32_t i = 0; i < length; ++i) --row[bytes[i]];
        --row[lengthSymbol];
        --distanceRows[length][code];
        savedExtraBits[length] -= extraBits;
        --matchCounts[length];
    }

    // Every row empty again. A length's rows are all zero whenever no match
    // of it is counted (remove takes back exactly what add put in), so only
    // the lengths in use need clearing.
    void clear() {
        for (std::uint32_t length = 0; length < lengthLimit; ++length) {
            if (matchCounts[length] == 0) continue;
            literalRows[length].fill(0);
            distanceRows[length].fill(0);
            savedExtraBits[length] = 0;
            matchCounts[length] = 0;
        }
    }

    struct Choice {
        std::uint32_t threshold;
        double cost;  // the winner's price minus the extra bits it saves
    };
    // Thresholds 2 and then each seen length up to 11, in that order: the
    // candidate histograms are literals 0..256 plus the rows up to the
    // threshold, literals 257..285 and distances minus them; the price is
    // price (candidate literals, candidate distances) minus the extra bits
    // saved. Strictly smaller prices win, so ties keep the smaller threshold.
    // The winner's histograms are left in bestLiterals and bestDistances.
    template <class Price>
    Choice choose(const std::uint32_t* literals, const std::uint32_t* distances, Price&& price,
                  LiteralCounts& bestLiterals, DistanceCounts& bestDistances) const {
        std::uint64_t summedSaved = 0;
        Choice best{lengthLimit, 4294967295.0};
        // Each threshold's candidates are the last one's with its own rows
        // applied: the counts wrap alike in either order.
        LiteralCounts candidateLiterals;
        DistanceCounts candidateDistances;
        std::copy(literals, literals + literalLengthCodeCount, candidateLiterals.begin());
        std::copy(distances, distances + distanceCodeCount, candidateDistances.begin());
        for (std::uint32_t threshold = noReplacement; threshold < lengthLimit; ++threshold) {
            // A length with no match has all-zero rows: nothing to apply, nothing new to price.
            if (matchCounts[threshold] != 0) {
                const LiteralCounts& literalRow = literalRows[threshold];
                const DistanceCounts& distanceRow = distanceRows[threshold];
                addCounts(candidateLiterals.data(), literalRow.data(), endOfBlock + 1, candidateLiterals.data());
                subtractCounts(candidateLiterals.data() + firstLengthSymbol, literalRow.data() + firstLengthSymbol,
                               literalLengthCodeCount - firstLengthSymbol);
                subtractCounts(candidateDistances.data(), distanceRow.data(), distanceCodeCount);
                summedSaved += savedExtraBits[threshold];
            } else if (threshold != noReplacement) {
                continue;
            }
            // Signed: replaced matches may save more extra bits than their literals cost.
            const double cost = price(candidateLiterals, candidateDistances) - static_cast<double>(summedSaved);
            if (cost < best.cost) {
                best = {threshold, cost};
                bestLiterals = candidateLiterals;
                bestDistances = candidateDistances;
            }
        }
        return best;
    }

private:
    std::array<LiteralCounts, lengthLimit> literalRows{};
    std::array<DistanceCounts, lengthLimit> distanceRows{};
    std::array<std::uint64_t, lengthLimit> savedExtraBits{};
    // Matches added per length: a length is seen while its count is above zero.
    std::array<std::uint32_t, lengthLimit> matchCounts{};
};
