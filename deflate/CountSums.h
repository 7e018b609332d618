// Element-wise sums and differences of count arrays, modulo 2^32 as unsigned
// arithmetic wraps. Histograms are summed and taken apart in the inner loops
// of pricing, four counts at a time where the processor has the lanes; the
// compiler leaves these loops as they are at -O2.
#pragma once

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// sum[i] = a[i] + b[i] for i below n; sum may be a.
inline void addCounts(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t n, std::uint32_t* sum) {
    std::uint32_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + i));
        const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(sum + i), _mm_add_epi32(left, right));
    }
#endif
    for (; i < n; ++i) sum[i] = a[i] + b[i];
}

// counts[i] -= taken[i] for i below n.
inline void subtractCounts(std::uint32_t* counts, const std::uint32_t* taken, std::uint32_t n) {
    std::uint32_t i = 0;
#if defined(__SSE2__)
    for (; i + 4 <= n; i += 4) {
        const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(counts + i));
        const __m128i right = _mm_loadu_si128(reinterpret_cast<const __m128i*>(taken + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(counts + i), _mm_sub_epi32(left, right));
    }
#endif
    for (; i < n; ++i) counts[i] -= taken[i];
}
