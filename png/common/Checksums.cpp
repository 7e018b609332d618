#include "png/common/Checksums.h"

namespace {

constexpr std::array<std::uint32_t, 256> makeCrc32Table() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        table[n] = c;
    }
    return table;
}

}  // namespace

constexpr std::array<std::uint32_t, 256> crc32Table = makeCrc32Table();

namespace {

// crc32Table advanced by 1 to 7 more zero bytes, so eight bytes can be folded
// in at once; the result is the same as one lookup per byte.
constexpr std::array<std::array<std::uint32_t, 256>, 7> makeCrc32Slices() {
    std::array<std::array<std::uint32_t, 256>, 7> slices{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = crc32Table[n];
        for (auto& slice : slices) {
            c = crc32Table[c & 0xFF] ^ (c >> 8);
            slice[n] = c;
        }
    }
    return slices;
}

constexpr std::array<std::array<std::uint32_t, 256>, 7> crc32Slices = makeCrc32Slices();

}  // namespace

void buildCrc32Table() {}

std::uint32_t crc32Update(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
    std::size_t i = 0;
    for (; i + 8 <= length; i += 8) {
        const std::uint32_t low = crc ^ (static_cast<std::uint32_t>(bytes[i]) | static_cast<std::uint32_t>(bytes[i + 1]) << 8 |
                                         static_cast<std::uint32_t>(bytes[i + 2]) << 16 |
                                         static_cast<std::uint32_t>(bytes[i + 3]) << 24);
        crc = crc32Slices[6][low & 0xFF] ^ crc32Slices[5][(low >> 8) & 0xFF] ^ crc32Slices[4][(low >> 16) & 0xFF] ^
              crc32Slices[3][low >> 24] ^ crc32Slices[2][bytes[i + 4]] ^ crc32Slices[1][bytes[i + 5]] ^
              crc32Slices[0][bytes[i + 6]] ^ crc32Table[bytes[i + 7]];
    }
    for (; i < length; ++i) {
        crc = crc32Table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}

namespace {

// The most bytes whose sums cannot overflow 32 bits before the reduction,
// starting from reduced sums, all bytes 255 (zlib's NMAX, for the same reason).
constexpr std::size_t adlerRunLimit = 5552;

}  // namespace

std::uint32_t adler32Update(std::uint32_t adler, const std::uint8_t* bytes, std::size_t length) {
    std::uint32_t s1 = adler & 0xFFFF;
    std::uint32_t s2 = (adler >> 16) & 0xFFFF;
    while (length > 0) {
        const std::size_t run = length < adlerRunLimit ? length : adlerRunLimit;
        length -= run;
        std::size_t i = 0;
        for (; i + 4 <= run; i += 4) {
            s1 += bytes[i];
            s2 += s1;
            s1 += bytes[i + 1];
            s2 += s1;
            s1 += bytes[i + 2];
            s2 += s1;
            s1 += bytes[i + 3];
            s2 += s1;
        }
        for (; i < run; ++i) {
            s1 += bytes[i];
            s2 += s1;
        }
        bytes += run;
        s1 %= adlerModulus;
        s2 %= adlerModulus;
    }
    return (s2 << 16) | s1;
}
