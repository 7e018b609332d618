/*
 * Turns symbol counts into a price in bits for each literal/length symbol and distance code. Both
 * functions build a temporary Huffman code, copy its lengths out and replace the zero ones with
 * the length of a symbol known to have a count.
 */
#include "deflate/DeflateFormat.h"
#include "deflate/CodeLengthEstimates.h"

#include "deflate/PngHuffmanEncoder.h"

#include <algorithm>

namespace {

// Estimates use deflate's limit for literal/length and distance codes.
constexpr unsigned estimateMaxLength = maxCodeBits;
// A distance code that no match uses; its count of one yields a fallback length.
constexpr unsigned spareDistanceCode = distanceCodeCount;

}  // namespace

void estimateLiteralLengths(const std::uint32_t* counts, std::uint8_t* lengths) {
    PngHuffmanEncoder coder;
    std::copy(counts, counts + literalLengthCodeCount, coder.frequencies.begin());
    coder.buildCode(estimateMaxLength);
    for (unsigned symbol = 0; symbol < literalLengthCodeCount; ++symbol) {
        lengths[symbol] = coder.codeLengths[symbol] != 0 ? coder.codeLengths[symbol] : coder.codeLengths[endOfBlock];
    }
}

void estimateDistanceLengths(const std::uint32_t* counts, std::uint8_t minimumLength, std::uint8_t* lengths) {
    PngHuffmanEncoder coder;
    std::copy(counts, counts + distanceCodeCount, coder.frequencies.begin());
    // Index 30 lies just past the copied counts, so no real code's count is changed.
    coder.frequencies[spareDistanceCode] = 1;
    coder.buildCode(estimateMaxLength);
    // The minimum raises only the fallback: with a spare length of 4 and a minimum of 6, unseen
    // codes cost 6 while a seen one of length 3 stays at 3.
    const std::uint8_t fallback = std::max(coder.codeLengths[spareDistanceCode], minimumLength);
    for (unsigned code = 0; code < distanceCodeCount; ++code) {
        lengths[code] = coder.codeLengths[code] != 0 ? coder.codeLengths[code] : fallback;
    }
}
