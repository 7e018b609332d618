#include "png/reader/AnimationProbe.h"

#include "png/common/BigEndian.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace {

// The eight bytes that open every PNG file (the PNG standard, 5.2).
constexpr std::array<std::uint8_t, 8> pngSignature = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
// The PNG standard caps chunk lengths at 2^31 - 1; a longer one is a broken file.
constexpr std::uint32_t maxChunkLength = 0x7FFFFFFF;
// The CRC after each chunk's data.
constexpr std::uint64_t crcBytes = 4;

bool readExactly(ByteInput& input, std::uint8_t* destination, std::size_t count) {
    return input.read(destination, count) == count;
}

}  // namespace

bool isAnimatedPng(ByteInput& input) {
    std::array<std::uint8_t, 8> bytes{};
    if (!readExactly(input, bytes.data(), bytes.size()) || bytes != pngSignature) return false;
    // Each turn: the length and type of one chunk.
    while (readExactly(input, bytes.data(), bytes.size())) {
        const std::uint32_t length = readBigEndian32(bytes.data());
        const std::uint8_t* type = bytes.data() + 4;
        // A broken length ends the walk; the real read refuses the file.
        if (length > maxChunkLength) return false;
        if (std::memcmp(type, "acTL", 4) == 0) return true;
        // The animation control must come before the image data, and nothing
        // after IEND belongs to the file.
        if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) return false;
        // Skipped by reading, not seeking, so that pipes work too; a skip past
        // the end leaves the input ended and the next header unread.
        input.skip(std::uint64_t{length} + crcBytes);
    }
    return false;
}
