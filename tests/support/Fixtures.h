// Small images built in the tests, written with independent code (our own
// bytes for BMP, libpng for PNG), so that a test never depends on the reader or
// writer it checks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A 24-bit bottom-up BMP; rgb holds width x height pixels, top row first, in
// red, green, blue order.
std::vector<std::uint8_t> makeBmp24(std::uint32_t width, std::uint32_t height,
                                    const std::vector<std::uint8_t>& rgb);

// An 8-bit RGB PNG written by libpng; rgb as above.
void writeRgbPng(const std::string& path, std::uint32_t width, std::uint32_t height,
                 const std::vector<std::uint8_t>& rgb);

// A deterministic test picture: smooth gradients with some noise, rgb as above.
std::vector<std::uint8_t> makeTestPicture(std::uint32_t width, std::uint32_t height, std::uint32_t seed);
