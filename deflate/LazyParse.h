// The refinement pass's parse of one batch: greedy with one byte of look
// ahead, priced with the current block's estimated code lengths. A batch ends
// at the block's end or when the symbol buffer is full.
#pragma once

#include "deflate/BatchCoders.h"
#include "deflate/BlockPlan.h"
#include "deflate/StopRequest.h"

#include <cstdint>

class MatchSearch;
class SymbolBuffer;

// Fills buffer (cleared first) from cursor.position within the cursor's
// block, entering every position it passes into search, and counts the
// symbols in coders (reset by the caller), end-of-block included. Advances
// cursor.position, not its block. True once the data's end is reached.
bool lazyParseBatch(const std::uint8_t* data, std::uint32_t dataSize, const BlockPlan& plan, PlanCursor& cursor,
                    MatchSearch& search, SymbolBuffer& buffer, BatchCoders& coders, StopPoll& stop);
