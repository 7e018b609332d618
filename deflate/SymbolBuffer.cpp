#include "deflate/SymbolBuffer.h"

SymbolBuffer::SymbolBuffer(bool replacementAnalysis)
    : replacementAnalysis(replacementAnalysis), symbols(symbolCapacity, 0), matchKept(symbolCapacity, 1) {
    if (replacementAnalysis) {
        shortMatches.assign(symbolCapacity, 0);
        matchSources.assign(symbolCapacity, 0);
    }
}
