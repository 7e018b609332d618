/*
 * Inflates a raw deflate stream in a single zlib call and checks that it ends cleanly with no
 * input left over.
 */
#include "tests/support/ZlibReference.h"

#include <gtest/gtest.h>
#include <zlib.h>

std::vector<std::uint8_t> inflateRawWithZlib(const std::vector<std::uint8_t>& stream, std::size_t expectedSize) {
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    // The 64 spare bytes let a stream somewhat longer than expected show its real size.
    std::vector<std::uint8_t> out(expectedSize + 64);
    z.next_in = const_cast<Bytef*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(inflate(&z, Z_FINISH), Z_STREAM_END);
    EXPECT_EQ(z.avail_in, 0u) << "bytes after the final block";
    out.resize(z.total_out);
    inflateEnd(&z);
    return out;
}
