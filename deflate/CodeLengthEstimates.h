// Estimated code lengths from symbol counts, as the passes price literals and
// matches: each symbol's length in a Huffman code built from the counts, and a
// fallback length for symbols that did not occur, so that every symbol has a
// price even if it was not seen in the counts.
#pragma once

#include <cstdint>

// 286 literal/length counts as given (the caller makes sure end-of-block has a
// count); a symbol without a code costs what end-of-block costs.
void estimateLiteralLengths(const std::uint32_t* counts, std::uint8_t* lengths);

// 30 distance counts plus one count for the unused code 30, whose length
// prices the codes that did not occur, but never below minimumLength.
void estimateDistanceLengths(const std::uint32_t* counts, std::uint8_t minimumLength, std::uint8_t* lengths);
