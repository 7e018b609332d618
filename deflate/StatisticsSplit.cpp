// Splits a batch where its mix of literal/length symbols changes: two windows
// of 100 symbols slide along the batch, and where their histograms differ
// most the batch may be cut. Neighbouring parts are then joined again while an
// entropy estimate, which counts a block header, says one block is cheaper
// than two. Each remaining part is written as a dynamic block of its own.
#include "deflate/DeflateFormat.h"
#include "deflate/StatisticsSplit.h"

#include "deflate/BlockEmission.h"
#include "deflate/BatchCoders.h"
#include "deflate/Log2.h"
#include "deflate/SymbolBuffer.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

namespace {

// The two windows are this many symbols each.
constexpr std::uint32_t windowLength = 100;
// Batches with fewer literal/length symbols are written whole.
constexpr std::uint32_t smallestSplitBatch = 1000;
// Each span of this many symbols proposes up to three cuts.
constexpr std::uint32_t spanLength = 16384;
// The estimated cost of a block header, in bits, besides the code lengths.
constexpr double headerBits = 70;

using LiteralHistogram = std::array<std::uint32_t, literalLengthAlphabetSize>;
using DistanceHistogram = std::array<std::uint32_t, distanceCodeCount>;

// The batch's literal/length symbols as written: replaced matches are their
// literal bytes. Per entry the symbol (a byte, or 256 + length), the distance
// of a match, and the code the windows count (the byte, or the length symbol).
struct ExpandedSymbols {
    std::vector<std::uint16_t> symbols;
    std::vector<std::uint16_t> distances;
    std::vector<std::uint16_t> codes;

    std::uint32_t size() const { return static_cast<std::uint32_t>(symbols.size()); }
};

void expand(const std::uint8_t* data, const SymbolBuffer& buffer, ExpandedSymbols& expanded) {
    const auto literal = [&](std::uint32_t byte) {
        expanded.symbols.push_back(static_cast<std::uint16_t>(byte));
        expanded.distances.push_back(0);
        expanded.codes.push_back(static_cast<std::uint16_t>(byte));
    };
    const auto match = [&](std::uint32_t length, std::uint32_t distance) {
        std::uint32_t symbol, extraBits, extraValue;
        lengthCode(length, symbol, extraBits, extraValue);
        expanded.symbols.push_back(static_cast<std::uint16_t>(SymbolBuffer::matchSlotBase + length));
        expanded.distances.push_back(static_cast<std::uint16_t>(distance));
        expanded.codes.push_back(static_cast<std::uint16_t>(symbol));
    };
    buffer.forEachWritten(data, literal, match);
}

// The first index of range with the largest value above 0, or -1.
std::int64_t firstLargest(const std::vector<std::uint32_t>& values, std::uint32_t from, std::uint32_t to) {
    std::int64_t best = -1;
    std::uint32_t bestValue = 0;
    for (std::uint32_t i = from; i <= to; ++i) {
        if (values[i] > bestValue) {
            bestValue = values[i];
            best = i;
        }
    }
    return best;
}

// Cut list: 0, the cuts where the two windows' histograms differ most, then n.
std::vector<std::uint32_t> findCuts(const std::vector<std::uint16_t>& codes) {
    const auto n = static_cast<std::uint32_t>(codes.size());
    // Window distance: the sum over all codes of |A - B|, updated per changed code.
    std::array<std::int32_t, literalLengthAlphabetSize> windowA{};
    std::array<std::int32_t, literalLengthAlphabetSize> windowB{};
    std::uint32_t windowDistance = 0;
    const auto change = [&](std::array<std::int32_t, literalLengthAlphabetSize>& window, std::uint32_t code, std::int32_t by) {
        windowDistance -= static_cast<std::uint32_t>(std::abs(windowA[code] - windowB[code]));
        window[code] += by;
        windowDistance += static_cast<std::uint32_t>(std::abs(windowA[code] - windowB[code]));
    };
    for (std::uint32_t i = 0; i < windowLength; ++i) change(windowA, codes[i], 1);
    for (std::uint32_t i = windowLength; i < 2 * windowLength; ++i) change(windowB, codes[i], 1);

    std::vector<std::uint32_t> remembered(n, 0);
    std::vector<std::uint32_t> cuts{0};
    // Spans start every spanLength symbols; the last one holds at least one window position.
    const std::uint32_t spans = (n + spanLength - 2 * windowLength - 1) / spanLength;
    for (std::uint32_t span = 0; span < spans; ++span) {
        const std::uint32_t start = span * spanLength + windowLength;
        const std::uint32_t end = std::min(start + spanLength - 1, n - windowLength - 1);
        for (std::uint32_t i = start; i <= end; ++i) {
            change(windowA, codes[i - windowLength], -1);
            change(windowB, codes[i + windowLength], 1);
            change(windowB, codes[i], -1);
            change(windowA, codes[i], 1);
            remembered[i] = windowDistance;
        }
        // A span whose windows never differ proposes no cut.
        const std::int64_t main = firstLargest(remembered, start, end);
        if (main < 0) continue;
        const auto mainIndex = static_cast<std::uint32_t>(main);
        const std::uint32_t low = std::max(cuts.back() + windowLength, start);
        if (mainIndex >= windowLength && low <= mainIndex - windowLength) {
            const std::int64_t left = firstLargest(remembered, low, mainIndex - windowLength);
            if (left >= 0) cuts.push_back(static_cast<std::uint32_t>(left) + 1);
        }
        cuts.push_back(mainIndex + 1);
        if (mainIndex + windowLength <= end) {
            const std::int64_t right = firstLargest(remembered, mainIndex + windowLength, end);
            if (right >= 0) cuts.push_back(static_cast<std::uint32_t>(right) + 1);
        }
    }
    cuts.push_back(n);
    return cuts;
}

// A part of the batch: its entries, histograms and estimated cost;
// distances do not enter the costs.
struct Part {
    std::uint32_t begin;
    std::uint32_t end;
    LiteralHistogram literals;
    DistanceHistogram distances;
    std::int64_t cost;
};

std::vector<Part> measureParts(const ExpandedSymbols& expanded, const std::vector<std::uint32_t>& cuts) {
    std::vector<Part> parts;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        Part part{cuts[k], cuts[k + 1], {}, {}, 0};
        for (std::uint32_t i = part.begin; i < part.end; ++i) {
            ++part.literals[expanded.codes[i]];
            if (expanded.symbols[i] >= SymbolBuffer::matchSlotBase) {
                std::uint32_t code, extraBits, extraValue;
                distanceCode(expanded.distances[i], code, extraBits, extraValue);
                ++part.distances[code];
            }
        }
        part.cost = entropyCost(part.literals.data(), part.end - part.begin + 1);
        parts.push_back(part);
    }
    return parts;
}

// Joins the neighbouring pair that gains most while the gain is not negative.
void mergeParts(std::vector<Part>& parts) {
    const auto pairCost = [&](std::size_t k) {
        return mergedEntropyCost(parts[k].literals.data(), parts[k + 1].literals.data(),
                                 static_cast<std::uint64_t>(parts[k + 1].end - parts[k].begin) + 1);
    };
    std::vector<std::int64_t> merged(parts.size(), 0);
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) merged[k] = pairCost(k);
    while (parts.size() > 1) {
        std::size_t best = 0;
        std::int64_t bestGain = parts[0].cost + parts[1].cost - merged[0];
        for (std::size_t k = 1; k + 1 < parts.size(); ++k) {
            const std::int64_t gain = parts[k].cost + parts[k + 1].cost - merged[k];
            if (gain > bestGain) {
                bestGain = gain;
                best = k;
            }
        }
        if (bestGain < 0) break;
        Part& joined = parts[best];
        const Part& next = parts[best + 1];
        joined.end = next.end;
        for (std::uint32_t i = 0; i < literalLengthAlphabetSize; ++i) joined.literals[i] += next.literals[i];
        for (std::uint32_t i = 0; i < distanceCodeCount; ++i) joined.distances[i] += next.distances[i];
        joined.cost = entropyCost(joined.literals.data(), joined.end - joined.begin + 1);
        parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(best) + 1);
        merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(best) + 1);
        if (best + 1 < parts.size()) merged[best] = pairCost(best);
        if (best > 0) merged[best - 1] = pairCost(best - 1);
    }
}

// More than two parts are kept only when together they cost less than the whole batch.
bool betterWhole(const std::vector<Part>& parts, std::uint32_t n) {
    if (parts.size() == 1) return true;
    if (parts.size() == 2) return false;
    LiteralHistogram whole{};
    std::int64_t partCosts = 0;
    for (const Part& part : parts) {
        for (std::uint32_t i = 0; i < literalLengthAlphabetSize; ++i) whole[i] += part.literals[i];
        partCosts += part.cost;
    }
    return entropyCost(whole.data(), static_cast<std::uint64_t>(n) + 1) <= partCosts;
}

// Each part a block with codes built from its own histograms.
void writeParts(bool final, const ExpandedSymbols& expanded, const std::vector<Part>& parts, BatchCoders& coders,
                BitWriter& writer) {
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const Part& part = parts[k];
        coders.literalCoder.frequencies = part.literals;
        coders.literalCoder.frequencies[endOfBlock] = 1;
        coders.distanceCoder.frequencies.fill(0);
        std::copy(part.distances.begin(), part.distances.end(), coders.distanceCoder.frequencies.begin());
        coders.buildCodes();
        writeDynamicHeader(final && k + 1 == parts.size(), coders, writer);
        SymbolWriter symbolWriter(coders, writer);
        for (std::uint32_t i = part.begin; i < part.end; ++i) {
            if (expanded.symbols[i] < SymbolBuffer::matchSlotBase) {
                symbolWriter.literal(expanded.symbols[i]);
            } else {
                symbolWriter.match(expanded.symbols[i] - SymbolBuffer::matchSlotBase, expanded.distances[i]);
            }
        }
        symbolWriter.endOfBlock();
    }
}

}  // namespace

std::int64_t entropyCost(const std::uint32_t* histogram, std::uint64_t n) {
    std::uint32_t used = 0;
    double sum = 0;
    for (std::uint32_t i = 0; i < literalLengthAlphabetSize; ++i) {
        if (histogram[i] == 0) continue;
        ++used;
        if (histogram[i] > 1) {
            const double count = histogram[i];
            sum += count * log2Of(count);
        }
    }
    const double size = static_cast<double>(n);
    const double symbolKinds = used;
    const double kindBits = used > 0 ? symbolKinds * log2Of(symbolKinds) : 0.0;
    return static_cast<std::int64_t>(size * log2Of(size) + kindBits + headerBits - sum);
}

std::int64_t mergedEntropyCost(const std::uint32_t* first, const std::uint32_t* second, std::uint64_t n) {
    LiteralHistogram sum;
    for (std::uint32_t i = 0; i < literalLengthAlphabetSize; ++i) sum[i] = first[i] + second[i];
    return entropyCost(sum.data(), n);
}

void splitByStatistics(bool final, const std::uint8_t* data, const SymbolBuffer& buffer, BatchCoders& coders,
                       BitWriter& writer) {
    // The expanded list holds every literal/length symbol the batch writes,
    // so its length is the batch's symbol count: the coders' counts are
    // already used up by the batch's codes.
    ExpandedSymbols expanded;
    expand(data, buffer, expanded);
    const std::uint32_t n = expanded.size();
    std::vector<Part> parts;
    if (n >= smallestSplitBatch) {
        parts = measureParts(expanded, findCuts(expanded.codes));
        mergeParts(parts);
    }
    if (parts.empty() || betterWhole(parts, n)) {
        writeDynamicHeader(final, coders, writer);
        writeSymbols(buffer, data, coders, writer);
        return;
    }
    writeParts(final, expanded, parts, coders, writer);
}
