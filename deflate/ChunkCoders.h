// The Huffman coders of the chunk under way. While a chunk is parsed they
// count its literal/length symbols and distance codes; the chunk's steps then
// adjust the counts (replacement analysis), build the codes and write the
// block with them, the code-length coder describing the other two in the
// block header. The compressor keeps one set for its whole life and hands it
// to each step that counts, builds or writes.
#pragma once

#include "deflate/PngHuffmanEncoder.h"

struct ChunkCoders {
    // Deflate's limit for literal/length and distance codes (RFC 1951, 3.2.7).
    static constexpr unsigned codeMaxLength = 15;

    // Zero the counts of both symbol coders for the next chunk.
    void resetCounts() {
        literalCoder.reset();
        distanceCoder.reset();
    }
    // Codes for both symbol coders from their counts, which this uses up.
    void buildCodes() {
        literalCoder.buildCode(codeMaxLength);
        distanceCoder.buildCode(codeMaxLength);
    }

    PngHuffmanEncoder literalCoder;
    PngHuffmanEncoder distanceCoder;
    PngHuffmanEncoder codeLengthCoder;
};
