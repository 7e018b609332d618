#include "deflate/SymbolBuffer.h"

namespace {

// A batch of data of dataSize bytes holds at most dataSize slots (a match
// covers more bytes than its two slots), and full() must never stop it: two
// slots more than the data keep the test false to the end.
std::uint32_t capacityFor(std::uint32_t dataSize) {
    return dataSize < SymbolBuffer::symbolCapacity - 2 ? dataSize + 2 : SymbolBuffer::symbolCapacity;
}

}  // namespace

SymbolBuffer::SymbolBuffer(bool replacementAnalysis, std::uint32_t dataSize)
    : replacementAnalysis(replacementAnalysis), capacity(capacityFor(dataSize)), symbols(capacity) {
    // A parse writes every slot it stores, and with the analysis every
    // match's flag and source, before anything reads them. Only the flags of
    // a buffer without the analysis are read unwritten: all of them say kept.
    if (replacementAnalysis) {
        matchKept.resize(capacity);
        // A match takes two slots, so at most half of them start one.
        shortMatches.resize(capacity / 2);
    } else {
        matchKept.assign(capacity, 1);
    }
}
