// Writes a batch as one dynamic-Huffman deflate block (RFC 1951, section
// 3.2.7): the header with the run-length coded code lengths, the symbols with
// their extra bits, and end-of-block. Stored and fixed-code blocks are never
// produced. The codes come from the batch's coders, already built.
#pragma once

#include "deflate/BitWriter.h"
#include "deflate/BatchCoders.h"
#include "deflate/CodeTables.h"

#include <cstdint>

class SymbolBuffer;

// Block header: BFINAL, BTYPE and the code description of the two symbol
// coders; counts and rebuilds the code-length coder on the way.
void writeDynamicHeader(bool final, BatchCoders& coders, BitWriter& writer);

// Walks a sequence of code lengths as code-length symbols with their extra
// values, counting them in the code-length coder or writing them with its codes.
enum class CodeLengthAction { count, write };
void runLengthCodeLengths(const std::uint8_t* lengths, std::uint32_t count, CodeLengthAction action,
                          PngHuffmanEncoder& codeLengthCoder, BitWriter* writer);

// The buffer's symbols as written (matches marked replaced as their bytes
// from data), then end-of-block.
void writeSymbols(const SymbolBuffer& buffer, const std::uint8_t* data, const BatchCoders& coders, BitWriter& writer);

// The batch as one block with the fixed code (RFC 1951, 3.2.6): BFINAL,
// BTYPE 01, the symbols, end-of-block.
void writeFixedBlock(bool final, const SymbolBuffer& buffer, const std::uint8_t* data, BitWriter& writer);

// Writes the symbols of one block with the batch's codes, its bit writer's
// state in locals (see LocalBitWriter) until end-of-block hands it back.
class SymbolWriter {
public:
    SymbolWriter(const BatchCoders& coders, BitWriter& writer)
        : literalCoder(coders.literalCoder), distanceCoder(coders.distanceCoder), bits(writer) {}

    void literal(std::uint32_t byte) { writeCode(literalCoder, byte); }
    void match(std::uint32_t length, std::uint32_t distance) {
        std::uint32_t symbol, extraBits, extraValue;
        lengthCode(length, symbol, extraBits, extraValue);
        writeCode(literalCoder, symbol);
        if (extraBits > 0) bits.writeBits(extraValue, extraBits);
        distanceCode(distance, symbol, extraBits, extraValue);
        writeCode(distanceCoder, symbol);
        if (extraBits > 0) bits.writeBits(extraValue, extraBits);
    }
    // Ends the block; the writer is the caller's again.
    void endOfBlock() {
        writeCode(literalCoder, ::endOfBlock);
        bits.finish();
    }

private:
    void writeCode(const PngHuffmanEncoder& coder, unsigned symbol) {
        std::uint16_t code;
        std::uint8_t length;
        coder.getCode(symbol, code, length);
        bits.writeBits(code, length);
    }

    const PngHuffmanEncoder& literalCoder;
    const PngHuffmanEncoder& distanceCoder;
    LocalBitWriter bits;
};
