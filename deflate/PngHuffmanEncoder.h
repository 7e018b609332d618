// Turns the symbol counts of one deflate block into a length-limited canonical
// Huffman code. The tree is built the way the JPEG standard builds its code
// sizes (ITU-T T.81, Annex K.2 and K.3), then the codes are put in the
// canonical order deflate requires, so the lengths alone describe the code.
// Codes are kept bit-reversed so that the bit writer, which packs least
// significant bit first, sends each code most significant bit first.
#pragma once

#include "deflate/DeflateFormat.h"

#include <array>
#include <cstdint>

class PngHuffmanEncoder {
public:
    // Room for every literal/length symbol deflate defines.
    static constexpr unsigned symbolLimit = literalLengthAlphabetSize;

    PngHuffmanEncoder() { reset(); }
    virtual ~PngHuffmanEncoder() = default;
    PngHuffmanEncoder(const PngHuffmanEncoder&) = delete;
    PngHuffmanEncoder& operator=(const PngHuffmanEncoder&) = delete;

    // Counting
    void reset() { frequencies.fill(0); }
    void countSymbol(unsigned symbol) {
        if (symbol >= symbolLimit) countOutOfRange();
        ++frequencies[symbol];
    }

    // Construction: uses up the counts (their total survives, gathered in one
    // entry); a caller that needs them keeps a copy.
    void buildCode(unsigned maxLength);
    // The canonical code of given lengths (RFC 1951, 3.2.2), as a fixed code
    // is stated: lengths of count symbols, the rest without a code.
    void useCodeLengths(const std::uint8_t* lengths, unsigned count);

    // Lookup; inline, as the block writer asks once per symbol.
    void getCode(unsigned symbol, std::uint16_t& code, std::uint8_t& length) const {
        if (symbol >= symbolLimit) symbolOutOfRange();
        length = codeLengths[symbol];
        if (length == 0) missingCode();
        code = codes[symbol];
    }

    std::array<std::uint32_t, symbolLimit> frequencies;
    std::array<std::uint8_t, symbolLimit> codeLengths{};
    std::array<std::uint16_t, symbolLimit> codes{};

private:
    // The failures of countSymbol and getCode, kept out of the parse's and the writer's loops.
    [[noreturn]] static void countOutOfRange();
    [[noreturn]] static void symbolOutOfRange();
    [[noreturn]] static void missingCode();
};
