// A lower bound of a histogram's Huffman cost (histogramCost) that follows
// the histogram as single counts change. No prefix code spends fewer bits
// than the entropy, (T ln T - sum of c ln c) / ln 2 for counts c of total T,
// and both sums move by a term or two when one count changes, where the
// cost itself must be found anew. A choice that only wants a cost below one
// it has can pass over the histograms whose bound is not.
#pragma once

#include "deflate/CountMask.h"
#include "deflate/NaturalLog.h"

#include <cstdint>
#include <limits>

class EntropyBound {
public:
    // The bound of these counts, from scratch.
    EntropyBound(const std::uint32_t* counts, std::uint32_t n) : size(n) {
        forEachCountAbove(counts, n, 0u, [&](std::uint32_t i) { change(0, counts[i]); });
    }
    // One count went from before to after.
    void change(std::uint32_t before, std::uint32_t after) {
        total += static_cast<double>(after) - static_cast<double>(before);
        logSum += countLog(after) - countLog(before);
    }
    // At most histogramCost of the counts as they now are. The sums' rounding
    // is some thousandths of a bit at most for totals this small, which the
    // bit taken off covers. Minus infinity where the cost could pass 32 bits
    // and wrap: no code is longer than size - 1 bits, or one bit for a
    // single symbol, so below total * size = 2^32 it cannot.
    double bound() const {
        if (total == 0) return 0;
        if (total * size >= 4294967296.0) return -std::numeric_limits<double>::infinity();
        return (total * naturalLogOfCount(static_cast<std::uint32_t>(total)) - logSum) / naturalLog(2.0) - 1.0;
    }

private:
    // c ln c, nothing for a count of 0 or 1.
    static double countLog(std::uint32_t count) {
        return count > 1 ? static_cast<double>(count) * naturalLogOfCount(count) : 0.0;
    }

    std::uint32_t size;
    double total = 0;
    double logSum = 0;
};
