// Decides, match by match, whether a short match (3 to 11 bytes) of a batch
// is cheaper written as its literal bytes, and adjusts the batch's counts to
// that decision, so that the codes built afterwards fit what is really written.
#pragma once

#include <cstdint>

struct BatchCoders;
class SymbolBuffer;

// Reads the short matches of buffer (their bytes from data) and the counts of
// the coders; on return `matchKept` is 0 for every match to be written as
// literals and the coders hold the counts of the batch as it will be written.
// The codes are not built here.
void decideReplacements(const std::uint8_t* data, SymbolBuffer& buffer, BatchCoders& coders);
