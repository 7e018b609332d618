// Writes a chunk of buffered symbols as one dynamic-Huffman deflate block
// (RFC 1951, section 3.2.7): the block header with the run-length coded code
// lengths, the symbols with their extra bits, and end-of-block. Stored and
// fixed-code blocks are never produced.
#include "deflate/CodeTables.h"
#include "png/writer/PngEncoder.h"

namespace {

// The code-length code is limited to 7 bits, the others to 15.
constexpr unsigned codeLengthMaxLength = 7;
constexpr unsigned endOfBlock = 256;

}  // namespace

void PngEncoder::writeZlibHeader() {
    // CMF: deflate with a 32 KiB window; FLG: the level in its top bits and a
    // check value that makes CMF * 256 + FLG a multiple of 31 (RFC 1950).
    const std::uint32_t cmf = 0x78;
    const std::uint32_t levelBits = static_cast<std::uint32_t>(compressionLevel) << 6;
    const std::uint32_t flg = levelBits | (31 - ((cmf << 8 | levelBits) % 31));
    writeBits(cmf, 8);
    writeBits(flg, 8);
}

void PngEncoder::runLengthCodeLengths(const std::uint8_t* lengths, std::uint32_t count, CodeLengthAction action) {
    const auto emit = [this, action](std::uint32_t symbol, std::uint32_t extraBitCount, std::uint32_t extraValue) {
        if (action == CodeLengthAction::count) {
            codeLengthCoder.countSymbol(symbol);
            return;
        }
        std::uint16_t code;
        std::uint8_t length;
        codeLengthCoder.getCode(symbol, code, length);
        writeBits(code, length);
        if (extraBitCount > 0) writeBits(extraValue, extraBitCount);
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
                if (run <= 10) {
                    emit(17, 3, run - 3);
                } else {
                    emit(18, 7, run - 11);
                }
            }
            i += run;
            continue;
        }
        if (i > 0 && lengths[i - 1] == value) {
            // Symbol 16 repeats the previous length 3-6 times.
            std::uint32_t run = 1;
            while (run < 6 && i + run < count && lengths[i + run] == value) ++run;
            if (run >= 3) {
                emit(16, 2, run - 3);
                i += run;
                continue;
            }
        }
        emit(value, 0, 0);
        i += 1;
    }
}

void PngEncoder::writeDynamicHeader(bool final) {
    const std::uint8_t* literalLengths = literalCoder.codeLengths.data();
    const std::uint8_t* distanceLengths = distanceCoder.codeLengths.data();
    std::uint32_t literalCount = PngHuffmanEncoder::symbolLimit;
    while (literalCount > 0 && literalLengths[literalCount - 1] == 0) --literalCount;
    std::uint32_t distanceCount = PngHuffmanEncoder::symbolLimit;
    while (distanceCount > 1 && distanceLengths[distanceCount - 1] == 0) --distanceCount;

    codeLengthCoder.reset();
    runLengthCodeLengths(literalLengths, literalCount, CodeLengthAction::count);
    runLengthCodeLengths(distanceLengths, distanceCount, CodeLengthAction::count);
    codeLengthCoder.buildCode(codeLengthMaxLength);
    std::uint32_t codeLengthCount = 19;
    while (codeLengthCount > 0 && codeLengthCoder.codeLengths[codeLengthOrder[codeLengthCount - 1]] == 0) {
        --codeLengthCount;
    }

    writeBits(final ? 1 : 0, 1);
    writeBits(2, 2);  // BTYPE: dynamic Huffman codes
    writeBits(literalCount - 257, 5);
    writeBits(distanceCount - 1, 5);
    writeBits(codeLengthCount - 4, 4);
    for (std::uint32_t i = 0; i < codeLengthCount; ++i) {
        writeBits(codeLengthCoder.codeLengths[codeLengthOrder[i]], 3);
    }
    // The two sequences are coded separately: no run crosses from one into the other.
    runLengthCodeLengths(literalLengths, literalCount, CodeLengthAction::write);
    runLengthCodeLengths(distanceLengths, distanceCount, CodeLengthAction::write);
}

void PngEncoder::writeLiteral(std::uint32_t byte) {
    std::uint16_t code;
    std::uint8_t length;
    literalCoder.getCode(byte, code, length);
    writeBits(code, length);
}

void PngEncoder::writeMatch(std::uint32_t length, std::uint32_t distance) {
    std::uint32_t symbol, extraBits, extraValue;
    lengthCode(length, symbol, extraBits, extraValue);
    std::uint16_t code;
    std::uint8_t codeLength;
    literalCoder.getCode(symbol, code, codeLength);
    writeBits(code, codeLength);
    if (extraBits > 0) writeBits(extraValue, extraBits);
    distanceCode(distance, symbol, extraBits, extraValue);
    distanceCoder.getCode(symbol, code, codeLength);
    writeBits(code, codeLength);
    if (extraBits > 0) writeBits(extraValue, extraBits);
}

void PngEncoder::writeEndOfBlock() {
    std::uint16_t code;
    std::uint8_t length;
    literalCoder.getCode(endOfBlock, code, length);
    writeBits(code, length);
}

void PngEncoder::writeSymbols() {
    const std::uint8_t* data = filteredData.data();
    std::uint32_t slot = 0;
    while (slot < symbolCount) {
        const std::uint32_t value = symbols[slot];
        if (value < 256) {
            writeLiteral(value);
            slot += 1;
            continue;
        }
        const std::uint32_t length = value - 256;
        if (matchKept[slot]) {
            writeMatch(length, symbols[slot + 1]);
        } else {
            const std::uint8_t* source = data + matchSources[slot];
            for (std::uint32_t i = 0; i < length; ++i) writeLiteral(source[i]);
        }
        slot += 2;
    }
    writeEndOfBlock();
}
