// The bit cost of coding a histogram with an optimal Huffman code, without a
// length limit: the sum of the weights of all internal nodes of the tree, or a
// single used symbol's count (one bit each). The block planner compares these
// costs to decide which rows and groups belong together.
#pragma once

#include <cstdint>

// The same cost; callers may hand over counts they no longer need.
std::uint32_t huffmanCost(std::uint32_t* counts, std::uint32_t n);
// The input survives.
std::uint32_t histogramCost(const std::uint32_t* counts, std::uint32_t n);
// Cost of the element-wise sum a + b.
std::uint32_t mergedHistogramCost(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t n);
