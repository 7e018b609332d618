// The code-length alphabet and its run-length symbols (RFC 1951, 3.2.7):
// 0-15 are lengths, 16 repeats the previous length, 17 and 18 code runs of
// zeros. The literal/length and distance sequences are coded separately.
#include "deflate/DeflateFormat.h"
#include "deflate/BlockEmission.h"

#include "deflate/SymbolBuffer.h"

// Each header runs this twice over the same lengths, to count and then to write. Both runs take
// the same branches, so a symbol is counted before it is written and has a code by then. writer
// may be null when counting: emit returns before using it.
void runLengthCodeLengths(const std::uint8_t* lengths, std::uint32_t count, CodeLengthAction action,
                          PngHuffmanEncoder& codeLengthCoder, BitWriter* writer) {
    const auto emit = [&codeLengthCoder, action, writer](std::uint32_t symbol, std::uint32_t extraBitCount, std::uint32_t extraValue) {
        if (action == CodeLengthAction::count) {
            codeLengthCoder.countSymbol(symbol);
            return;
        }
        std::uint16_t code;
        std::uint8_t length;
        codeLengthCoder.getCode(symbol, code, length);
        writer->writeBits(code, length);
        if (extraBitCount > 0) writer->writeBits(extraValue, extraBitCount);
    };
    std::uint32_t i = 0;
    while (i < count) {
        const std::uint32_t value = lengths[i];
        if (value == 0) {
            std::uint32_t run = 1;
            while (i + run < count && lengths[i + run] == 0) ++run;
            if (run < 3) {
                for (std::uint32_t j = 0; j < run; ++j) emit(0, 0, 0);
            } else {
                // Symbol 17 codes 3-10 zeros, symbol 18 codes 11-138.
                run = run < 138 ? run : 138;
                // 140 zeros, for instance, go out as symbol 18 with extra value 127 for the first
                // 138; the next turn finds two left and sends them as plain zeros.
                if (run <= 10) {
                    emit(shortZeroRunSymbol, 3, run - 3);
                } else {
                    emit(longZeroRunSymbol, 7, run - 11);
                }
            }
            i += run;
            continue;
        }
        // The first length of a run goes out as itself, giving symbol 16 something to repeat: five
        // 8s become 8, then symbol 16 with extra value 1 for the other four.
        if (i > 0 && lengths[i - 1] == value) {
            // Symbol 16 repeats the previous length 3-6 times.
            std::uint32_t run = 1;
            while (run < 6 && i + run < count && lengths[i + run] == value) ++run;
            if (run >= 3) {
                emit(repeatPreviousSymbol, 2, run - 3);
                i += run;
                continue;
            }
        }
        emit(value, 0, 0);
        i += 1;
    }
}

void writeDynamicHeader(bool final, BatchCoders& coders, BitWriter& writer) {
    const std::uint8_t* literalLengths = coders.literalCoder.codeLengths.data();
    const std::uint8_t* distanceLengths = coders.distanceCoder.codeLengths.data();
    PngHuffmanEncoder& codeLengthCoder = coders.codeLengthCoder;
    // End-of-block must have a code length: it keeps literalCount at 257 or more, below which the
    // subtraction for the 5-bit field would wrap.
    std::uint32_t literalCount = PngHuffmanEncoder::symbolLimit;
    while (literalCount > 0 && literalLengths[literalCount - 1] == 0) --literalCount;
    // Stops at one, since the field holds the count less one.
    std::uint32_t distanceCount = PngHuffmanEncoder::symbolLimit;
    while (distanceCount > 1 && distanceLengths[distanceCount - 1] == 0) --distanceCount;

    // One code serves both sequences, so both must be counted before it is built.
    codeLengthCoder.reset();
    runLengthCodeLengths(literalLengths, literalCount, CodeLengthAction::count, codeLengthCoder, nullptr);
    runLengthCodeLengths(distanceLengths, distanceCount, CodeLengthAction::count, codeLengthCoder, nullptr);
    codeLengthCoder.buildCode(maxCodeLengthBits);
    std::uint32_t codeLengthCount = codeLengthCodeCount;
    // Symbols 1-15 stand from index 4 on in codeLengthOrder, and the last literal length kept is
    // not zero, so one of them is in use and the count less 4 cannot wrap.
    while (codeLengthCount > 0 && codeLengthCoder.codeLengths[codeLengthOrder[codeLengthCount - 1]] == 0) {
        --codeLengthCount;
    }

    writer.writeBits(final ? 1 : 0, 1);
    writer.writeBits(2, 2);  // BTYPE: dynamic Huffman codes
    writer.writeBits(literalCount - firstLengthSymbol, 5);
    writer.writeBits(distanceCount - 1, 5);
    writer.writeBits(codeLengthCount - 4, 4);
    for (std::uint32_t i = 0; i < codeLengthCount; ++i) {
        writer.writeBits(codeLengthCoder.codeLengths[codeLengthOrder[i]], 3);
    }
    // The two sequences are coded separately: no run crosses from one into the other.
    runLengthCodeLengths(literalLengths, literalCount, CodeLengthAction::write, codeLengthCoder, &writer);
    runLengthCodeLengths(distanceLengths, distanceCount, CodeLengthAction::write, codeLengthCoder, &writer);
}

void writeSymbols(const SymbolBuffer& buffer, const std::uint8_t* data, const BatchCoders& coders, BitWriter& writer) {
    // Holds the bit state until endOfBlock() hands it back; nothing else may write to writer in
    // between.
    SymbolWriter symbolWriter(coders, writer);
    buffer.forEachWritten(data, symbolWriter);
    symbolWriter.endOfBlock();
}

void writeFixedBlock(bool final, const SymbolBuffer& buffer, const std::uint8_t* data, BitWriter& writer) {
    // The fixed code, made once: its lengths are a constant of the format.
    struct FixedCoders {
        BatchCoders coders;
        FixedCoders() {
            // All 288 lengths go in, though 286 and 287 are never sent: canonical numbering starts
            // the 9-bit codes at (48 + 152) * 2 = 400, and two fewer 8-bit codes would shift them
            // to 396.
            coders.literalCoder.useCodeLengths(fixedLiteralLengths.data(), literalLengthAlphabetSize);
            coders.distanceCoder.useCodeLengths(fixedDistanceLengths.data(), distanceAlphabetSize);
        }
    };
    static const FixedCoders fixed;
    writer.writeBits(final ? 1 : 0, 1);
    writer.writeBits(1, 2);  // BTYPE: fixed Huffman codes
    writeSymbols(buffer, data, fixed.coders, writer);
}
