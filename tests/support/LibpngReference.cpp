/*
 * Decodes PNG files held in memory with libpng and turns the result into the three forms the tests
 * compare against. Each public decoder goes through readWithLibpng, which runs one complete libpng
 * read under a chosen set of transforms and returns a LibpngRead that owns copies of what it
 * needs. The decoders then work on that copy alone, fetching samples with sampleAt whatever their
 * depth. Errors inside libpng travel by longjmp to readWithLibpng and leave it as a
 * std::runtime_error. No state outlives a call.
 */
#include "tests/support/LibpngReference.h"

#include "tests/support/Files.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

namespace {

// The read position in a borrowed vector, which must stay alive and unchanged until the read ends.
struct MemoryInput {
    const std::vector<std::uint8_t>* bytes;
    std::size_t position;
};

// libpng expects exactly count bytes or no return at all. png_error does not return, so the copy
// below runs only when enough bytes are left.
void readFromMemory(png_structp png, png_bytep destination, png_size_t count) {
    auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
    if (input->position + count > input->bytes->size()) png_error(png, "unexpected end of file");
    std::memcpy(destination, input->bytes->data() + input->position, count);
    input->position += count;
}

// A libpng error handler must not return. The message is copied first into the string registered
// as the error pointer, because after the jump that string is all readWithLibpng has to build its
// exception from.
void raiseError(png_structp png, png_const_charp message) {
    *static_cast<std::string*>(png_get_error_ptr(png)) = message;
    png_longjmp(png, 1);
}

// Replaces libpng's default handler, which prints to stderr; a file that only causes warnings
// still decodes.
void ignoreWarning(png_structp, png_const_charp) {}

// Sample number index of a row of samples of the given depth, as an unsigned value.
std::uint32_t sampleAt(const std::uint8_t* row, std::uint32_t index, int depth) {
    // PNG stores 16-bit samples high byte first: 0x12, 0x34 gives 0x1234.
    if (depth == 16) return (static_cast<std::uint32_t>(row[2 * index]) << 8) | row[2 * index + 1];
    if (depth == 8) return row[index];
    // Smaller samples are packed from the high bits down. At depth 2, sample 5 starts at bit 10,
    // so it is in byte 1, shifted right by 8 - 2 - 2 = 4 and masked with 3.
    const std::uint32_t bit = index * static_cast<std::uint32_t>(depth);
    return (row[bit / 8] >> (8 - depth - static_cast<int>(bit % 8))) & ((1u << depth) - 1);
}

// A sample scaled to 8 bits by the conversion rules.
std::uint8_t toEightBits(std::uint32_t sample, int depth) {
    if (depth == 16) return static_cast<std::uint8_t>(sample >> 8);
    if (depth == 8) return static_cast<std::uint8_t>(sample);
    // The largest sample reaches exactly 255: at depth 2, sample 2 gives 2 * 255 / 3 = 170 and
    // sample 3 gives 255.
    return static_cast<std::uint8_t>(sample * 255 / ((1u << depth) - 1));
}

// All three inputs must be 0 to 255. The division truncates: value 200 at alpha 128 over 0 is
// 25600 / 255 = 100. Alpha 255 returns value and alpha 0 returns background.
std::uint8_t blendOver(std::uint32_t value, std::uint32_t alpha, std::uint32_t background) {
    return static_cast<std::uint8_t>((value * alpha + (255 - alpha) * background) / 255);
}

// What one libpng read of a whole file gives: the header as the file holds
// it, the rows as libpng delivers them after the transforms asked for, and
// the chunks the conversions need.
struct LibpngRead {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int fileDepth = 0;
    int fileColorType = 0;
    // Of the delivered rows.
    int depth = 0;
    int channels = 0;
    // Taken from libpng, not computed from the width, because a row of low-depth samples packs
    // several into a byte.
    std::size_t rowBytes = 0;
    std::vector<std::uint8_t> pixels;
    // Filled whenever libpng reports a PLTE, whatever the colour type.
    std::vector<png_color> palette;
    // May be shorter than the palette, since tRNS can leave out trailing entries; those are
    // opaque.
    std::vector<std::uint8_t> paletteAlphas;
    // Grey and colour files: the tRNS colour key, as the file states it.
    bool hasColorKey = false;
    png_color_16 colorKey{};
    int interlace = 0;
    bool hasBackground = false;
    png_color_16 background{};

    // The pointer is valid while this object lives and pixels is not resized; y must be below
    // height.
    const std::uint8_t* row(png_uint_32 y) const { return pixels.data() + y * rowBytes; }
};

enum class Transforms {
    none,
    // Palette to RGB, low depths to 8 bits, tRNS to alpha, grey to RGB.
    expandToRgb,
    // One byte per sample for depths below 8.
    unpack,
};

// Runs one read from start to end. The order matters: the header, palette and tRNS are copied
// before any transform is applied, the transforms are requested before png_read_update_info, and
// the row layout is asked for only after it.
LibpngRead readWithLibpng(const std::vector<std::uint8_t>& file, Transforms transforms) {
    std::string error;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, raiseError, ignoreWarning);
    png_infop info = png_create_info_struct(png);
    MemoryInput input{&file, 0};
    LibpngRead read;
    std::vector<png_bytep> rows;
    // raiseError's jump lands here. The string and vectors are declared above this point, so a
    // jump bypasses none of their destructors, and the libpng structs are freed before the
    // exception leaves.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("libpng: " + error);
    }
    png_set_read_fn(png, &input, readFromMemory);
    png_read_info(png, info);
    int interlace = 0;
    // Read now, because png_read_update_info later changes info to describe the transformed rows.
    png_get_IHDR(png, info, &read.width, &read.height, &read.fileDepth, &read.fileColorType, &interlace, nullptr,
                 nullptr);
    read.interlace = interlace;
    // The palette's alphas, before the expansion takes them out of info.
    png_colorp palette = nullptr;
    int paletteEntries = 0;
    // Copied, since the array belongs to libpng and goes away with its structs.
    if (png_get_PLTE(png, info, &palette, &paletteEntries) != 0) read.palette.assign(palette, palette + paletteEntries);
    png_bytep alphas = nullptr;
    int alphaCount = 0;
    png_color_16p key = nullptr;
    if (png_get_tRNS(png, info, &alphas, &alphaCount, &key) != 0) {
        // The same call returns two different things: a list of alphas for palette files, a single
        // key colour for the others.
        if (read.fileColorType == PNG_COLOR_TYPE_PALETTE) {
            read.paletteAlphas.assign(alphas, alphas + alphaCount);
        } else if (key != nullptr) {
            read.hasColorKey = true;
            read.colorKey = *key;
        }
    }
    // Makes libpng merge the passes of an interlaced file, so that png_read_image delivers
    // complete rows in every case.
    if (interlace != PNG_INTERLACE_NONE) png_set_interlace_handling(png);
    if (transforms == Transforms::expandToRgb) {
        png_set_expand(png);
        png_set_gray_to_rgb(png);
    } else if (transforms == Transforms::unpack) {
        png_set_packing(png);
    }
    // From here info describes the delivered rows. With expandToRgb, a 4-bit palette file 10
    // pixels wide with a tRNS chunk gives depth 8, 4 channels and 40 bytes a row.
    png_read_update_info(png, info);
    read.depth = png_get_bit_depth(png, info);
    read.channels = png_get_channels(png, info);
    read.rowBytes = png_get_rowbytes(png, info);
    read.pixels.assign(read.rowBytes * read.height, 0);
    rows.resize(read.height);
    // libpng writes through these pointers into pixels, which must therefore keep its size until
    // the read is over.
    for (png_uint_32 y = 0; y < read.height; ++y) rows[y] = read.pixels.data() + y * read.rowBytes;
    png_read_image(png, rows.data());

    png_color_16p background = nullptr;
    if (png_get_bKGD(png, info, &background) != 0) {
        read.hasBackground = true;
        read.background = *background;
    }
    // png_read_end is not called, so chunks after the image data have no influence on the result.
    png_destroy_read_struct(&png, &info, nullptr);
    return read;
}

}  // namespace

// Asks for untransformed rows, so that each conversion below, from depth scaling to blending, is
// done by this file's own arithmetic.
LibpngImage decodeWithLibpng(const std::vector<std::uint8_t>& file) {
    const LibpngRead read = readWithLibpng(file, Transforms::none);
    const png_uint_32 width = read.width;
    const png_uint_32 height = read.height;
    const int depth = read.fileDepth;
    const int colorType = read.fileColorType;
    const std::vector<png_color>& palette = read.palette;
    const int paletteEntries = static_cast<int>(palette.size());
    std::uint32_t backgroundRed = 0;
    std::uint32_t backgroundGreen = 0;
    std::uint32_t backgroundBlue = 0;
    std::uint32_t backgroundGray = 0;
    if (read.hasBackground) {
        // Only the high byte counts: a stored 51400 (0xC8C8) gives 200, while a stored 200 gives
        // 0.
        backgroundRed = read.background.red >> 8;
        backgroundGreen = read.background.green >> 8;
        backgroundBlue = read.background.blue >> 8;
        backgroundGray = read.background.gray >> 8;
    }

    LibpngImage image;
    image.width = width;
    image.height = height;
    image.rgb.assign(3 * static_cast<std::size_t>(width) * height, 0);
    for (png_uint_32 y = 0; y < height; ++y) {
        const std::uint8_t* row = read.row(y);
        for (png_uint_32 x = 0; x < width; ++x) {
            std::uint8_t* out = &image.rgb[3 * (static_cast<std::size_t>(y) * width + x)];
            switch (colorType) {
            case PNG_COLOR_TYPE_GRAY:
                out[0] = out[1] = out[2] = toEightBits(sampleAt(row, x, depth), depth);
                break;
            case PNG_COLOR_TYPE_PALETTE: {
                const std::uint32_t index = sampleAt(row, x, depth);
                // An index beyond the palette writes nothing, and the pixel keeps the zeros rgb
                // was filled with.
                if (index < static_cast<std::uint32_t>(paletteEntries)) {
                    out[0] = palette[index].red;
                    out[1] = palette[index].green;
                    out[2] = palette[index].blue;
                }
                break;
            }
            case PNG_COLOR_TYPE_RGB:
                // The index counts samples, not bytes; sampleAt turns it into a byte or bit
                // position for the depth.
                for (int c = 0; c < 3; ++c) out[c] = toEightBits(sampleAt(row, 3 * x + c, depth), depth);
                break;
            case PNG_COLOR_TYPE_GRAY_ALPHA: {
                const std::uint32_t gray = toEightBits(sampleAt(row, 2 * x, depth), depth);
                const std::uint32_t alpha = toEightBits(sampleAt(row, 2 * x + 1, depth), depth);
                out[0] = out[1] = out[2] = blendOver(gray, alpha, backgroundGray);
                break;
            }
            case PNG_COLOR_TYPE_RGB_ALPHA: {
                // Colour and alpha are both cut to 8 bits before blending, so the low bytes of
                // 16-bit samples never enter the sum.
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
    return image;
}

LibpngImage decodeWithLibpng(const std::string& path) { return decodeWithLibpng(readBinaryFile(path)); }

// Palette files are read twice, because the expansion that yields their colours replaces the
// indexes; the second read fetches those.
LibpngExactImage decodeWithLibpngExact(const std::vector<std::uint8_t>& file) {
    const LibpngRead expanded = readWithLibpng(file, Transforms::expandToRgb);
    LibpngExactImage image;
    image.width = expanded.width;
    image.height = expanded.height;
    image.colorType = expanded.fileColorType;
    image.bitDepth = expanded.fileDepth;
    // libpng delivers 8 or 16 bits a sample; 257 v puts an 8-bit v at the 16-bit scale.
    const std::uint32_t scale = expanded.depth == 16 ? 1 : 257;
    const bool hasAlpha = expanded.channels == 4;
    image.samples.reserve(4 * static_cast<std::size_t>(image.width) * image.height);
    for (png_uint_32 y = 0; y < image.height; ++y) {
        const std::uint8_t* row = expanded.row(y);
        for (png_uint_32 x = 0; x < image.width; ++x) {
            for (std::uint32_t c = 0; c < 4; ++c) {
                // With three channels, index for c = 3 would point at the next pixel's red, or
                // past the last row's end, so the sample is fetched only when it exists.
                const bool present = c < 3 || hasAlpha;
                const std::uint32_t index = static_cast<std::uint32_t>(expanded.channels) * x + c;
                image.samples.push_back(present ? static_cast<std::uint16_t>(sampleAt(row, index, expanded.depth) * scale)
                                                : std::uint16_t{65535});
            }
        }
    }
    if (image.colorType != PNG_COLOR_TYPE_PALETTE) return image;

    for (std::size_t i = 0; i < expanded.palette.size(); ++i) {
        const png_color& entry = expanded.palette[i];
        // Entries beyond the tRNS list are opaque: alphas 0 and 128 on a palette of three become
        // 0, 32896 and 65535.
        const std::uint16_t alpha = i < expanded.paletteAlphas.size() ? expanded.paletteAlphas[i] * 257 : 65535;
        image.palette.push_back({static_cast<std::uint16_t>(entry.red * 257), static_cast<std::uint16_t>(entry.green * 257),
                                 static_cast<std::uint16_t>(entry.blue * 257), alpha});
    }
    // Unpacking gives one byte per index, so the first width bytes of each row are the indexes.
    const LibpngRead indexes = readWithLibpng(file, Transforms::unpack);
    for (png_uint_32 y = 0; y < indexes.height; ++y) {
        image.paletteIndexes.insert(image.paletteIndexes.end(), indexes.row(y), indexes.row(y) + indexes.width);
    }
    return image;
}

LibpngExactImage decodeWithLibpngExact(const std::string& path) { return decodeWithLibpngExact(readBinaryFile(path)); }

// Nothing is scaled or expanded: a 4-bit sample stays 0 to 15, and a palette file yields its
// indexes as samples.
LibpngSamples decodeSamplesWithLibpng(const std::vector<std::uint8_t>& file) {
    const LibpngRead read = readWithLibpng(file, Transforms::none);
    LibpngSamples image;
    image.width = read.width;
    image.height = read.height;
    image.bitDepth = read.fileDepth;
    image.colorType = read.fileColorType;
    image.interlace = read.interlace;
    for (const png_color& entry : read.palette) image.palette.insert(image.palette.end(), {entry.red, entry.green, entry.blue});
    if (read.fileColorType == PNG_COLOR_TYPE_PALETTE) {
        image.hasTransparency = !read.paletteAlphas.empty();
        image.transparency = read.paletteAlphas;
    } else if (read.hasColorKey) {
        image.hasTransparency = true;
        // A key has one sample for grey and three for colour. Each is written back as two bytes,
        // high byte first, as tRNS stores it: grey 300 becomes 1, 44.
        const std::vector<png_uint_16> key = read.fileColorType == PNG_COLOR_TYPE_GRAY
                                                 ? std::vector<png_uint_16>{read.colorKey.gray}
                                                 : std::vector<png_uint_16>{read.colorKey.red, read.colorKey.green,
                                                                            read.colorKey.blue};
        for (const png_uint_16 sample : key) {
            image.transparency.push_back(static_cast<std::uint8_t>(sample >> 8));
            image.transparency.push_back(static_cast<std::uint8_t>(sample));
        }
    }
    // Samples per row, not bytes: a colour row 5 pixels wide has 15 at either depth.
    const std::uint32_t perRow = read.width * static_cast<std::uint32_t>(read.channels);
    image.samples.reserve(static_cast<std::size_t>(perRow) * read.height);
    for (png_uint_32 y = 0; y < read.height; ++y) {
        for (std::uint32_t i = 0; i < perRow; ++i) {
            image.samples.push_back(static_cast<std::uint16_t>(sampleAt(read.row(y), i, read.depth)));
        }
    }
    return image;
}
