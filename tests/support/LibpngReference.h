// What a PNG file should become in our raster, computed with libpng and none
// of our reader's code. libpng supplies the raw samples; the conversion rules
// are written here independently:
// - 16-bit samples keep their high byte;
// - greyscale of depth 1, 2 or 4 is spread over 0-255 (v * 255 / (2^depth - 1));
// - palette indexes take their PLTE colour, and indexes the PLTE does not
//   cover are black;
// - alpha (colour types 4 and 6) is blended as (c * a + (255 - a) * b) / 255
//   against the bKGD background, of which only the high byte of each 16-bit
//   sample counts (black without bKGD);
// - tRNS, gamma and every other ancillary chunk are ignored.
//
// And what a full-precision read should give, by libpng's own transforms:
// palettes and low-depth grey expanded, tRNS turned into alpha, grey copied
// to red, green and blue, 16 bits kept; then every sample at 16-bit scale
// (an 8-bit sample v as 257 v) and opaque alpha 65535 where the file has none.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct LibpngImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // width x height pixels, top row first, each red, green, blue.
    std::vector<std::uint8_t> rgb;
};

// Both throw std::runtime_error with libpng's message when libpng refuses the file.
LibpngImage decodeWithLibpng(const std::vector<std::uint8_t>& file);
LibpngImage decodeWithLibpng(const std::string& path);

struct LibpngExactImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // As the file holds them.
    int colorType = 0;
    int bitDepth = 0;
    // width x height pixels, top row first, each red, green, blue, alpha.
    std::vector<std::uint16_t> samples;
    // Palette files only: PLTE with the tRNS alphas, at 16-bit scale, and
    // each pixel's index.
    std::vector<std::array<std::uint16_t, 4>> palette;
    std::vector<std::uint8_t> paletteIndexes;
};

LibpngExactImage decodeWithLibpngExact(const std::vector<std::uint8_t>& file);
LibpngExactImage decodeWithLibpngExact(const std::string& path);

// A file's samples as it stores them, read by libpng with no transform: for
// tests of the writer, which must put exactly these samples, palette and
// transparency in the file.
struct LibpngSamples {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    // width x height x channels samples, top row first, unscaled.
    std::vector<std::uint16_t> samples;
    // PLTE entries, red, green, blue; tRNS bytes as stored (alphas, or the key's 2 or 6 bytes).
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> transparency;
    bool hasTransparency = false;
};
LibpngSamples decodeSamplesWithLibpng(const std::vector<std::uint8_t>& file);
