// Writes one BitmapImage as a PNG file: 8-bit RGB, not interlaced, its image
// data compressed by our own deflate. The encoder keeps only what lasts
// between writes: the user's options and the compressor (with its three
// Huffman coders). A write runs as phases over values (EncodeDriver.h), so
// everything that belongs to one write is released on every exit by scope.
#pragma once

#include "deflate/DeflateCompressor.h"
#include "image/BitmapImage.h"
#include "image/BitmapImageCoder.h"
#include "image/ExactImage.h"
#include "png/writer/EncodeDriver.h"
#include "png/writer/ExactWrite.h"
#include "png/writer/OutputRows.h"

#include <cstdint>
#include <functional>

class PngEncoder : public BitmapImageEncoder, public PngWriteOptions {
public:
    PngEncoder();
    ~PngEncoder() override;
    void setCompressionLevel(std::int32_t level);
    void setUseFilters(bool use);
    void writeImage(ByteOutput& output, const BitmapImage& image) override;
    // Any rows in their own pixel format.
    void writeRows(ByteOutput& output, OutputRows rows);
    // The smallest file that keeps every sample of image, with its
    // ancillary chunks carried over (ExactWrite.h).
    ExactWriteResult writeExactImage(ByteOutput& output, const ExactImage& image);
    // Frees the compressor's workspaces.
    void releaseBuffers();
    // Called from the thread that runs writeImage only; throws EGraphicsAbort
    // when the callback asks to stop.
    void reportProgress(std::uint64_t percent);
    // A poll, safe from any thread, that ends a write early when it returns
    // true; polled every few milliseconds of work.
    void setStopCheck(std::function<bool()> check) { stopCheck = std::move(check); }
    static double log2Of(double x);

    // The compressor and its coders live as long as the encoder.
    DeflateCompressor compressor;

private:
    std::function<bool()> stopCheck;
};
