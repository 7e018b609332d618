// The symbols of one batch as a parse leaves them, before they are coded: a
// 16-bit slot per literal byte, two slots per match (256 + length, then the
// distance); end-of-block is not stored. Beside the slots, per match:
// whether it is written as a match or as its bytes (`matchKept`); and the
// list of the short matches that the replacement analysis judges, each with
// its slot and where its bytes start in the data (`shortMatches`). Only those
// may be written as their bytes.
//
// The slot encoding is read in one place, the walks below; every step that
// reads a batch (writing, the replacement analysis, the statistics split)
// goes through them. The buffer has a fixed capacity, allocated by the
// constructor, so a pass makes one for its whole run; a batch never holds
// more slots than it covers bytes, so data shorter than the full capacity
// gets a buffer of its own length, which fills no sooner.
#pragma once

#include "deflate/ScratchVector.h"

#include <cstdint>

class SymbolBuffer {
public:
    // Slots of one batch; a parse stops taking symbols when fewer than two
    // are left, so the last match still fits.
    static constexpr std::uint32_t symbolCapacity = 65536;
    // A match's first slot holds this plus its length; any smaller value is a literal byte.
    static constexpr std::uint32_t matchSlotBase = 256;
    // Matches shorter than this are candidates for the replacement analysis.
    static constexpr std::uint32_t shortMatchLimit = 12;

    // Without the replacement analysis every match stays a match: `matchKept`
    // is all ones and `shortMatches` is not allocated.
    // dataSize: the bytes the pass covers, which bound the slots it needs.
    explicit SymbolBuffer(bool replacementAnalysis, std::uint32_t dataSize = symbolCapacity);
    SymbolBuffer(const SymbolBuffer&) = delete;
    SymbolBuffer& operator=(const SymbolBuffer&) = delete;

    // Filling, by a parse
    void clear() {
        symbolCount = 0;
        shortMatchCount = 0;
    }
    bool full() const { return symbolCount >= capacity - 2; }
    void addLiteral(std::uint8_t byte) { symbols[symbolCount++] = byte; }
    // source: where the match's first byte is in the data.
    void addMatch(std::uint32_t length, std::uint32_t distance, std::uint32_t source) {
        if (replacementAnalysis) {
            matchKept[symbolCount] = 1;
            if (length < shortMatchLimit) {
                shortMatches[shortMatchCount++] = ListedMatch{symbolCount, source};
            }
        }
        symbols[symbolCount++] = static_cast<std::uint16_t>(matchSlotBase + length);
        symbols[symbolCount++] = static_cast<std::uint16_t>(distance);
    }

    // Walks, in stream order. A visitor is an object with the member
    // functions named below; the lambda forms pair two callables into one.
    // The block writer passes itself as the visitor: compilers keep an
    // object's fields in registers only while no closure holds its address.
    // Every slot as the parse stored it: visitor.literal (byte) per literal,
    // visitor.match (length, distance, slot) per match, replaced or not.
    template <class Visitor>
    void forEachSymbol(Visitor& visitor) const {
        const std::uint16_t* slots = symbols.data();
        const std::uint32_t count = symbolCount;
        std::uint32_t slot = 0;
        while (slot < count) {
            const std::uint32_t value = slots[slot];
            if (value < matchSlotBase) {
                visitor.literal(value);
                slot += 1;
            } else {
                visitor.match(value - matchSlotBase, static_cast<std::uint32_t>(slots[slot + 1]), slot);
                slot += 2;
            }
        }
    }
    template <class Literal, class Match>
    void forEachSymbol(Literal&& literal, Match&& match) const {
        CallablePair<Literal, Match> visitor{literal, match};
        forEachSymbol(visitor);
    }
    // The symbols as they are written: a match whose `matchKept` is 0 becomes
    // visitor.literal (byte) for each of its bytes, read from data;
    // visitor.match (length, distance) for the others.
    template <class Visitor>
    void forEachWritten(const std::uint8_t* data, Visitor& visitor) const {
        Written<Visitor> written{visitor, data, matchKept.data(), shortMatches.data()};
        forEachSymbol(written);
    }
    template <class Literal, class Match>
    void forEachWritten(const std::uint8_t* data, Literal&& literal, Match&& match) const {
        CallablePair<Literal, Match> visitor{literal, match};
        forEachWritten(data, visitor);
    }
    // One short match, as the replacement analysis reads it.
    struct ShortMatch {
        std::uint32_t slot;
        std::uint32_t length;
        std::uint32_t distance;
        std::uint32_t source;
    };
    // The short matches: shortMatch (ShortMatch) for each, in stream order.
    template <class Visit>
    void forEachShortMatch(Visit&& visit) const {
        const ListedMatch* list = shortMatches.data();
        const std::uint16_t* slots = symbols.data();
        const std::uint32_t count = shortMatchCount;
        for (std::uint32_t k = 0; k < count; ++k) {
            const std::uint32_t slot = list[k].slot;
            visit(ShortMatch{slot, slots[slot] - matchSlotBase, slots[slot + 1], list[k].source});
        }
    }

    const bool replacementAnalysis;
    // symbolCapacity, or fewer for short data.
    const std::uint32_t capacity;
    ScratchVector<std::uint16_t> symbols;
    std::uint32_t symbolCount = 0;
    ScratchVector<std::uint8_t> matchKept;
    // A short match's slot, and where its bytes start in the data.
    struct ListedMatch {
        std::uint32_t slot;
        std::uint32_t source;
    };
    ScratchVector<ListedMatch> shortMatches;
    std::uint32_t shortMatchCount = 0;

private:
    // Two callables as one visitor.
    template <class Literal, class Match>
    struct CallablePair {
        Literal& onLiteral;
        Match& onMatch;
        void literal(std::uint32_t byte) { onLiteral(byte); }
        template <class... Arguments>
        void match(Arguments... arguments) {
            onMatch(arguments...);
        }
    };
    // The written symbols, seen through the stored ones.
    template <class Visitor>
    struct Written {
        Visitor& visitor;
        const std::uint8_t* data;
        const std::uint8_t* kept;
        // The listed matches from the next one that may be replaced: the
        // replaced ones are listed, and come in stream order.
        const ListedMatch* listed;
        void literal(std::uint32_t byte) { visitor.literal(byte); }
        void match(std::uint32_t length, std::uint32_t distance, std::uint32_t slot) {
            if (kept[slot]) {
                visitor.match(length, distance);
                return;
            }
            while (listed->slot != slot) ++listed;
            const std::uint8_t* source = data + listed->source;
            for (std::uint32_t i = 0; i < length; ++i) visitor.literal(source[i]);
        }
    };
};
