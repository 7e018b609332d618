// Splits a chunk where its mix of literal/length symbols changes: two windows
// of 100 symbols slide along the chunk, and where their histograms differ
// most the chunk may be cut. Neighbouring parts are then joined again while an
// entropy estimate, which counts a block header, says one block is cheaper
// than two. Each remaining part is written as a dynamic block of its own.
#include "deflate/CodeTables.h"
#include "deflate/DeflateCompressor.h"
#include "deflate/Log2.h"

#include <array>
#include <cstdlib>
#include <vector>

namespace {

// The two windows are this many symbols each.
constexpr std::uint32_t windowLength = 100;
// Chunks with fewer literal/length symbols are written whole.
constexpr std::uint32_t smallestSplitChunk = 1000;
// Each segment of this many symbols proposes up to three cuts.
constexpr std::uint32_t segmentLength = 16384;
// The estimated cost of a block header, in bits, besides the code lengths.
constexpr double headerBits = 70;
constexpr unsigned codeMaxLength = 15;
constexpr unsigned endOfBlock = 256;

using LiteralHistogram = std::array<std::uint32_t, 288>;
using DistanceHistogram = std::array<std::uint32_t, 30>;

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

}  // namespace

std::int64_t DeflateCompressor::entropyCost(const std::uint32_t* histogram, std::uint64_t n) {
    std::uint32_t used = 0;
    double sum = 0;
    for (std::uint32_t i = 0; i < 288; ++i) {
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

std::int64_t DeflateCompressor::mergedEntropyCost(const std::uint32_t* first, const std::uint32_t* second,
                                          std::uint64_t n) {
    LiteralHistogram sum;
    for (std::uint32_t i = 0; i < 288; ++i) sum[i] = first[i] + second[i];
    return entropyCost(sum.data(), n);
}

void DeflateCompressor::splitByStatistics(bool final, BitWriter& writer) {
    std::uint64_t total = 0;
    for (std::uint32_t i = 0; i < 286; ++i) total += literalCoder.frequencies[i];
    const std::uint64_t symbolTotal = total - 1;  // without end-of-block
    if (symbolTotal < smallestSplitChunk) {
        writeDynamicHeader(final, writer);
        writeSymbols(writer);
        return;
    }
    const auto n = static_cast<std::uint32_t>(symbolTotal);

    // The expanded symbol list: replaced matches become their literal bytes.
    std::vector<std::uint16_t> expanded;
    std::vector<std::uint16_t> distances;
    std::vector<std::uint16_t> codes;
    expanded.reserve(n);
    distances.reserve(n);
    codes.reserve(n);
    for (std::uint32_t slot = 0; slot < symbolCount;) {
        const std::uint32_t value = symbols[slot];
        if (value < 256) {
            expanded.push_back(static_cast<std::uint16_t>(value));
            distances.push_back(0);
            codes.push_back(static_cast<std::uint16_t>(value));
            slot += 1;
            continue;
        }
        const std::uint32_t length = value - 256;
        if (matchKept[slot]) {
            std::uint32_t symbol, extraBits, extraValue;
            lengthCode(length, symbol, extraBits, extraValue);
            expanded.push_back(static_cast<std::uint16_t>(value));
            distances.push_back(symbols[slot + 1]);
            codes.push_back(static_cast<std::uint16_t>(symbol));
        } else {
            for (std::uint32_t i = 0; i < length; ++i) {
                const std::uint8_t byte = data[matchSources[slot] + i];
                expanded.push_back(byte);
                distances.push_back(0);
                codes.push_back(byte);
            }
        }
        slot += 2;
    }

    // Window distance: the sum over all codes of |A - B|, updated per changed code.
    std::array<std::int32_t, 288> windowA{};
    std::array<std::int32_t, 288> windowB{};
    std::uint32_t windowDistance = 0;
    const auto change = [&](std::array<std::int32_t, 288>& window, std::uint32_t code, std::int32_t by) {
        windowDistance -= static_cast<std::uint32_t>(std::abs(windowA[code] - windowB[code]));
        window[code] += by;
        windowDistance += static_cast<std::uint32_t>(std::abs(windowA[code] - windowB[code]));
    };
    for (std::uint32_t i = 0; i < windowLength; ++i) change(windowA, codes[i], 1);
    for (std::uint32_t i = windowLength; i < 2 * windowLength; ++i) change(windowB, codes[i], 1);

    std::vector<std::uint32_t> remembered(n, 0);
    std::vector<std::uint32_t> cuts{0};
    // Segments start every segmentLength symbols; the last one holds at least one window position.
    const std::uint32_t segments = (n + segmentLength - 2 * windowLength - 1) / segmentLength;
    for (std::uint32_t segment = 0; segment < segments; ++segment) {
        const std::uint32_t start = segment * segmentLength + windowLength;
        const std::uint32_t end = std::min(start + segmentLength - 1, n - windowLength - 1);
        for (std::uint32_t i = start; i <= end; ++i) {
            change(windowA, codes[i - windowLength], -1);
            change(windowB, codes[i + windowLength], 1);
            change(windowB, codes[i], -1);
            change(windowA, codes[i], 1);
            remembered[i] = windowDistance;
        }
        // A segment whose windows never differ proposes no cut.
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

    // Parts: histograms and entropy costs; distances do not enter the costs.
    struct Part {
        std::uint32_t begin;
        std::uint32_t end;
        LiteralHistogram literals;
        DistanceHistogram distances;
        std::int64_t cost;
    };
    std::vector<Part> parts;
    for (std::size_t k = 0; k + 1 < cuts.size(); ++k) {
        Part part{cuts[k], cuts[k + 1], {}, {}, 0};
        for (std::uint32_t i = part.begin; i < part.end; ++i) {
            ++part.literals[codes[i]];
            if (expanded[i] >= 256) {
                std::uint32_t code, extraBits, extraValue;
                distanceCode(distances[i], code, extraBits, extraValue);
                ++part.distances[code];
            }
        }
        part.cost = entropyCost(part.literals.data(), part.end - part.begin + 1);
        parts.push_back(part);
    }
    const auto pairCost = [&](std::size_t k) {
        return mergedEntropyCost(parts[k].literals.data(), parts[k + 1].literals.data(),
                                 static_cast<std::uint64_t>(parts[k + 1].end - parts[k].begin) + 1);
    };
    std::vector<std::int64_t> merged(parts.size(), 0);
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) merged[k] = pairCost(k);

    // Join the pair that gains most while the gain is not negative.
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
        for (std::uint32_t i = 0; i < 288; ++i) joined.literals[i] += next.literals[i];
        for (std::uint32_t i = 0; i < 30; ++i) joined.distances[i] += next.distances[i];
        joined.cost = entropyCost(joined.literals.data(), joined.end - joined.begin + 1);
        parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(best) + 1);
        merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(best) + 1);
        if (best + 1 < parts.size()) merged[best] = pairCost(best);
        if (best > 0) merged[best - 1] = pairCost(best - 1);
    }
    bool oneBlock = parts.size() == 1;
    if (parts.size() > 2) {
        LiteralHistogram whole{};
        std::int64_t partCosts = 0;
        for (const Part& part : parts) {
            for (std::uint32_t i = 0; i < 288; ++i) whole[i] += part.literals[i];
            partCosts += part.cost;
        }
        oneBlock = entropyCost(whole.data(), static_cast<std::uint64_t>(n) + 1) <= partCosts;
    }

    if (oneBlock) {
        writeDynamicHeader(final, writer);
        writeSymbols(writer);
        return;
    }
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const Part& part = parts[k];
        literalCoder.frequencies = part.literals;
        literalCoder.frequencies[endOfBlock] = 1;
        distanceCoder.frequencies.fill(0);
        std::copy(part.distances.begin(), part.distances.end(), distanceCoder.frequencies.begin());
        literalCoder.buildCode(codeMaxLength);
        distanceCoder.buildCode(codeMaxLength);
        writeDynamicHeader(final && k + 1 == parts.size(), writer);
        for (std::uint32_t i = part.begin; i < part.end; ++i) {
            if (expanded[i] < 256) {
                writeLiteral(expanded[i], writer);
            } else {
                writeMatch(expanded[i] - 256u, distances[i], writer);
            }
        }
        writeEndOfBlock(writer);
    }
}
