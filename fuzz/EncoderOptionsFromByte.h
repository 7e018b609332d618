// How the round-trip fuzz targets turn one byte of their input into the
// encoder's options, so that mutations reach every setting: bit 0 no
// refinement, bits 1-2 the level, bit 3 no filters, bit 4 no replacement,
// bit 5 the statistics split, bit 6 two threads.
#pragma once

#include "png/writer/PngEncoder.h"

#include <cstdint>

inline void applyFuzzOptions(PngEncoder& encoder, std::uint8_t options) {
    encoder.costRefinement = (options & 1) == 0;
    encoder.setCompressionLevel((options >> 1) & 3);
    encoder.setUseFilters((options & 8) == 0);
    encoder.replacementAnalysis = (options & 16) == 0;
    encoder.statisticsSplit = (options & 32) != 0;
    encoder.threadCount = (options & 64) != 0 ? 2 : 1;
}
