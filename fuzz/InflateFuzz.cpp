// Fuzzes the inflate: the input becomes the zlib stream of a small, otherwise
// valid image, so every mutation lands in the compressed data.
//
// Input forms:
// - a PNG file (it starts with the signature): its IHDR gives the geometry and
//   its IDAT data, concatenated, the stream; so the PngSuite files seed it;
// - anything else: byte 0 picks colour type, depth and interlacing, bytes 1
//   and 2 the width and height (1-64), the rest is the stream.
// The stream is cut into IDAT chunks of a size picked by the input's last
// byte (0 keeps one chunk), so chunk boundaries fall anywhere in it.
#include "fuzz/PngFuzzInput.h"

#include <cstring>

namespace {

struct Geometry {
    std::uint32_t width;
    std::uint32_t height;
    std::uint8_t depth;
    std::uint8_t colorType;
    std::uint8_t interlace;
};

// Colour type and depth pairs that IHDR accepts.
constexpr std::uint8_t validFormats[][2] = {{0, 1}, {0, 2}, {0, 4}, {0, 8}, {0, 16}, {2, 8}, {2, 16}, {3, 1},
                                            {3, 2}, {3, 4}, {3, 8}, {4, 8}, {4, 16}, {6, 8}, {6, 16}};

bool fromPngFile(const std::uint8_t* data, std::size_t size, Geometry& geometry, std::vector<std::uint8_t>& stream) {
    static const std::uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (size < 8 || std::memcmp(data, signature, 8) != 0) return false;
    bool haveHeader = false;
    std::size_t position = 8;
    while (position + 12 <= size) {
        const std::uint32_t length = readBigEndian32(data + position);
        if (length > size - position - 12) break;
        const std::uint8_t* type = data + position + 4;
        const std::uint8_t* chunk = type + 4;
        if (std::memcmp(type, "IHDR", 4) == 0 && length == 13) {
            const std::uint8_t* format = validFormats[(chunk[8] ^ chunk[9]) % std::size(validFormats)];
            geometry = {readBigEndian32(chunk) % 64 + 1, readBigEndian32(chunk + 4) % 64 + 1, format[1], format[0],
                        static_cast<std::uint8_t>(chunk[12] & 1)};
            haveHeader = true;
        } else if (std::memcmp(type, "IDAT", 4) == 0) {
            stream.insert(stream.end(), chunk, chunk + length);
        }
        position += 12 + static_cast<std::size_t>(length);
    }
    return haveHeader;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    Geometry geometry{};
    std::vector<std::uint8_t> stream;
    if (!fromPngFile(data, size, geometry, stream)) {
        const std::uint8_t* format = validFormats[(data[0] & 0x7F) % std::size(validFormats)];
        geometry = {data[1] % 64u + 1, data[2] % 64u + 1, format[1], format[0], static_cast<std::uint8_t>(data[0] >> 7)};
        stream.assign(data + 3, data + size);
    }
    const std::uint32_t piece = data[size - 1] % 8 == 0 ? 0 : data[size - 1] % 23;

    std::vector<std::uint8_t> file = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    std::uint8_t header[13];
    putBigEndian32(header, geometry.width);
    putBigEndian32(header + 4, geometry.height);
    header[8] = geometry.depth;
    header[9] = geometry.colorType;
    header[10] = 0;
    header[11] = 0;
    header[12] = geometry.interlace;
    pngfuzz::appendChunk(file, "IHDR", header, 13);
    if (geometry.colorType == 3) {
        std::vector<std::uint8_t> palette(3u << geometry.depth);
        for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i * 7);
        pngfuzz::appendChunk(file, "PLTE", palette.data(), static_cast<std::uint32_t>(palette.size()));
    }
    if (piece == 0) {
        pngfuzz::appendChunk(file, "IDAT", stream.data(), static_cast<std::uint32_t>(stream.size()));
    } else {
        for (std::size_t start = 0; start < stream.size(); start += piece) {
            const std::size_t length = std::min<std::size_t>(piece, stream.size() - start);
            pngfuzz::appendChunk(file, "IDAT", stream.data() + start, static_cast<std::uint32_t>(length));
        }
    }
    pngfuzz::appendChunk(file, "IEND", nullptr, 0);
    pngfuzz::decode(file, size % 5 == 0);
    return 0;
}
