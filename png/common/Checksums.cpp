#include "png/common/Checksums.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
// starting from reduced sums, all bytes 255 (zlib's NMAX, for the same
// reason). The sums are kept in 64 bits; the limit now bounds the lanes of
// the block sums below.
constexpr std::size_t adlerRunLimit = 5552;

#if defined(__SSE2__)
// Whole 16-byte blocks at once, adding to s1 and s2 exactly what one update
// per byte would: byte i of a block adds itself to s1 and 16 - i times
// itself to s2, every block adds 16 times the s1 it starts with to s2. For
// at most adlerRunLimit bytes no lane can overflow.
void addBlocks(std::uint64_t& s1, std::uint64_t& s2, const std::uint8_t* bytes, std::size_t blocks) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i firstWeights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i secondWeights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    __m128i sum = zero;       // the bytes of the blocks so far, in two 64-bit lanes
    __m128i before = zero;    // sum as each block starts, added up
    __m128i weighted = zero;  // (16 - i) times byte i, in four 32-bit lanes
    for (std::size_t k = 0; k < blocks; ++k) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * k));
        before = _mm_add_epi64(before, sum);
        sum = _mm_add_epi64(sum, _mm_sad_epu8(block, zero));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(block, zero), firstWeights));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(block, zero), secondWeights));
    }
    alignas(16) std::uint64_t sums[2];
    alignas(16) std::uint64_t befores[2];
    alignas(16) std::uint32_t weights[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(sums), sum);
    _mm_store_si128(reinterpret_cast<__m128i*>(befores), before);
    _mm_store_si128(reinterpret_cast<__m128i*>(weights), weighted);
    s2 += 16 * blocks * s1 + 16 * (befores[0] + befores[1]) + weights[0] + weights[1] + weights[2] + weights[3];
    s1 += sums[0] + sums[1];
}
#endif

}  // namespace

std::uint32_t adler32Update(std::uint32_t adler, const std::uint8_t* bytes, std::size_t length) {
    std::uint64_t s1 = adler & 0xFFFF;
    std::uint64_t s2 = (adler >> 16) & 0xFFFF;
    while (length > 0) {
        const std::size_t run = length < adlerRunLimit ? length : adlerRunLimit;
        length -= run;
        std::size_t i = 0;
#if defined(__SSE2__)
        const std::size_t blocks = run / 16;
        addBlocks(s1, s2, bytes, blocks);
        i = 16 * blocks;
#endif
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
    return static_cast<std::uint32_t>((s2 << 16) | s1);
}
