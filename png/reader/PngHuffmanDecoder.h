// The Huffman code of one deflate alphabet, as the inflate reads it. The code
// is canonical (RFC 1951, 3.2.2): sorting the symbols by (length, value) and
// counting upwards gives every code, so per code length we only keep the
// smallest and largest code and where its symbols start in the sorted list.
// That is all the plain bit-by-bit decodeSymbol needs; it is the reference
// behaviour, and it decides every corner case: the lengths are never checked
// for completeness, so an over-subscribed code simply never reaches its
// surplus codes, and a bit string that matches nothing is refused only after
// 15 bits.
//
// The inflate's hot path does not walk bit by bit. buildTable also fills a
// two-level lookup table, indexed by the next bits of the stream in the order
// they arrive, that gives for every bit string the same symbol and length the
// bit-by-bit walk would find (or says that the walk would fail after 15 bits).
#pragma once

#include "deflate/DeflateFormat.h"
#include "image/GraphicsExceptions.h"

#include <array>
#include <cassert>
#include <cstdint>
#include <vector>

class PngHuffmanDecoder {
public:
    PngHuffmanDecoder() = default;
    virtual ~PngHuffmanDecoder() = default;
    PngHuffmanDecoder(const PngHuffmanDecoder&) = delete;
    PngHuffmanDecoder& operator=(const PngHuffmanDecoder&) = delete;

    // Construction: count symbols 0..count-1; length 0 leaves a symbol unused.
    void buildTable(std::uint32_t count, const std::uint8_t* lengths);

    // The plain decoder: one bit per step, most significant code bit first.
    // nextBit() yields the stream's next bit; the code asks nothing else of
    // the stream.
    template <typename NextBit>
    std::uint32_t decodeSymbol(NextBit&& nextBit) const {
        std::int32_t code = static_cast<std::int32_t>(nextBit());
        unsigned length = 1;
        // Signed comparison: an unused length has Maxcode -1 and never matches.
        while (code > Maxcode[length] && length < maxCodeBits) {
            code = code * 2 + static_cast<std::int32_t>(nextBit());
            ++length;
        }
        if (code > Maxcode[length]) throw EPngError("Bad Huffman Code Length");
        // The canonical order puts a matched code at or above Mincode of its length.
        const std::int32_t index = Valptr[length] + code - Mincode[length];
        assert(index >= 0 && static_cast<std::uint32_t>(index) < symbolCount);
        return symbols[static_cast<std::size_t>(index)];
    }

    // Table lookup. bits holds the next bits of the stream, the first to
    // arrive in bit 0; bits beyond what the stream really holds may be
    // anything. An entry counts only if its length is at most the number of
    // real bits: the walk stops at the first length that matches, so such an
    // entry depends on real bits alone. A bit string that matches no code gets
    // invalidEntry, whose length of 255 never counts and whose symbol, 65535,
    // is no literal, no length and no distance.
    static constexpr unsigned primaryBits = 10;
    static constexpr std::uint32_t invalidEntry = 0x00FFFFFF;
    std::uint32_t lookup(std::uint64_t bits) const { return lookup(table.data(), bits); }
    // The same on the table itself, for a loop that keeps its address in a register.
    const std::uint32_t* lookupTable() const { return table.data(); }
    static std::uint32_t lookup(const std::uint32_t* table, std::uint64_t bits) {
        std::uint32_t entry = table[bits & ((1u << primaryBits) - 1)];
        if ((entry & linkFlag) != 0) {
            const std::uint32_t subBits = (entry >> 16) & 0xFF;
            entry = table[(entry & 0xFFFF) + ((bits >> primaryBits) & ((1u << subBits) - 1))];
        }
        return entry;
    }
    // Parts of a valid entry.
    static std::uint32_t entrySymbol(std::uint32_t entry) { return entry & 0xFFFF; }
    static unsigned entryLength(std::uint32_t entry) { return (entry >> 16) & 0xFF; }

    // Bit-by-bit tables, indexed by code length 1-15 (index 0 unused).
    std::array<std::int32_t, 16> Maxcode{};
    std::array<std::int32_t, 16> Mincode{};
    std::array<std::uint16_t, 16> Valptr{};
    // Symbols sorted by (code length, value); unused symbols first.
    std::array<std::uint16_t, literalLengthAlphabetSize> symbols{};
    std::uint32_t symbolCount = 0;

private:
    // Link entries point to a second-level table: offset in the low 16 bits,
    // its index width in bits 16-23.
    static constexpr std::uint32_t linkFlag = 0x80000000u;
    void buildLookup(const std::uint8_t* sortedLengths, const std::uint32_t* codes);

    // Primary table of 2^primaryBits entries, then the second-level tables.
    std::vector<std::uint32_t> table;
};
