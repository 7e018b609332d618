// Splits a batch where its mix of literal/length symbols changes, and writes
// each part as a dynamic block with codes of its own. The batch's codes must
// be built already: a batch that stays whole is written with them.
#pragma once

#include <cstdint>

class BitWriter;
struct BatchCoders;
class SymbolBuffer;

// Writes the batch of buffer (the bytes of replaced matches from data) as one
// or more blocks; BFINAL only on the last, and only when final.
void splitByStatistics(bool final, const std::uint8_t* data, const SymbolBuffer& buffer, BatchCoders& coders,
                       BitWriter& writer);

// Estimated bits of a block of n symbols (end-of-block included) with this
// literal/length histogram of 288 counts, header included.
std::int64_t entropyCost(const std::uint32_t* histogram, std::uint64_t n);
std::int64_t mergedEntropyCost(const std::uint32_t* first, const std::uint32_t* second, std::uint64_t n);
