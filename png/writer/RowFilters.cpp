// Sub, Up and Average run eight bytes at a time: a 64-bit word is treated as
// eight byte lanes, and no lane carries into the next. Any byte order works:
// the lanes are the bytes in memory. Paeth compares, so it runs sixteen
// bytes at a time in 16-bit lanes where the processor has them, else byte by
// byte. An encoder's Paeth reads only the unfiltered rows, so no byte waits
// for the one before it.
#include "png/writer/RowFilters.h"

#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Written as selections rather than branches, which the compiler can make
// branch-free: the choice is unpredictable on photographs.
std::uint8_t paethPredictor(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    const int bOrC = pb <= pc ? b : c;
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : bOrC);
}

#if defined(__SSE2__)
// The Paeth predictor of eight 16-bit lanes. With p = a + b - c the three
// distances are |b - c|, |a - c| and |a + b - 2c|, none beyond 510.
__m128i paethLanes(__m128i a, __m128i b, __m128i c) {
    const __m128i zero = _mm_setzero_si128();
    const auto absolute = [zero](__m128i v) { return _mm_max_epi16(v, _mm_sub_epi16(zero, v)); };
    const __m128i towardB = _mm_sub_epi16(b, c);
    const __m128i towardA = _mm_sub_epi16(a, c);
    const __m128i pa = absolute(towardB);
    const __m128i pb = absolute(towardA);
    const __m128i pc = absolute(_mm_add_epi16(towardB, towardA));
    // a when pa <= pb and pa <= pc; else b when pb <= pc; else c.
    const __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
    const __m128i takeC = _mm_cmpgt_epi16(pb, pc);
    const __m128i bOrC = _mm_or_si128(_mm_and_si128(takeC, c), _mm_andnot_si128(takeC, b));
    return _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
}

// Paeth from byte i on, sixteen bytes at a time while sixteen remain; i is
// at least distance. Returns where the rest begins.
std::uint32_t paethSixteens(const std::uint8_t* x, const std::uint8_t* above, std::uint32_t i, std::uint32_t count,
                            std::uint32_t distance, std::uint8_t* output) {
    const __m128i zero = _mm_setzero_si128();
    const auto load = [](const std::uint8_t* bytes) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    };
    for (; i + 16 <= count; i += 16) {
        const __m128i a = load(x + i - distance);
        const __m128i b = load(above + i);
        const __m128i c = load(above + i - distance);
        const __m128i low = paethLanes(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero));
        const __m128i high = paethLanes(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(c, zero));
        const __m128i predicted = _mm_packus_epi16(low, high);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(output + i), _mm_sub_epi8(load(x + i), predicted));
    }
    return i;
}
#endif

constexpr std::uint64_t laneHigh = 0x8080808080808080u;
constexpr std::uint64_t laneLow7 = 0xFEFEFEFEFEFEFEFEu;

std::uint64_t loadWord(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

void storeWord(std::uint8_t* bytes, std::uint64_t word) { std::memcpy(bytes, &word, 8); }

// a - b in every lane, modulo 256.
std::uint64_t laneDifference(std::uint64_t a, std::uint64_t b) {
    return ((a | laneHigh) - (b & ~laneHigh)) ^ ((a ^ ~b) & laneHigh);
}

// (a + b) / 2 in every lane, rounded down.
std::uint64_t laneAverage(std::uint64_t a, std::uint64_t b) { return (a & b) + (((a ^ b) & laneLow7) >> 1); }

}  // namespace

void filterRow(std::uint32_t type, const std::uint8_t* x, const std::uint8_t* above, std::uint32_t count,
               std::uint32_t pixelDistance, std::uint8_t* output) {
    // The first pixel of a row has left neighbours of zero, so the loops
    // below need no test per byte. A row shorter than one pixel is all first pixel.
    const std::uint32_t distance = pixelDistance < count ? pixelDistance : count;
    switch (type) {
    case 0:
        std::memcpy(output, x, count);
        break;
    case 1: {
        std::memcpy(output, x, distance);
        std::uint32_t i = distance;
        for (; i + 8 <= count; i += 8) storeWord(output + i, laneDifference(loadWord(x + i), loadWord(x + i - distance)));
        for (; i < count; ++i) output[i] = static_cast<std::uint8_t>(x[i] - x[i - distance]);
        break;
    }
    case 2: {
        std::uint32_t i = 0;
        for (; i + 8 <= count; i += 8) storeWord(output + i, laneDifference(loadWord(x + i), loadWord(above + i)));
        for (; i < count; ++i) output[i] = static_cast<std::uint8_t>(x[i] - above[i]);
        break;
    }
    case 3: {
        for (std::uint32_t i = 0; i < distance; ++i) output[i] = static_cast<std::uint8_t>(x[i] - above[i] / 2);
        std::uint32_t i = distance;
        for (; i + 8 <= count; i += 8) {
            const std::uint64_t average = laneAverage(loadWord(x + i - distance), loadWord(above + i));
            storeWord(output + i, laneDifference(loadWord(x + i), average));
        }
        for (; i < count; ++i) {
            output[i] = static_cast<std::uint8_t>(x[i] - (static_cast<unsigned>(x[i - distance]) + above[i]) / 2);
        }
        break;
    }
    default:
        // With a and c zero the predictor is b: p = b is nearest to b.
        for (std::uint32_t i = 0; i < distance; ++i) output[i] = static_cast<std::uint8_t>(x[i] - above[i]);
        std::uint32_t i = distance;
#if defined(__SSE2__)
        i = paethSixteens(x, above, i, count, distance, output);
#endif
        for (; i < count; ++i) {
            output[i] = static_cast<std::uint8_t>(x[i] - paethPredictor(x[i - distance], above[i], above[i - distance]));
        }
        break;
    }
}
