// The layout of the pixels a write puts in its file: the PNG colour type and
// bit depth, and where the format has them, the palette (PLTE) and the
// transparency (tRNS) that go with it. One value of this type is handed
// through every phase of a write; the phases after the row source know the
// pixels only through it: the chunk writer writes IHDR, PLTE and tRNS from
// it, the row filters take their left-neighbour distance from it, and the
// planner and the compressor see whole rows of its bytes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

struct PixelFormat {
    // PNG colour types (the PNG standard, 11.2.2).
    static constexpr std::uint8_t grey = 0;
    static constexpr std::uint8_t rgb = 2;
    static constexpr std::uint8_t palette = 3;
    static constexpr std::uint8_t greyAlpha = 4;
    static constexpr std::uint8_t rgba = 6;

    std::uint8_t colorType = rgb;
    std::uint8_t bitDepth = 8;
    // Colour type 3: the entries in index order, red, green, blue.
    std::vector<std::array<std::uint8_t, 3>> paletteEntries;
    // Colour type 3: the alphas of the first entries (tRNS); entries past its
    // end are opaque, and an empty list writes no tRNS.
    std::vector<std::uint8_t> paletteAlphas;
    // Colour types 0 and 2: the one colour that stands for a transparent
    // pixel (tRNS), samples at the bit depth; grey uses the first.
    std::optional<std::array<std::uint16_t, 3>> colorKey;

    // The format of the default write: 8-bit RGB, no palette, no key.
    static PixelFormat rgb8() { return PixelFormat(); }

    // Whether the colour type and bit depth form a pair the PNG standard allows.
    bool isValid() const;
    // Samples per pixel: 1, 3, 1, 2 or 4.
    std::uint32_t channels() const;
    std::uint32_t bitsPerPixel() const { return channels() * bitDepth; }
    // Bytes per complete pixel, at least 1: the distance of the left
    // neighbour the row filters use (the PNG standard, 9.2).
    std::uint32_t filterDistance() const {
        const std::uint32_t bytes = bitsPerPixel() / 8;
        return bytes == 0 ? 1 : bytes;
    }
    // Bytes of one row of width pixels, without the filter byte.
    std::uint64_t rowBytes(std::uint32_t width) const {
        return (static_cast<std::uint64_t>(width) * bitsPerPixel() + 7) / 8;
    }
};
