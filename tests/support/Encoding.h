// Runs our PNG writer in memory, for tests of the writer and the compressor.
#pragma once

#include "image/BitmapImage.h"
#include "png/writer/PngEncoder.h"

#include <cstdint>
#include <functional>
#include <vector>

// A 24-bit raster from red-green-blue pixels, top row first.
BitmapImage makeRgbImage(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb);

// The whole PNG file the encoder writes for image; configure sets options first.
std::vector<std::uint8_t> encodeToMemory(const BitmapImage& image,
                                         const std::function<void(PngEncoder&)>& configure = nullptr);
