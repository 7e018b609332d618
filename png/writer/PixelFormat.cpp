/*
 * Checks colour type and bit depth pairs, and gives the sample count behind the header's row size
 * and filter distance.
 */
#include "png/writer/PixelFormat.h"

bool PixelFormat::isValid() const {
    switch (colorType) {
    case grey: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
    case palette: return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8;
    case rgb:
    case greyAlpha:
    case rgba: return bitDepth == 8 || bitDepth == 16;
    default: return false;
    }
}

std::uint32_t PixelFormat::channels() const {
    switch (colorType) {
    case rgb: return 3;
    case greyAlpha: return 2;
    case rgba: return 4;
    // Unknown types also count as 1, so only isValid reveals them.
    default: return 1;
    }
}
