// zlib as the independent oracle of our deflate streams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// zlib's raw inflate (no zlib header); the stream must end exactly where its
// final block ends. Failures are reported as test failures, and the bytes
// inflated so far are returned.
std::vector<std::uint8_t> inflateRawWithZlib(const std::vector<std::uint8_t>& stream, std::size_t expectedSize);
