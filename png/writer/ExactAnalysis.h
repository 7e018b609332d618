// What an image at full precision allows without losing a sample: which
// sample depth its values fit, whether it is grey and at which grey depth,
// how its alpha can be stated (not at all, as one colour key, or only as a
// channel), and its distinct colours when they are few enough for a palette.
// Every reduction the exact writer makes rests on these facts alone.
#pragma once

#include "image/ExactImage.h"

#include <array>
#include <cstdint>
#include <vector>

// Palettes hold at most this many entries (the PNG standard, 11.2.3).
inline constexpr std::uint32_t largestPalette = 256;

enum class AlphaKind : std::uint8_t {
    // Every pixel opaque.
    opaque,
    // Every pixel opaque or fully transparent, the transparent ones all of
    // one colour that no opaque pixel has: a tRNS colour key states it.
    colorKey,
    // Anything else: an alpha channel, or a palette with alphas.
    channel,
};

struct ExactTraits {
    // Every sample v has v = 257 w for an 8-bit w: the high and low byte agree.
    bool eightBit = true;
    // Red, green and blue equal in every pixel.
    bool grey = true;
    // For grey images: the least depth of 1, 2, 4, 8 and 16 at which every
    // grey level is a whole sample (a multiple of 65535 / (2^depth - 1)).
    std::uint8_t greyDepth = 16;
    AlphaKind alpha = AlphaKind::opaque;
    // With a colour key: the colour of the transparent pixels.
    ExactColor keyColor;
    // The distinct colours in order of first appearance (rows top first) and
    // how often each occurs, and each pixel's number in that list; all empty
    // when there are more than largestPalette colours.
    std::vector<ExactColor> colors;
    std::vector<std::uint32_t> colorCounts;
    std::vector<std::uint8_t> pixelColors;
    bool fitsPalette() const { return !colors.empty() && eightBit; }
};

ExactTraits analyseExact(const ExactImage& image);

// The sample step of a depth at 16-bit scale: 65535 / (2^depth - 1).
inline std::uint32_t sampleStep(std::uint32_t depth) { return 65535u / ((1u << depth) - 1u); }
