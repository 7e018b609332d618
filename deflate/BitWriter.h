// Packs deflate's bit fields least significant bit first (RFC 1951, section
// 3.1.1) and hands whole bytes to a ByteSink. The pending bits sit in a 64-bit
// accumulator and completed bytes in a small buffer of the writer's own, so
// that the hot loops store bytes without re-reading the writer's state.
#pragma once

#include "deflate/ByteSink.h"

#include <array>
#include <cstdint>
#include <cstring>

class BitWriter {
public:
    explicit BitWriter(ByteSink& sink) : sink(sink) {}
    BitWriter(const BitWriter&) = delete;
    BitWriter& operator=(const BitWriter&) = delete;

    // count 0..32; bits of value above count are ignored.
    void writeBits(std::uint32_t value, std::uint32_t count) {
        const std::uint64_t mask = (std::uint64_t{1} << count) - 1;
        bitBuffer |= (value & mask) << bitCount;
        bitCount += count;
        if (bitCount >= 32) spill();
    }
    // Sends every pending bit, the last byte padded with zero bits, to the sink.
    void flush();
    // Bits written so far, flushed or not.
    std::uint64_t bitsWritten() const { return 8 * (flushedBytes + byteCount) + bitCount; }

private:
    // A multiple of 4: whole 32-bit words are moved out of the accumulator.
    static constexpr std::size_t bufferSize = 4096;

    void spill() {
        const auto word = static_cast<std::uint32_t>(bitBuffer);
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                       static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
        std::memcpy(buffer.data() + byteCount, bytes, 4);
        byteCount += 4;
        bitBuffer >>= 32;
        bitCount -= 32;
        if (byteCount == bufferSize) drain();
    }
    void drain();

    ByteSink& sink;
    std::uint64_t bitBuffer = 0;
    std::uint32_t bitCount = 0;
    std::size_t byteCount = 0;
    std::uint64_t flushedBytes = 0;
    std::array<std::uint8_t, bufferSize> buffer{};
};
