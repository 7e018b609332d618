// Which counts of a histogram are above a floor, as bits. Whether one count
// is zero (or 1) is as good as random from one entry to the next, so a loop
// that tests each entry pays for the branches the processor cannot foresee;
// the loops that price histograms visit the set bits of these masks instead.
#pragma once

#include <cstdint>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Bit i set where counts[i] is above floor, for size up to 64 counts. floor
// is one less than a power of two (0 or 1 here), so that a count is above it
// exactly when a bit above floor's is set.
template <typename Count>
inline std::uint64_t countsAbove(const Count* counts, std::uint32_t size, Count floor) {
    static_assert(std::is_unsigned<Count>::value, "counts are unsigned");
    std::uint64_t mask = 0;
    std::uint32_t i = 0;
#if defined(__SSE2__)
    if constexpr (sizeof(Count) == 4) {
        const __m128i zero = _mm_setzero_si128();
        const __m128i high = _mm_set1_epi32(static_cast<int>(~floor));
        const auto notAbove = [&](std::uint32_t at) {
            const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + at));
            return _mm_cmpeq_epi32(_mm_and_si128(four, high), zero);
        };
        // Sixteen at a time: the comparisons' all-ones lanes narrowed to
        // bytes keep their sign, so one movemask reads them all.
        for (; i + 16 <= size; i += 16) {
            const __m128i first = _mm_packs_epi32(notAbove(i), notAbove(i + 4));
            const __m128i second = _mm_packs_epi32(notAbove(i + 8), notAbove(i + 12));
            const auto below = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(first, second)));
            mask |= static_cast<std::uint64_t>(~below & 0xFFFFu) << i;
        }
        for (; i + 4 <= size; i += 4) {
            const auto below = static_cast<std::uint32_t>(_mm_movemask_ps(_mm_castsi128_ps(notAbove(i))));
            mask |= static_cast<std::uint64_t>(~below & 15u) << i;
        }
    }
#endif
    for (; i < size; ++i) mask |= static_cast<std::uint64_t>(counts[i] > floor) << i;
    return mask;
}

// Calls visit(i), i rising, for every i below size where counts[i] is above
// floor (as countsAbove takes it), a mask of 64 counts at a time.
template <typename Count, typename Visit>
inline void forEachCountAbove(const Count* counts, std::uint32_t size, Count floor, Visit&& visit) {
    for (std::uint32_t base = 0; base < size; base += 64) {
        const std::uint32_t span = size - base < 64 ? size - base : 64;
        for (std::uint64_t bits = countsAbove(counts + base, span, floor); bits != 0; bits &= bits - 1) {
            visit(base + static_cast<std::uint32_t>(__builtin_ctzll(bits)));
        }
    }
}
