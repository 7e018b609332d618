// Corpus images for the benchmarks, read with libpng (the benchmarks measure
// the encoder, not our reader).
#pragma once

#include "image/BitmapImage.h"

#include <png.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

// A corpus PNG file (path relative to the corpus folder) as a 24-bit raster.
inline BitmapImage loadCorpusImage(const std::string& name) {
    const std::string path = std::string(TAMRIX_CORPUS_DIR) + "/" + name;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) throw std::runtime_error("cannot open " + path);
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, file);
    png_read_info(png, info);
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_strip_alpha(png);
    png_set_gray_to_rgb(png);
    png_read_update_info(png, info);
    const std::uint32_t width = png_get_image_width(png, info);
    const std::uint32_t height = png_get_image_height(png, info);
    BitmapImage image;
    image.setSize(0, 24, width, height);
    std::vector<std::uint8_t> row(3 * static_cast<std::size_t>(width));
    for (std::uint32_t y = 0; y < height; ++y) {
        png_read_row(png, row.data(), nullptr);
        std::uint8_t* out = image.rowData(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            out[3 * x] = row[3 * x + 2];
            out[3 * x + 1] = row[3 * x + 1];
            out[3 * x + 2] = row[3 * x];
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return image;
}
