// Code construction, following ITU-T T.81:
// - K.2: merge the two least frequent entries until one is left; every merge
//   deepens all symbols chained behind both, giving each symbol's code size.
//   On equal counts the later symbol counts as the smaller one, which fixes
//   the tree and so the output bytes.
// - K.3: sizes above the limit are folded back: two symbols of the deepest
//   size become one a level up plus one moved under a shallower leaf.
// - C.2: codes are handed out in order of size and symbol number.
// After limiting, codes within one length are re-sorted by symbol number,
// which is the canonical order of RFC 1951, section 3.2.2.
#include "deflate/PngHuffmanEncoder.h"

#include "image/GraphicsExceptions.h"

#include <algorithm>
#include <functional>

void PngHuffmanEncoder::countOutOfRange() { throw EPngError("Index out of range"); }

void PngHuffmanEncoder::symbolOutOfRange() { throw EPngError("Index Out of Range"); }

void PngHuffmanEncoder::missingCode() { throw EPngError("INTERNAL ERROR - Missing Huffman Code"); }

namespace {

constexpr unsigned symbolLimit = PngHuffmanEncoder::symbolLimit;
// A tree over 288 leaves is at most 287 deep; every depth it can reach is counted.
using CodeSizes = std::array<unsigned, symbolLimit>;
using SizeCounts = std::array<unsigned, symbolLimit + 1>;
// Symbols with a code size, by size and then by symbol number.
struct OrderedSymbols {
    std::array<unsigned, symbolLimit> symbols;
    unsigned count = 0;
};
// The symbols with a count, in symbol order: most tables use few of the 288,
// and every pass after the tree visits only these.
struct UsedSymbols {
    std::array<std::uint16_t, symbolLimit> symbols;
    unsigned count = 0;
};

// Tree: code sizes by repeated merging of the two smallest counts, which are
// used up on the way. False when nothing was counted. The two smallest are
// the least by count and, among equal counts, by the later symbol; a merged
// pair goes on under the smaller one's symbol. That order is total, so a heap
// keyed on it picks the same pairs as a scan of every symbol would.
bool treeCodeSizes(std::array<std::uint32_t, symbolLimit>& frequencies, CodeSizes& codeSizes, UsedSymbols& used) {
    std::array<int, symbolLimit> chainLinks;
    chainLinks.fill(-1);
    codeSizes.fill(0);
    // Smaller keys first: the count above, then the symbol reversed, so that
    // on equal counts the later symbol is the smaller key.
    const auto keyOf = [&frequencies](unsigned symbol) {
        return (std::uint64_t{frequencies[symbol]} << 16) | (0xFFFFu - symbol);
    };
    const auto symbolOf = [](std::uint64_t key) { return static_cast<int>(0xFFFFu - (key & 0xFFFFu)); };
    std::array<std::uint64_t, symbolLimit> heap;
    unsigned heapSize = 0;
    used.count = 0;
    for (unsigned i = 0; i < symbolLimit; ++i) {
        if (frequencies[i] != 0) {
            heap[heapSize++] = keyOf(i);
            used.symbols[used.count++] = static_cast<std::uint16_t>(i);
        }
    }
    if (heapSize == 0) return false;
    const auto later = std::greater<std::uint64_t>();
    std::make_heap(heap.begin(), heap.begin() + heapSize, later);
    while (heapSize > 1) {
        std::pop_heap(heap.begin(), heap.begin() + heapSize, later);
        const int smallest = symbolOf(heap[--heapSize]);
        std::pop_heap(heap.begin(), heap.begin() + heapSize, later);
        const int next = symbolOf(heap[--heapSize]);
        frequencies[smallest] += frequencies[next];
        frequencies[next] = 0;
        heap[heapSize++] = keyOf(static_cast<unsigned>(smallest));
        std::push_heap(heap.begin(), heap.begin() + heapSize, later);
        int symbol = smallest;
        ++codeSizes[symbol];
        while (chainLinks[symbol] >= 0) {
            symbol = chainLinks[symbol];
            ++codeSizes[symbol];
        }
        chainLinks[symbol] = next;
        symbol = next;
        ++codeSizes[symbol];
        while (chainLinks[symbol] >= 0) {
            symbol = chainLinks[symbol];
            ++codeSizes[symbol];
        }
    }
    const int last = symbolOf(heap[0]);
    if (codeSizes[last] == 0) codeSizes[last] = 1;  // a single used symbol
    return true;
}

// Length limit: how many symbols have each size, with the sizes above
// maxLength folded back into the allowed range. True when any were; deepest
// is the largest size before folding.
bool limitedSizeCounts(const CodeSizes& codeSizes, const UsedSymbols& used, unsigned maxLength,
                       SizeCounts& sizeCounts, unsigned& deepest) {
    sizeCounts.fill(0);
    deepest = 0;
    for (unsigned k = 0; k < used.count; ++k) {
        const unsigned size = codeSizes[used.symbols[k]];
        ++sizeCounts[size];
        deepest = std::max(deepest, size);
    }
    // Two symbols of the deepest size become one a level up plus one moved
    // under a shallower leaf, which becomes an inner node.
    bool limited = false;
    for (unsigned size = std::max(deepest, 2 * maxLength); size > maxLength; --size) {
        while (sizeCounts[size] > 0) {
            unsigned shallower = size - 2;
            while (sizeCounts[shallower] == 0) --shallower;
            sizeCounts[size] -= 2;
            sizeCounts[size - 1] += 1;
            sizeCounts[shallower + 1] += 2;
            sizeCounts[shallower] -= 1;
            limited = true;
        }
    }
    unsigned codeCount = 0;
    for (unsigned size = 1; size <= maxLength; ++size) codeCount += sizeCounts[size];
    if (codeCount >= symbolLimit) throw EPngError("INTERNAL ERROR - Too many codes defined");
    return limited;
}

// Symbols ordered by their size, then by symbol number (a counting sort);
// deepest bounds the sizes.
void orderBySize(const CodeSizes& codeSizes, const UsedSymbols& used, unsigned deepest, OrderedSymbols& ordered) {
    std::array<unsigned, symbolLimit + 2> sizeStarts;
    std::fill(sizeStarts.begin(), sizeStarts.begin() + deepest + 2, 0u);
    for (unsigned k = 0; k < used.count; ++k) ++sizeStarts[codeSizes[used.symbols[k]] + 1];
    for (unsigned size = 1; size <= deepest; ++size) sizeStarts[size] += sizeStarts[size - 1];
    ordered.count = used.count;
    for (unsigned k = 0; k < used.count; ++k) {
        const unsigned symbol = used.symbols[k];
        ordered.symbols[sizeStarts[codeSizes[symbol]]++] = symbol;
    }
}

// Code assignment: sizes and codes handed out in that order (ITU-T T.81,
// Figure C.2): within one size codes count up, and a longer size continues
// from the next code shifted left.
void assignCodes(const OrderedSymbols& ordered, const SizeCounts& sizeCounts, unsigned maxLength,
                 std::array<std::uint8_t, symbolLimit>& codeLengths, std::array<std::uint16_t, symbolLimit>& codes) {
    std::uint32_t code = 0;
    unsigned size = 1;
    unsigned left = sizeCounts[1];
    for (unsigned k = 0; k < ordered.count; ++k) {
        const unsigned symbol = ordered.symbols[k];
        while (left == 0) {
            code <<= 1;
            ++size;
            if (size > maxLength) throw EPngError("Invalid Huffman Code Generated");
            left = sizeCounts[size];
        }
        codeLengths[symbol] = static_cast<std::uint8_t>(size);
        codes[symbol] = static_cast<std::uint16_t>(code);
        ++code;
        --left;
    }
}

// After limiting, the codes of one length may be out of symbol order; sorting
// them within each length gives the canonical order of RFC 1951, 3.2.2. The
// codes of one length were handed out as consecutive numbers, so the sorted
// order gives the k-th symbol of a length, in symbol order, the length's
// first code plus k.
void sortCodesWithinLengths(const std::array<std::uint8_t, symbolLimit>& codeLengths, const UsedSymbols& used,
                            unsigned maxLength, std::array<std::uint16_t, symbolLimit>& codes) {
    // Code lengths never pass maxLength, nor the deepest tree over symbolLimit leaves.
    std::array<std::uint32_t, symbolLimit + 1> nextCode;
    nextCode.fill(0xFFFFFFFF);
    for (unsigned k = 0; k < used.count; ++k) {
        const unsigned i = used.symbols[k];
        const unsigned length = codeLengths[i];
        if (length != 0 && length <= maxLength) nextCode[length] = std::min<std::uint32_t>(nextCode[length], codes[i]);
    }
    for (unsigned k = 0; k < used.count; ++k) {
        const unsigned i = used.symbols[k];
        const unsigned length = codeLengths[i];
        if (length != 0 && length <= maxLength) codes[i] = static_cast<std::uint16_t>(nextCode[length]++);
    }
}

// Self-checks of the construction, against the symbols counted at the start
// (codes go to those alone, so the others need no look).
void checkCode(const UsedSymbols& used, const OrderedSymbols& ordered, unsigned maxLength,
               const std::array<std::uint8_t, symbolLimit>& codeLengths,
               const std::array<std::uint16_t, symbolLimit>& codes) {
    std::array<unsigned, symbolLimit> appearances{};
    for (unsigned k = 0; k < ordered.count; ++k) ++appearances[ordered.symbols[k]];
    for (unsigned k = 0; k < used.count; ++k) {
        const unsigned i = used.symbols[k];
        if (codeLengths[i] == 0) throw EPngError("INTERNAL ERROR - Missing Huffman Code Size");
        if (appearances[i] > 1) throw EPngError("INTERNAL ERROR - Duplicate Huffman Value");
        if (appearances[i] == 0) throw EPngError("INTERNAL ERROR - Missing Huffman Value");
    }
    // Codes are unique when, length by length, they strictly increase with the symbol number.
    std::array<int, 32> lastCode;
    lastCode.fill(-1);
    for (unsigned k = 0; k < used.count; ++k) {
        const unsigned i = used.symbols[k];
        const unsigned length = codeLengths[i];
        if (length == 0) continue;
        if (length > maxLength) throw EPngError("INTERNAL ERROR - Invalid Huffman Range");
        if (static_cast<int>(codes[i]) <= lastCode[length]) {
            throw EPngError("INTERNAL ERROR - Duplicate Huffman Code");
        }
        lastCode[length] = codes[i];
    }
}

// Bit-reverse each code within its length for the least-significant-first writer.
void reverseCodes(const std::array<std::uint8_t, symbolLimit>& codeLengths, const UsedSymbols& used,
                  std::array<std::uint16_t, symbolLimit>& codes) {
    for (unsigned k = 0; k < used.count; ++k) {
        const unsigned i = used.symbols[k];
        std::uint32_t reversed = 0;
        std::uint32_t value = codes[i];
        for (unsigned bit = 0; bit < codeLengths[i]; ++bit) {
            reversed = (reversed << 1) | (value & 1);
            value >>= 1;
        }
        codes[i] = static_cast<std::uint16_t>(reversed);
    }
}

}  // namespace

void PngHuffmanEncoder::buildCode(unsigned maxLength) {
    codeLengths.fill(0);
    codes.fill(0);
    CodeSizes codeSizes;
    UsedSymbols used;
    if (!treeCodeSizes(frequencies, codeSizes, used)) return;  // nothing counted: no codes at all
    SizeCounts sizeCounts;
    unsigned deepest = 0;
    const bool limited = limitedSizeCounts(codeSizes, used, maxLength, sizeCounts, deepest);
    OrderedSymbols ordered;
    orderBySize(codeSizes, used, deepest, ordered);
    assignCodes(ordered, sizeCounts, maxLength, codeLengths, codes);
    // Without limiting, the order of assignment is already canonical.
    if (limited) sortCodesWithinLengths(codeLengths, used, maxLength, codes);
    checkCode(used, ordered, maxLength, codeLengths, codes);
    reverseCodes(codeLengths, used, codes);
}

void PngHuffmanEncoder::useCodeLengths(const std::uint8_t* lengths, unsigned count) {
    codeLengths.fill(0);
    codes.fill(0);
    CodeSizes sizes{};
    SizeCounts sizeCounts{};
    UsedSymbols used;
    unsigned longest = 0;
    for (unsigned i = 0; i < count && i < symbolLimit; ++i) {
        sizes[i] = lengths[i];
        ++sizeCounts[lengths[i]];
        longest = std::max<unsigned>(longest, lengths[i]);
        if (lengths[i] != 0) used.symbols[used.count++] = static_cast<std::uint16_t>(i);
    }
    sizeCounts[0] = 0;
    OrderedSymbols ordered;
    orderBySize(sizes, used, longest, ordered);
    assignCodes(ordered, sizeCounts, longest, codeLengths, codes);
    reverseCodes(codeLengths, used, codes);
}
