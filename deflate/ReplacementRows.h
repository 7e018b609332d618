// What the short matches of a stretch of symbols would turn into if they were
// written as their literal bytes, collected per match length (3 to 11): a row
// of literal/length counts (the bytes, and the length symbols to take away),
// a row of distance counts to take away, and the extra bits saved. From the
// rows a threshold length is chosen: the stretch is priced as if every short
// match up to it were replaced, and the cheapest threshold wins. The batch's
// replacement analysis and a planner's trial parse both choose this way; they
// differ in how they price a pair of histograms. The trial's price, the
// Huffman codes' costs, never falls below the entropy, so the trial passes
// over the thresholds whose entropy already loses.
#pragma once

#include "deflate/CountMask.h"
#include "deflate/CountSums.h"
#include "deflate/DeflateFormat.h"
#include "deflate/EntropyBound.h"
#include "deflate/HuffmanCost.h"
#include "deflate/SymbolBuffer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>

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
        return chooseAmong<false>(literals, distances, price, bestLiterals, bestDistances);
    }
    // The same choice priced by the Huffman codes' costs: histogramCost of the
    // candidate literals plus that of the candidate distances. A threshold
    // whose entropy bound, less the bits it saves, is not below the best
    // price so far cannot win, and is not priced: most lose by more than a
    // Huffman code exceeds the entropy, which follows the rows' few counts.
    Choice chooseByHuffmanCost(const std::uint32_t* literals, const std::uint32_t* distances,
                               LiteralCounts& bestLiterals, DistanceCounts& bestDistances) const {
        const auto price = [](const LiteralCounts& candidateLiterals, const DistanceCounts& candidateDistances) {
            return static_cast<double>(histogramCost(candidateLiterals.data(), literalLengthCodeCount)) +
                   static_cast<double>(histogramCost(candidateDistances.data(), distanceCodeCount));
        };
        return chooseAmong<true>(literals, distances, price, bestLiterals, bestDistances);
    }

private:
    template <bool bounded, class Price>
    Choice chooseAmong(const std::uint32_t* literals, const std::uint32_t* distances, Price&& price,
                       LiteralCounts& bestLiterals, DistanceCounts& bestDistances) const {
        std::uint64_t summedSaved = 0;
        Choice best{lengthLimit, 4294967295.0};
        // Each threshold's candidates are the last one's with its own rows
        // applied: the counts wrap alike in either order.
        LiteralCounts candidateLiterals;
        DistanceCounts candidateDistances;
        std::copy(literals, literals + literalLengthCodeCount, candidateLiterals.begin());
        std::copy(distances, distances + distanceCodeCount, candidateDistances.begin());
        std::optional<EntropyBound> literalBound;
        std::optional<EntropyBound> distanceBound;
        if constexpr (bounded) {
            literalBound.emplace(candidateLiterals.data(), literalLengthCodeCount);
            distanceBound.emplace(candidateDistances.data(), distanceCodeCount);
        }
        for (std::uint32_t threshold = noReplacement; threshold < lengthLimit; ++threshold) {
            // A length with no match has all-zero rows: nothing to apply, nothing new to price.
            if (matchCounts[threshold] != 0) {
                const LiteralCounts& literalRow = literalRows[threshold];
                const DistanceCounts& distanceRow = distanceRows[threshold];
                if constexpr (bounded) {
                    // The rows' few counts one by one, each moving the bounds.
                    forEachCountAbove(literalRow.data(), literalLengthCodeCount, 0u, [&](std::uint32_t i) {
                        const std::uint32_t before = candidateLiterals[i];
                        const std::uint32_t after = i <= endOfBlock ? before + literalRow[i] : before - literalRow[i];
                        candidateLiterals[i] = after;
                        literalBound->change(before, after);
                    });
                    forEachCountAbove(distanceRow.data(), distanceCodeCount, 0u, [&](std::uint32_t i) {
                        const std::uint32_t before = candidateDistances[i];
                        const std::uint32_t after = before - distanceRow[i];
                        candidateDistances[i] = after;
                        distanceBound->change(before, after);
                    });
                } else {
                    addCounts(candidateLiterals.data(), literalRow.data(), endOfBlock + 1, candidateLiterals.data());
                    subtractCounts(candidateLiterals.data() + firstLengthSymbol,
                                   literalRow.data() + firstLengthSymbol, literalLengthCodeCount - firstLengthSymbol);
                    subtractCounts(candidateDistances.data(), distanceRow.data(), distanceCodeCount);
                }
                summedSaved += savedExtraBits[threshold];
            } else if (threshold != noReplacement) {
                continue;
            }
            // Signed: replaced matches may save more extra bits than their literals cost.
            const double saved = static_cast<double>(summedSaved);
            if constexpr (bounded) {
                if (literalBound->bound() + distanceBound->bound() - saved >= best.cost) continue;
            }
            const double cost = price(candidateLiterals, candidateDistances) - saved;
            if (cost < best.cost) {
                best = {threshold, cost};
                bestLiterals = candidateLiterals;
                bestDistances = candidateDistances;
            }
        }
        return best;
    }

    std::array<LiteralCounts, lengthLimit> literalRows{};
    std::array<DistanceCounts, lengthLimit> distanceRows{};
    std::array<std::uint64_t, lengthLimit> savedExtraBits{};
    // Matches added per length: a length is seen while its count is above zero.
    std::array<std::uint32_t, lengthLimit> matchCounts{};
};
