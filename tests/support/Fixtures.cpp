/*
 * Builds test images in memory with plain arithmetic. makeTestPicture fills a packed RGB array
 * from a seed, and makeBmp24 wraps such an array, given the same width and height, in a BMP file.
 * Neither touches the disk or keeps state between calls.
 */
#include "tests/support/Fixtures.h"

#include <random>

namespace {

// Appends the low byte first: 300 in 4 bytes becomes 44, 1, 0, 0.
void putLittle(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

std::vector<std::uint8_t> makeBmp24(std::uint32_t width, std::uint32_t height,
                                    const std::vector<std::uint8_t>& rgb) {
    // BMP rows are padded to a multiple of four bytes: width 3 needs 9 bytes and takes 12.
    const std::uint32_t stride = (3 * width + 3) & ~3u;
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    putLittle(out, 54 + stride * height, 4);  // file size
    putLittle(out, 0, 4);                     // reserved
    putLittle(out, 54, 4);                    // data offset
    putLittle(out, 40, 4);                    // information header size
    putLittle(out, width, 4);
    putLittle(out, height, 4);
    putLittle(out, 1, 2);                     // planes
    putLittle(out, 24, 2);                    // bits per pixel
    putLittle(out, 0, 4);                     // no compression
    putLittle(out, stride * height, 4);       // image size
    putLittle(out, 2835, 4);                  // 72 dpi
    putLittle(out, 2835, 4);
    putLittle(out, 0, 4);                     // colours used
    putLittle(out, 0, 4);                     // colours important
    for (std::uint32_t fileRow = 0; fileRow < height; ++fileRow) {
        const std::uint32_t row = height - 1 - fileRow;
        for (std::uint32_t x = 0; x < width; ++x) {
            // rgb must hold 3 * width * height bytes; its size is not checked here.
            const std::uint8_t* pixel = &rgb[3 * (static_cast<std::size_t>(row) * width + x)];
            out.push_back(pixel[2]);
            out.push_back(pixel[1]);
            out.push_back(pixel[0]);
        }
        for (std::uint32_t pad = 3 * width; pad < stride; ++pad) out.push_back(0);
    }
    return out;
}

std::vector<std::uint8_t> makeTestPicture(std::uint32_t width, std::uint32_t height, std::uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> rgb(3 * static_cast<std::size_t>(width) * height);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* pixel = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
            // Noise from -4 to 4, taken from the raw generator because its sequence is fixed by
            // the standard, unlike that of the distributions.
            const int noise = static_cast<int>(random() % 9) - 4;
            // The cast wraps instead of clamping: 0 with noise -4 becomes 252. A width of 1
            // divides by 1, not 0.
            pixel[0] = static_cast<std::uint8_t>((x * 255) / (width > 1 ? width - 1 : 1) + noise);
            pixel[1] = static_cast<std::uint8_t>((y * 255) / (height > 1 ? height - 1 : 1));
            pixel[2] = static_cast<std::uint8_t>(((x / 4 + y / 4) % 2) * 200 + noise);
        }
    }
    return rgb;
}
