// Big-endian fields: bytes with the top bit set must not sign-extend into the
// value, and a write must touch only the field's own bytes.
#include "png/common/BigEndian.h"

#include <gtest/gtest.h>

#include <array>

TEST(BigEndian, ReadAndPutKnownFields) {
    struct Case {
        const char* name;
        std::array<std::uint8_t, 4> bytes;
        std::uint32_t value32;
        std::uint16_t value16;  // of the first two bytes
    };
    const Case cases[] = {
        {"zero", {0x00, 0x00, 0x00, 0x00}, 0x00000000, 0x0000},
        {"one in the last byte", {0x00, 0x00, 0x00, 0x01}, 0x00000001, 0x0000},
        {"every byte different", {0x12, 0x34, 0x56, 0x78}, 0x12345678, 0x1234},
        {"top bits set", {0x80, 0xFF, 0x01, 0xFE}, 0x80FF01FE, 0x80FF},
        {"largest chunk length", {0x7F, 0xFF, 0xFF, 0xFF}, 0x7FFFFFFF, 0x7FFF},
        {"all ones", {0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF, 0xFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readBigEndian32(c.bytes.data()), c.value32);
        EXPECT_EQ(readBigEndian16(c.bytes.data()), c.value16);
        // Guard bytes around the field stay as they were.
        std::array<std::uint8_t, 6> written = {0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
        putBigEndian32(written.data() + 1, c.value32);
        EXPECT_EQ(written, (std::array<std::uint8_t, 6>{0xAA, c.bytes[0], c.bytes[1], c.bytes[2], c.bytes[3], 0xAA}));
        written.fill(0xAA);
        putBigEndian16(written.data() + 1, c.value16);
        EXPECT_EQ(written, (std::array<std::uint8_t, 6>{0xAA, c.bytes[0], c.bytes[1], 0xAA, 0xAA, 0xAA}));
    }
}
