// The exact mode's write: the smallest PNG file that holds every sample of
// an image. Every exact format the image allows is a candidate (and a
// palette in several orders); each is first compressed quickly (the fastest
// search, no refinement) to see which can win, then the best few are
// compressed with the user's settings and the smallest file is kept, the
// simpler format on equal size. Every choice depends on the image alone, so
// the bytes are the same for every thread count.
#pragma once

#include "deflate/DeflateCompressor.h"
#include "image/ExactImage.h"
#include "png/writer/EncodeDriver.h"

#include "image/ByteOutput.h"
#include <string>

struct ExactWriteResult {
    // The chosen format, as ExactCandidate::name says it.
    std::string format;
    std::uint64_t bytes = 0;
};

ExactWriteResult writeExactPng(ByteOutput& output, const ExactImage& image, const PngWriteOptions& options,
                               DeflateCompressor& compressor, const ProgressReport& progress,
                               const StopRequest& stop);
