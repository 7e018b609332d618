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
    : replacementAnalysis(replacementAnalysis),
      capacity(capacityFor(dataSize)),
      symbols(capacity, 0),
      matchKept(capacity, 1) {
    if (replacementAnalysis) {
        shortMatches.assign(capacity, 0);
        matchSources.assign(capacity, 0);
    }
}
