// Which of a source file's ancillary chunks an exact write carries over, and
// where each stands in the new file. Chunks whose meaning does not depend on
// how the pixels are stored (colour space, physical size, text, time, Exif)
// are copied byte for byte; bKGD and sBIT are restated in the new pixel
// format, or dropped where it cannot state them; hIST and sPLT go with a
// palette; unknown chunks are copied only when their safe-to-copy bit says
// that an editor that changed the image data may keep them (the PNG standard,
// 5.4). Placement follows the PNG standard's order rules: colour-space chunks
// before PLTE, bKGD and hIST between PLTE and IDAT, the rest where they stood.
#pragma once

#include "image/ExactImage.h"
#include "png/writer/ExactFormats.h"

#include <vector>

// The chunks of image to write with candidate, each with the place it takes
// in the new file, in the source's order within each place.
std::vector<KeptChunk> carriedChunks(const ExactImage& image, const ExactTraits& traits,
                                     const ExactCandidate& candidate);

// The colour families that image's own colour profile allows (FamilyRule).
FamilyRule familyRuleOf(const ExactImage& image);
