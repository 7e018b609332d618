// The Huffman coders of the batch under way. While a batch is parsed they
// count its literal/length symbols and distance codes; the batch's steps then
// adjust the counts (replacement analysis), build the codes and write the
// block with them, the code-length coder describing the other two in the
// block header. The compressor keeps one set for its whole life and hands it
// to each step that counts, builds or writes.
#pragma once

#include "deflate/DeflateFormat.h"
#include "deflate/PngHuffmanEncoder.h"

struct BatchCoders {

    // Zero the counts of both symbol coders for the next batch.
    void resetCounts() {
        literalCoder.reset();
        distanceCoder.reset();
    }
    // Codes for both symbol coders from their counts, which this uses up.
    void buildCodes() {
        literalCoder.buildCode(maxCodeBits);
        distanceCoder.buildCode(maxCodeBits);
    }

    PngHuffmanEncoder literalCoder;
    PngHuffmanEncoder distanceCoder;
    PngHuffmanEncoder codeLengthCoder;
};
