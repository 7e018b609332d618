// Writes one BitmapImage as a PNG file: 8-bit RGB, not interlaced, its image
// data compressed by our own deflate. The encoder keeps only what lasts
// between writes: the user's options and the compressor (with its three
// Huffman coders). Everything that belongs to one write, the borrowed image
// and stream, the filtered image, the row tables, the plan and the chunk
// under construction, lives in a PngWrite that writeImage creates as a local
// and hands to the steps, so it is released on every exit by scope.
#pragma once

#include "deflate/DeflateCompressor.h"
#include "image/BitmapImage.h"
#include "image/BitmapImageCoder.h"

#include <cstdint>
#include <ostream>

class PngEncoder : public BitmapImageEncoder {
public:
    // Object, options, write, progress (PngEncoder.cpp)
    PngEncoder();
    ~PngEncoder() override;
    void setCompressionLevel(std::int32_t level);
    void setUseFilters(bool use);
    void writeImage(std::ostream& output, const BitmapImage& image) override;
    // Frees the compressor's workspaces; the rest of a write goes with its PngWrite.
    void releaseBuffers();
    // Called from the thread that runs writeImage only; throws EGraphicsAbort
    // when the callback asks to stop.
    void reportProgress(std::uint64_t percent);
    static double log2Of(double x);

    // Options, kept across writes.
    std::int32_t compressionLevel = 2;
    std::uint32_t filterMask = 0xFFFFFFFF;
    bool costRefinement = false;
    bool replacementAnalysis = true;
    bool statisticsSplit = false;
    // Threads a write may use; every count gives the same bytes.
    std::uint32_t threadCount = 1;

    // The compressor and its coders live as long as the encoder.
    DeflateCompressor compressor;
};
