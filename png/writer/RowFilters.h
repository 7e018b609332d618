// The five row filters of the PNG standard (section 9): None, Sub, Up,
// Average and Paeth, each a function of the row, the row above it and the
// distance of a pixel's left neighbour in bytes. They work on bytes alone, so
// one implementation serves every pixel format.
#pragma once

#include <cstdint>

// Filter types (the PNG standard, 9.2).
inline constexpr std::uint32_t filterTypeCount = 5;

// Writes row filtered by type (0..4) to output, count bytes. above is the
// row above (zeros for the top row, as the standard defines it); distance is
// the format's bytes per complete pixel, at least 1.
void filterRow(std::uint32_t type, const std::uint8_t* row, const std::uint8_t* above, std::uint32_t count,
               std::uint32_t distance, std::uint8_t* output);
