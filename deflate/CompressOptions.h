// The settings of one compression, as a compression library takes them: one
// value handed to the compressor's entry and passed on to each pass. Every
// thread count gives the same bytes; every other setting changes them.
#pragma once

#include <cstdint>

struct CompressOptions {
    // Candidates one match search looks at; noSearchLimit walks whole chains.
    static constexpr std::uint32_t noSearchLimit = 0xFFFFFFFF;

    std::uint32_t searchLimit = 128;
    // A lazy parse under the plan's estimates improves them before the final pass.
    bool costRefinement = true;
    // Short matches may be written as their literal bytes where that is cheaper.
    bool replacementAnalysis = true;
    // Batches are split into several blocks where their symbol statistics change.
    bool statisticsSplit = false;
    // Threads the compression may use, the caller's own included (0 counts as 1).
    std::uint32_t threadCount = 1;
    // A batch is written with the fixed code of RFC 1951 when that is
    // shorter than its own dynamic code with the header that states it, as
    // for the few symbols of a tiny image. Off, every block is dynamic.
    bool fixedCodeWhenShorter = false;
};
