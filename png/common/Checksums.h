// The two checksums shared by the PNG writer and reader: the CRC-32 that closes
// every chunk and the Adler-32 that closes the zlib stream. The CRC functions
// work on the raw register; callers start it at 0xFFFFFFFF and complement the
// result, as the PNG standard conditions it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// CRC-32, reflected polynomial 0xEDB88320 (PNG, zlib and Ethernet use it).
// The tables are built at compile time, so no coder writes process-wide
// state and coders may run on several threads at once.
extern const std::array<std::uint32_t, 256> crc32Table;
// Nothing left to build: kept so that coders may still call it on construction.
void buildCrc32Table();
std::uint32_t crc32Update(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length);

// The largest prime below 65536, as RFC 1950 fixes it.
constexpr std::uint32_t adlerModulus = 65521;

// One byte at a time, for callers that meet the bytes one by one. Inline
// because it runs once per byte.
inline std::uint32_t adler32Update(std::uint32_t adler, std::uint8_t byte) {
    const std::uint32_t s1 = ((adler & 0xFFFF) + byte) % adlerModulus;
    const std::uint32_t s2 = (((adler >> 16) & 0xFFFF) + s1) % adlerModulus;
    return (s2 << 16) | s1;
}

// A run of bytes at once: the same sum as one update per byte, with the two
// reductions deferred for as many bytes as 32-bit sums allow.
std::uint32_t adler32Update(std::uint32_t adler, const std::uint8_t* bytes, std::size_t length);
