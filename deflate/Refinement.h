// The refinement pass: a lazy parse of the whole data priced with each
// block's current code-length estimates, whose symbols then yield new, better
// estimates for the final pass. Nothing is written. The searches it makes are
// read once more by the final pass's forward parse, which follows it block by
// block as each block's estimates become final; the pass hands that parse to
// its caller.
#pragma once

#include "deflate/BatchCoders.h"
#include "deflate/BlockPlan.h"
#include "deflate/CompressOptions.h"
#include "deflate/ParsePath.h"
#include "deflate/ProgressReport.h"
#include "deflate/StopRequest.h"

#include <cstdint>

class MatchFinder;

// Improves plan's estimates in place and returns the forward parse under
// the improved plan, not yet traced back. finder: memory for the leading
// search, attached to data. Reports progress from 0 to 100.
ParsePath refineBlockCodeLengths(const std::uint8_t* data, std::uint32_t dataSize, BlockPlan& plan,
                                 const CompressOptions& options, MatchFinder& finder, BatchCoders& coders,
                                 const ProgressReport& progress, const StopRequest& stop);
