#include "tests/support/LibpngReference.h"

#include "tests/support/Files.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

namespace {

struct MemoryInput {
    const std::vector<std::uint8_t>* bytes;
    std::size_t position;
};

void readFromMemory(png_structp png, png_bytep destination, png_size_t count) {
    auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
    if (input->position + count > input->bytes->size()) png_error(png, "unexpected end of file");
    std::memcpy(destination, input->bytes->data() + input->position, count);
    input->position += count;
}

void raiseError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

void ignoreWarning(png_structp, png_const_charp) {}

// Sample number index of a row of samples of the given depth, as an unsigned value.
std::uint32_t sampleAt(const std::uint8_t* row, std::uint32_t index, int depth) {
    if (depth == 16) return (static_cast<std::uint32_t>(row[2 * index]) << 8) | row[2 * index + 1];
    if (depth == 8) return row[index];
    const std::uint32_t bit = index * static_cast<std::uint32_t>(depth);
    return (row[bit / 8] >> (8 - depth - static_cast<int>(bit % 8))) & ((1u << depth) - 1);
}

// A sample scaled to 8 bits by the conversion rules.
std::uint8_t toEightBits(std::uint32_t sample, int depth) {
    if (depth == 16) return static_cast<std::uint8_t>(sample >> 8);
    if (depth == 8) return static_cast<std::uint8_t>(sample);
    return static_cast<std::uint8_t>(sample * 255 / ((1u << depth) - 1));
}

std::uint8_t blendOver(std::uint32_t value, std::uint32_t alpha, std::uint32_t background) {
    return static_cast<std::uint8_t>((value * alpha + (255 - alpha) * background) / 255);
}

}  // namespace

LibpngImage decodeWithLibpng(const std::vector<std::uint8_t>& file) {
    std::string error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, raiseError, ignoreWarning);
    png_infop info = png_create_info_struct(png);
    MemoryInput input{&file, 0};
    LibpngImage image;
    std::vector<std::uint8_t> raw;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("libpng: " + error);
    }
    png_set_read_fn(png, &input, readFromMemory);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int depth = 0;
    int colorType = 0;
    int interlace = 0;
    png_get_IHDR(png, info, &width, &height, &depth, &colorType, &interlace, nullptr, nullptr);
    if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    raw.assign(rowBytes * height, 0);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = raw.data() + y * rowBytes;
    png_read_image(png, rows.data());

    png_colorp palette = nullptr;
    int paletteEntries = 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_get_PLTE(png, info, &palette, &paletteEntries);
    std::uint32_t backgroundRed = 0;
    std::uint32_t backgroundGreen = 0;
    std::uint32_t backgroundBlue = 0;
    std::uint32_t backgroundGray = 0;
    png_color_16p background = nullptr;
    if (png_get_bKGD(png, info, &background) != 0) {
        backgroundRed = background->red >> 8;
        backgroundGreen = background->green >> 8;
        backgroundBlue = background->blue >> 8;
        backgroundGray = background->gray >> 8;
    }

    image.width = width;
    image.height = height;
    image.rgb.assign(3 * static_cast<std::size_t>(width) * height, 0);
    for (png_uint_32 y = 0; y < height; ++y) {
        const std::uint8_t* row = rows[y];
        for (png_uint_32 x = 0; x < width; ++x) {
            std::uint8_t* out = &image.rgb[3 * (static_cast<std::size_t>(y) * width + x)];
            switch (colorType) {
            case PNG_COLOR_TYPE_GRAY:
                out[0] = out[1] = out[2] = toEightBits(sampleAt(row, x, depth), depth);
                break;
            case PNG_COLOR_TYPE_PALETTE: {
                const std::uint32_t index = sampleAt(row, x, depth);
                if (index < static_cast<std::uint32_t>(paletteEntries)) {
                    out[0] = palette[index].red;
                    out[1] = palette[index].green;
                    out[2] = palette[index].blue;
                }
                break;
            }
            case PNG_COLOR_TYPE_RGB:
                for (int c = 0; c < 3; ++c) out[c] = toEightBits(sampleAt(row, 3 * x + c, depth), depth);
                break;
            case PNG_COLOR_TYPE_GRAY_ALPHA: {
                const std::uint32_t gray = toEightBits(sampleAt(row, 2 * x, depth), depth);
                const std::uint32_t alpha = toEightBits(sampleAt(row, 2 * x + 1, depth), depth);
                out[0] = out[1] = out[2] = blendOver(gray, alpha, backgroundGray);
                break;
            }
            case PNG_COLOR_TYPE_RGB_ALPHA: {
                const std::uint32_t alpha = toEightBits(sampleAt(row, 4 * x + 3, depth), depth);
                const std::uint32_t backgrounds[3] = {backgroundRed, backgroundGreen, backgroundBlue};
                for (int c = 0; c < 3; ++c) {
                    out[c] = blendOver(toEightBits(sampleAt(row, 4 * x + c, depth), depth), alpha, backgrounds[c]);
                }
                break;
            }
            default: break;
            }
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

LibpngImage decodeWithLibpng(const std::string& path) { return decodeWithLibpng(readBinaryFile(path)); }

LibpngSamples decodeSamplesWithLibpng(const std::vector<std::uint8_t>& file) {
    std::string error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, raiseError, ignoreWarning);
    png_infop info = png_create_info_struct(png);
    MemoryInput input{&file, 0};
    LibpngSamples image;
    std::vector<std::uint8_t> raw;
    std::vector<png_bytep> rows;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("libpng: " + error);
    }
    png_set_read_fn(png, &input, readFromMemory);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    png_get_IHDR(png, info, &width, &height, &image.bitDepth, &image.colorType, &image.interlace, nullptr, nullptr);
    if (image.interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    raw.assign(rowBytes * height, 0);
    rows.resize(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = raw.data() + y * rowBytes;
    png_read_image(png, rows.data());
    png_colorp palette = nullptr;
    int paletteEntries = 0;
    if (png_get_PLTE(png, info, &palette, &paletteEntries) != 0) {
        for (int i = 0; i < paletteEntries; ++i) {
            image.palette.insert(image.palette.end(), {palette[i].red, palette[i].green, palette[i].blue});
        }
    }
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_color_16p key = nullptr;
    if (png_get_tRNS(png, info, &alphas, &alphaCount, &key) != 0) {
        image.hasTransparency = true;
        if (image.colorType == PNG_COLOR_TYPE_PALETTE) {
            image.transparency.assign(alphas, alphas + alphaCount);
        } else if (image.colorType == PNG_COLOR_TYPE_GRAY) {
            image.transparency = {static_cast<std::uint8_t>(key->gray >> 8), static_cast<std::uint8_t>(key->gray)};
        } else {
            for (const png_uint_16 sample : {key->red, key->green, key->blue}) {
                image.transparency.push_back(static_cast<std::uint8_t>(sample >> 8));
                image.transparency.push_back(static_cast<std::uint8_t>(sample));
            }
        }
    }
    const int channels = png_get_channels(png, info);
    image.width = width;
    image.height = height;
    image.samples.reserve(static_cast<std::size_t>(width) * height * channels);
    for (png_uint_32 y = 0; y < height; ++y) {
        for (png_uint_32 i = 0; i < width * static_cast<png_uint_32>(channels); ++i) {
            image.samples.push_back(static_cast<std::uint16_t>(sampleAt(rows[y], i, image.bitDepth)));
        }
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}
