// The final pass's second half: the traced cheapest parse is walked batch by
// batch; each batch gets Huffman codes built from its own counts (after the
// replacement analysis has adjusted them) and is written as one dynamic
// block, or as several under the statistics split. With more than one thread
// the next batch is prepared while the last one is written.
#pragma once

#include "deflate/BatchCoders.h"
#include "deflate/BitWriter.h"
#include "deflate/BlockPlan.h"
#include "deflate/CompressOptions.h"
#include "deflate/ProgressReport.h"
#include "deflate/StopRequest.h"

#include <cstdint>

class ParsePath;
class SymbolBuffer;

// Writes data under plan along path, which traceBack has prepared; BFINAL
// on the last block. Reports progress from 0 to 100 on the calling thread.
void writeAlongPath(const std::uint8_t* data, std::uint32_t dataSize, const BlockPlan& plan, ParsePath& path,
                    const CompressOptions& options, BatchCoders& coders, BitWriter& writer,
                    const ProgressReport& progress, const StopRequest& stop);

// One batch from the traced path: fills buffer (cleared first) from
// cursor.position and counts its symbols in coders (reset by the caller),
// end-of-block included; moves the cursor on. True once the data's end is reached.
bool gatherSymbols(const std::uint8_t* data, std::uint32_t dataSize, const BlockPlan& plan, PlanCursor& cursor,
                   ParsePath& path, SymbolBuffer& buffer, BatchCoders& coders);
