// The bit writer against a plain packer that appends one bit at a time.
#include "deflate/BitWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <utility>
#include <vector>

TEST(BitWriter, PacksLeastSignificantBitFirst) {
    VectorSink sink;
    BitWriter writer(sink);
    writer.writeBits(5, 3);
    EXPECT_EQ(writer.bitsWritten(), 3u);
    writer.writeBits(1, 5);
    EXPECT_EQ(writer.bitsWritten(), 8u);
    writer.writeBits(0xFFFFFFFF, 0);  // nothing
    EXPECT_EQ(writer.bitsWritten(), 8u);
    writer.writeBits(0xFFFFF3FF, 10);  // bits above the count are ignored
    EXPECT_EQ(writer.bitsWritten(), 18u);
    EXPECT_TRUE(sink.bytes.empty()) << "bytes wait for a whole word or the flush";
    writer.flush();
    // 101, then 00001, then ten bits 1111111111 00: the last byte padded with zeros.
    EXPECT_EQ(sink.bytes, (std::vector<std::uint8_t>{0x0D, 0xFF, 0x03}));
    writer.flush();  // nothing pending: nothing more
    EXPECT_EQ(sink.bytes.size(), 3u);
}

TEST(BitWriter, LongStreamsMatchAPlainPacker) {
    // Enough bits to pass through the writer's buffer several times, with
    // every field width deflate uses and the widest one the writer takes.
    std::mt19937 random(3);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> fields;
    for (int i = 0; i < 40000; ++i) {
        const std::uint32_t count = i % 97 == 0 ? 32 : random() % 17;
        fields.emplace_back(static_cast<std::uint32_t>(random()), count);
    }
    std::vector<std::uint8_t> expected;
    std::uint64_t bit = 0;
    for (const auto& [value, count] : fields) {
        for (std::uint32_t i = 0; i < count; ++i, ++bit) {
            if (bit % 8 == 0) expected.push_back(0);
            expected.back() = static_cast<std::uint8_t>(expected.back() | (((value >> i) & 1u) << (bit % 8)));
        }
    }
    {
        SCOPED_TRACE("through the writer");
        VectorSink sink;
        BitWriter writer(sink);
        for (const auto& [value, count] : fields) writer.writeBits(value, count);
        EXPECT_EQ(writer.bitsWritten(), bit);
        writer.flush();
        EXPECT_EQ(sink.bytes, expected);
    }
    {
        // Runs of fields through local writers, as the block writer does,
        // between fields written directly: the state must pass both ways,
        // also when a local writer fills the buffer.
        SCOPED_TRACE("through local writers in turn");
        VectorSink sink;
        BitWriter writer(sink);
        std::size_t next = 0;
        for (std::size_t run = 1; next < fields.size(); run = run * 3 % 4099) {
            const std::size_t end = std::min(fields.size(), next + run);
            LocalBitWriter local(writer);
            for (; next < end; ++next) local.writeBits(fields[next].first, fields[next].second);
            local.finish();
            if (next < fields.size()) {
                writer.writeBits(fields[next].first, fields[next].second);
                ++next;
            }
        }
        EXPECT_EQ(writer.bitsWritten(), bit);
        writer.flush();
        EXPECT_EQ(sink.bytes, expected);
    }
}
