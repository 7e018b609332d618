// A raw deflate compressor (RFC 1951) with one entry: the bytes, a block
// plan, the options, a sink for the stream, a progress report and a stop
// request. Any container around the stream (zlib, PNG chunks) is the
// caller's, and so is the plan: whoever knows the data's structure decides
// where blocks end and gives first estimates of their code lengths.
//
// Two passes: the refinement pass, a lazy parse priced by the plan's
// estimates, turns its symbol counts into better estimates and runs the
// final pass's forward parse behind it; the final pass then traces the
// cheapest parse back and writes it batch by batch, each batch a
// dynamic-Huffman block (or several, under the statistics split). Each step
// lives in a file of its own and takes what it uses as arguments; this class
// keeps only what lasts between compressions: the three Huffman coders and
// the match finder's memory, which each pass attaches to its data anew.
#pragma once

#include "deflate/BatchCoders.h"
#include "deflate/BlockPlan.h"
#include "deflate/ByteSink.h"
#include "deflate/CompressOptions.h"
#include "deflate/ProgressReport.h"
#include "deflate/StopRequest.h"

#include <cstdint>
#include <memory>

class MatchFinder;

class DeflateCompressor {
public:
    DeflateCompressor();
    ~DeflateCompressor();
    DeflateCompressor(const DeflateCompressor&) = delete;
    DeflateCompressor& operator=(const DeflateCompressor&) = delete;

    // Compresses input[0, inputSize), which must be followed by
    // MatchFinder::dataSpare zero bytes, under plan; the stream goes to sink
    // and ends on a whole byte (the last one padded with zero bits). Refuses
    // a plan that does not cover the data with rising block ends before
    // anything is written. progress hears each of the two passes from 0 to
    // 100 (the refinement only with options.costRefinement); the sink hears
    // beginStream between them. A stop request ends the compression within
    // milliseconds with EGraphicsAbort.
    void compress(const std::uint8_t* input, std::uint32_t inputSize, BlockPlan plan, const CompressOptions& options,
                  ByteSink& sink, const ProgressReport& progress = nullptr, const StopRequest& stop = StopRequest::none());

    // Frees the match finder's memory until the next compression.
    void releaseWorkspaces();
    // Whether any workspace is still held (none after a compression, normal or thrown).
    bool holdsWorkspaces() const { return finder != nullptr; }

private:
    // The match finder's memory, attached to data with the given search limit.
    MatchFinder& matchFinderFor(const std::uint8_t* input, std::uint32_t inputSize, std::uint32_t searchLimit);

    // The coders live as long as the compressor.
    BatchCoders coders;
    std::unique_ptr<MatchFinder> finder;
};

// Throws "INTERNAL ERROR - Invalid Block Plan" unless plan covers
// data[0, dataSize) exactly with rising block ends and known block types.
void checkBlockPlan(const std::uint8_t* input, std::uint32_t inputSize, const BlockPlan& plan);
