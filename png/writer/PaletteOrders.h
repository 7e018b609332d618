// The orders in which a palette's entries may be numbered. The order changes
// nothing of the picture but much of how well its indexes compress, and no
// single rule wins on every image, so the exact writer tries several:
// the source's own numbering, the most frequent colours first, by lightness,
// and a walk from each colour to its nearest neighbour. Each order is a
// permutation of the image's distinct colours, as ExactTraits lists them.
#pragma once

#include "png/writer/ExactAnalysis.h"

#include <cstdint>
#include <vector>

struct PaletteOrder {
    const char* name;
    // Indexes into ExactTraits::colors, in palette order.
    std::vector<std::uint32_t> colors;
};

// The orders worth trying for image, distinct from each other, the source's
// own first when the source has a palette.
std::vector<PaletteOrder> paletteOrders(const ExactImage& image, const ExactTraits& traits);
