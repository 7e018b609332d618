/*
 * Checks the CRC-32 and Adler-32 code against known values, against zlib, and against loops that
 * take one byte at a time. crc32Update works on the raw register: the caller starts it at
 * 0xFFFFFFFF and inverts the result, and each CRC test calls buildCrc32Table first because the
 * table is shared global state. adler32Update has a form for one byte and one for a run; both take
 * the sum so far, which starts at 1. The random generators have fixed seeds, so a failure repeats
 * with the same bytes.
 */
#include "png/common/Checksums.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

TEST(Crc32Update, KnownValuesWithPngConditioning) {
    buildCrc32Table();
    struct Case { const char* name; std::string bytes; std::uint32_t crc; };
    const Case cases[] = {
        {"IEND chunk", "IEND", 0xAE426082},
        {"check string", "123456789", 0xCBF43926},
        {"nothing", "", 0x00000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.bytes.data());
        EXPECT_EQ(crc32Update(0xFFFFFFFF, bytes, c.bytes.size()) ^ 0xFFFFFFFF, c.crc);
    }
    // An empty run hands the register back unchanged, and the null pointer is acceptable because
    // no byte is read.
    EXPECT_EQ(crc32Update(0x12345678, nullptr, 0), 0x12345678u);
}

TEST(Crc32Update, AgreesWithZlibOnRandomRuns) {
    buildCrc32Table();
    std::mt19937 random(7);
    std::vector<std::uint8_t> bytes(5000);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    for (std::size_t length : {1u, 2u, 255u, 4999u, 5000u}) {
        const std::uint32_t ours = crc32Update(0xFFFFFFFF, bytes.data(), length) ^ 0xFFFFFFFF;
        // zlib's crc32 inverts on entry and exit by itself, so it starts from 0 where crc32Update
        // needs 0xFFFFFFFF and the final XOR.
        EXPECT_EQ(ours, crc32(0, bytes.data(), static_cast<uInt>(length))) << length;
    }
}

TEST(Crc32Table, BuiltOnceAndStable) {
    buildCrc32Table();
    const auto first = crc32Table;
    buildCrc32Table();
    EXPECT_EQ(first, crc32Table);
    EXPECT_EQ(crc32Table[1], 0x77073096u);
    EXPECT_EQ(crc32Table[255], 0x2D02EF8Du);
}

TEST(Adler32Update, KnownSums) {
    struct Case { const char* name; std::vector<std::uint8_t> bytes; std::uint32_t sum; };
    // For "abc" the low half is 1 + 97 + 98 + 99 = 295 (0x0127) and the high half, the sum of the
    // low halves, is 98 + 196 + 295 = 589 (0x024D).
    const Case cases[] = {
        {"no bytes", {}, 0x00000001},
        {"abc", {0x61, 0x62, 0x63}, 0x024D0127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::uint32_t sum = 1;
        for (std::uint8_t b : c.bytes) sum = adler32Update(sum, b);
        EXPECT_EQ(sum, c.sum);
    }
}

TEST(Adler32Update, AgreesWithZlibWhenBothSumsWrap) {
    // With bytes of 255 the high sum first passes 65521 at byte 23 and the low sum at byte 257, so
    // both are reduced many times over this length.
    std::vector<std::uint8_t> bytes(70000, 0xFF);
    std::mt19937 random(3);
    for (std::size_t i = 35000; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(random());
    std::uint32_t sum = 1;
    for (std::uint8_t b : bytes) sum = adler32Update(sum, b);
    EXPECT_EQ(sum, adler32(1, bytes.data(), static_cast<uInt>(bytes.size())));
}

TEST(Crc32Update, EightAtATimeEqualsOneByteAtATime) {
    buildCrc32Table();
    std::mt19937 random(19);
    std::vector<std::uint8_t> bytes(1000);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    for (std::size_t length = 0; length <= 40; ++length) {
        for (std::size_t start : {0u, 1u, 3u}) {
            std::uint32_t plain = 0xFFFFFFFF;
            for (std::size_t i = start; i < start + length; ++i) plain = crc32Table[(plain ^ bytes[i]) & 0xFF] ^ (plain >> 8);
            EXPECT_EQ(crc32Update(0xFFFFFFFF, bytes.data() + start, length), plain) << length << " from " << start;
        }
    }
}

TEST(Adler32Update, RunsAgreeWithZlibAroundTheReductionPoint) {
    // All 255 is the worst case for the deferred reduction; noise the usual one.
    std::vector<std::uint8_t> ones(3 * 5552 + 100, 0xFF);
    std::vector<std::uint8_t> noise(ones.size());
    std::mt19937 random(23);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    for (const std::vector<std::uint8_t>* bytes : {&ones, &noise}) {
        // 5552 is the longest run zlib sums before it must reduce to stay within 32 bits. The
        // lengths fall on and beside one and two such runs, on three, and on the whole buffer.
        for (std::size_t length : {0u, 1u, 3u, 5551u, 5552u, 5553u, 11103u, 11104u, 11105u, 16656u, 16756u}) {
            SCOPED_TRACE(testing::Message() << length << (bytes == &ones ? " of 255" : " of noise"));
            const auto expected = static_cast<std::uint32_t>(adler32(1, bytes->data(), static_cast<uInt>(length)));
            EXPECT_EQ(adler32Update(1, bytes->data(), length), expected);
            // Continued from a sum near the modulus, in uneven pieces.
            const std::uint32_t start = (65520u << 16) | 65520u;
            std::uint32_t pieces = start;
            for (std::size_t done = 0; done < length;) {
                // Pieces run 1, 2, 4 and so on up to 4096 bytes, then 1192, so the cuts fall away
                // from multiples of 5552. The minimum trims the last piece to what is left.
                const std::size_t piece = std::min<std::size_t>(length - done, 1 + done % 7000);
                pieces = adler32Update(pieces, bytes->data() + done, piece);
                done += piece;
            }
            EXPECT_EQ(pieces, static_cast<std::uint32_t>(adler32(start, bytes->data(), static_cast<uInt>(length))));
        }
    }
}

TEST(Adler32Update, ShortRunsAtEveryAlignmentEqualOneByteAtATime) {
    // Runs are summed 16 bytes at a time where the machine allows: every
    // length around the block size, from every offset, from a sum near the
    // modulus, must give the sum of one update per byte and zlib's.
    std::mt19937 random(29);
    // The farthest run: offset 15, 90 further, 99 bytes long.
    std::vector<std::uint8_t> bytes(15 + 90 + 99);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    std::fill(bytes.begin() + 100, bytes.begin() + 160, 0xFF);
    for (std::uint32_t start : {1u, (65520u << 16) | 65519u}) {
        for (std::size_t offset = 0; offset < 16; ++offset) {
            for (std::size_t length = 0; length <= 100; ++length) {
                // Every third length starts 90 bytes further on, which brings the run into the
                // stretch of 0xFF at 100 to 159. Length 100 is not a multiple of 3, so the longest
                // shifted run is 99 bytes and ends exactly at the buffer's end.
                const std::uint8_t* run = bytes.data() + offset + (length % 3 == 0 ? 90 : 0);
                std::uint32_t plain = start;
                for (std::size_t i = 0; i < length; ++i) plain = adler32Update(plain, run[i]);
                const std::uint32_t ours = adler32Update(start, run, length);
                ASSERT_EQ(ours, plain) << length << " bytes from " << offset << ", start " << start;
                ASSERT_EQ(ours, static_cast<std::uint32_t>(adler32(start, run, static_cast<uInt>(length))));
            }
        }
    }
}
