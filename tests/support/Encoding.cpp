/*
 * Turns plain pixel lists into rasters and collects the encoder's output in memory.
 */
#include "tests/support/Encoding.h"


BitmapImage makeRgbImage(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& rgb) {
    BitmapImage image;
    image.setSize(0, 24, width, height);
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image.rowData(y);
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::uint8_t* pixel = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
            // The raster holds blue first: the pixel 3, 2, 1 is stored as 1, 2, 3.
            row[3 * x] = pixel[2];
            row[3 * x + 1] = pixel[1];
            row[3 * x + 2] = pixel[0];
        }
    }
    return image;
}

std::vector<std::uint8_t> encodeToMemory(const BitmapImage& image, const std::function<void(PngEncoder&)>& configure) {
    PngEncoder encoder;
    encoder.costRefinement = true;
    // Runs after costRefinement is set, so a test can still switch it off.
    if (configure) configure(encoder);
    MemoryOutput out;
    encoder.writeImage(out, image);
    return std::move(out.bytes);
}
