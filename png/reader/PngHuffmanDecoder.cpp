#include "png/reader/PngHuffmanDecoder.h"

#include <cassert>

namespace {

// Deflate code lengths run from 1 to 15 (RFC 1951, 3.2.7).
constexpr unsigned maxCodeLength = maxCodeBits;

constexpr std::array<std::uint8_t, 256> makeReversedBytes() {
    std::array<std::uint8_t, 256> reversed{};
    for (unsigned byte = 0; byte < 256; ++byte) {
        unsigned value = 0;
        for (unsigned bit = 0; bit < 8; ++bit) value |= ((byte >> bit) & 1) << (7 - bit);
        reversed[byte] = static_cast<std::uint8_t>(value);
    }
    return reversed;
}

constexpr std::array<std::uint8_t, 256> reversedBytes = makeReversedBytes();

// The low length bits of code in reverse order: codes are sent most
// significant bit first, the table is indexed in arrival order.
std::uint32_t reverseBits(std::uint32_t code, unsigned length) {
    const std::uint32_t reversed16 = (std::uint32_t{reversedBytes[code & 0xFF]} << 8) | reversedBytes[(code >> 8) & 0xFF];
    return reversed16 >> (16 - length);
}

}  // namespace

void PngHuffmanDecoder::buildTable(std::uint32_t count, const std::uint8_t* lengths) {
    assert(count <= symbols.size());
    symbolCount = count;

    // Sort by (length, value). A counting sort that takes the symbols in
    // increasing value gives the same order as an exchange sort on that key.
    std::array<std::uint32_t, maxCodeLength + 2> start{};
    for (std::uint32_t i = 0; i < count; ++i) ++start[lengths[i] + 1];
    for (unsigned length = 1; length <= maxCodeLength + 1; ++length) start[length] += start[length - 1];
    std::array<std::uint8_t, literalLengthAlphabetSize> sortedLengths{};
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t position = start[lengths[i]]++;
        symbols[position] = static_cast<std::uint16_t>(i);
        sortedLengths[position] = lengths[i];
    }

    // Canonical codes, counting upwards and doubling at each new length.
    std::array<std::uint32_t, literalLengthAlphabetSize> codes{};
    std::uint32_t code = 0;
    unsigned length = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        while (length < sortedLengths[i]) {
            ++length;
            code *= 2;
        }
        if (sortedLengths[i] != 0) codes[i] = code++;
    }

    // Per-length ranges of the bit-by-bit walk.
    for (unsigned l = 1; l <= maxCodeLength; ++l) {
        Valptr[l] = 0;
        Mincode[l] = 0x0FFFFFFF;
        Maxcode[l] = -1;
    }
    unsigned previousLength = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const unsigned l = sortedLengths[i];
        if (l == 0) continue;
        if (l != previousLength) {
            Valptr[l] = static_cast<std::uint16_t>(i);
            Mincode[l] = static_cast<std::int32_t>(codes[i]);
        }
        Maxcode[l] = static_cast<std::int32_t>(codes[i]);
        previousLength = l;
    }

    buildLookup(sortedLengths.data(), codes.data());
}

void PngHuffmanDecoder::buildLookup(const std::uint8_t* sortedLengths, const std::uint32_t* codes) {
    constexpr std::uint32_t primarySize = 1u << primaryBits;
    constexpr std::uint32_t primaryMask = primarySize - 1;

    // A code of length l is reachable only while it fits in l bits: the walk
    // never matches the surplus codes of an over-subscribed length, and no
    // reachable code has a shorter reachable code as its prefix, because the
    // canonical order puts every code above the prefixes already taken.
    auto reachable = [&](std::uint32_t i) {
        return sortedLengths[i] != 0 && codes[i] < (1u << sortedLengths[i]);
    };

    // Second-level tables only where codes are longer than the primary
    // index: the lengths are sorted, so the last symbol has the longest. Most
    // codes of small images and every code-length code have none, and then
    // the slots need no visit of their own.
    if (symbolCount == 0 || sortedLengths[symbolCount - 1] <= primaryBits) {
        table.assign(primarySize, invalidEntry);
    } else {
        // Widest second-level index each primary slot needs.
        std::array<std::uint8_t, primarySize> subBits{};
        for (std::uint32_t i = 0; i < symbolCount; ++i) {
            if (!reachable(i) || sortedLengths[i] <= primaryBits) continue;
            const std::uint32_t slot = reverseBits(codes[i], sortedLengths[i]) & primaryMask;
            const unsigned width = sortedLengths[i] - primaryBits;
            if (width > subBits[slot]) subBits[slot] = static_cast<std::uint8_t>(width);
        }
        std::uint32_t size = primarySize;
        for (std::uint32_t slot = 0; slot < primarySize; ++slot) {
            if (subBits[slot] != 0) size += 1u << subBits[slot];
        }
        table.assign(size, invalidEntry);
        std::uint32_t offset = primarySize;
        for (std::uint32_t slot = 0; slot < primarySize; ++slot) {
            if (subBits[slot] == 0) continue;
            table[slot] = linkFlag | (static_cast<std::uint32_t>(subBits[slot]) << 16) | offset;
            offset += 1u << subBits[slot];
        }
    }

    // Every slot whose first bits are the code gets the entry.
    for (std::uint32_t i = 0; i < symbolCount; ++i) {
        if (!reachable(i)) continue;
        const unsigned length = sortedLengths[i];
        const std::uint32_t entry = symbols[i] | (static_cast<std::uint32_t>(length) << 16);
        const std::uint32_t reversed = reverseBits(codes[i], length);
        if (length <= primaryBits) {
            for (std::uint32_t slot = reversed; slot < primarySize; slot += 1u << length) table[slot] = entry;
            continue;
        }
        const std::uint32_t link = table[reversed & primaryMask];
        const std::uint32_t base = link & 0xFFFF;
        const std::uint32_t width = (link >> 16) & 0xFF;
        const unsigned restLength = length - primaryBits;
        for (std::uint32_t index = reversed >> primaryBits; index < (1u << width); index += 1u << restLength) {
            table[base + index] = entry;
        }
    }
}
