// How far two runs of bytes agree: the one comparison every match search is
// built on, shared by the hash-chain walk (MatchFinder) and the binary trees
// of the maximal search (MatchTree), so that both measure every candidate
// alike. It reads whole 8-byte words past the point of difference, so the
// data must be followed by spare bytes (MatchFinder::dataSpare).
#pragma once

#include "deflate/DeflateFormat.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

// The comparison finds the first difference from the low end of a word, which
// is the first byte in memory only on little-endian machines; anywhere else it
// would be a wrong length.
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the match length assumes a little-endian machine"
#endif

// The first offset at which two runs differ, up to longestMatch, eight bytes
// a word. No bound test: the spare bytes after the data end every comparison
// inside the buffer; callers clip the length.
inline std::uint32_t runLength(const std::uint8_t* here, const std::uint8_t* there) {
    for (std::uint32_t offset = 0; offset < longestMatch; offset += 8) {
        std::uint64_t a;
        std::uint64_t b;
        std::memcpy(&a, here + offset, 8);
        std::memcpy(&b, there + offset, 8);
        const std::uint64_t difference = a ^ b;
        if (difference != 0) {
            const std::uint32_t length = offset + static_cast<std::uint32_t>(__builtin_ctzll(difference)) / 8;
            return std::min(length, longestMatch);
        }
    }
    return longestMatch;
}
