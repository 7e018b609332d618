// Sorts candidate files for bench/exact-corpus into the PNG images it can use
// and those it leaves out. It reads paths from standard input, one a line,
// and prints one line for each:
//   KIND<TAB>COLOUR TYPE<TAB>BIT DEPTH<TAB>WIDTH<TAB>HEIGHT<TAB>PATH
// KIND is "png" for an image libpng decodes in full, "animated" for one with
// an acTL chunk (an animation, whose frames after the first no still-image
// optimiser keeps) and "invalid" for a file libpng refuses; the IHDR fields
// are those of the file (-1 for an invalid one). The whole image is decoded,
// as a damaged row or checksum deep in the file counts as much as a bad header.
#include "tests/support/Files.h"
#include "tests/support/LibpngReference.h"

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The eight bytes every PNG file starts with, then a chunk's length and type.
constexpr std::size_t signatureSize = 8;
constexpr std::size_t chunkHeaderSize = 8;
// A chunk's length, type and CRC around its data.
constexpr std::uint64_t chunkFrameSize = 12;

std::uint32_t bigEndian32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
           (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
}

// The PNG standard's extension for animation puts acTL before the first
// IDAT, so the walk stops there.
bool isAnimated(const std::vector<std::uint8_t>& file) {
    std::uint64_t position = signatureSize;
    while (position + chunkHeaderSize <= file.size()) {
        const std::size_t at = static_cast<std::size_t>(position);
        const std::string type(file.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               file.begin() + static_cast<std::ptrdiff_t>(at + 8));
        if (type == "acTL") return true;
        if (type == "IDAT") return false;
        position += chunkFrameSize + bigEndian32(file, at);
    }
    return false;
}

void survey(const std::string& path) {
    try {
        const std::vector<std::uint8_t> file = readBinaryFile(path);
        const LibpngExactImage image = decodeWithLibpngExact(file);
        std::printf("%s\t%d\t%d\t%u\t%u\t%s\n", isAnimated(file) ? "animated" : "png", image.colorType,
                    image.bitDepth, image.width, image.height, path.c_str());
    } catch (const std::runtime_error&) {
        std::printf("invalid\t-1\t-1\t0\t0\t%s\n", path.c_str());
    }
}

}  // namespace

int main() {
    std::string path;
    while (std::getline(std::cin, path)) {
        if (!path.empty()) survey(path);
    }
    return 0;
}
