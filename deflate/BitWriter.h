// Packs deflate's bit fields least significant bit first (RFC 1951, section
// 3.1.1) and hands whole bytes to a ByteSink. The pending bits sit in a 64-bit
// accumulator and completed bytes in a small buffer of the writer's own.
//
// A hot loop (the symbols of a block) writes through a LocalBitWriter, which
// holds the accumulator, the bit count and the output place in locals: a
// byte stored through a pointer may alias any field of an object, so fields
// would be reloaded after every store, while locals whose address is never
// taken stay in registers.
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
    friend class LocalBitWriter;
    // A multiple of 4: whole 32-bit words are moved out of the accumulator.
    static constexpr std::size_t bufferSize = 4096;

    // The low 32 bits of bits, least significant byte first.
    static void storeWord(std::uint8_t* out, std::uint64_t bits) {
        const auto word = static_cast<std::uint32_t>(bits);
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                                       static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
        std::memcpy(out, bytes, 4);
    }
    void spill() {
        storeWord(buffer.data() + byteCount, bitBuffer);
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

// The writer's state in locals for the length of a hot loop; finish hands it
// back, and until then the writer itself is not used. There is no destructor
// doing that: a failure abandons the stream anyway, and a destructor would
// make the compiler keep the locals in memory wherever a call may throw.
class LocalBitWriter {
public:
    explicit LocalBitWriter(BitWriter& writer)
        : writer(writer), bitBuffer(writer.bitBuffer), bitCount(writer.bitCount),
          out(writer.buffer.data() + writer.byteCount), end(writer.buffer.data() + BitWriter::bufferSize) {}
    LocalBitWriter(const LocalBitWriter&) = delete;
    LocalBitWriter& operator=(const LocalBitWriter&) = delete;

    // As BitWriter::writeBits.
    void writeBits(std::uint32_t value, std::uint32_t count) {
        const std::uint64_t mask = (std::uint64_t{1} << count) - 1;
        bitBuffer |= (value & mask) << bitCount;
        bitCount += count;
        if (bitCount >= 32) spill();
    }
    // The state back to the writer; this object is not used afterwards.
    void finish() {
        writer.bitBuffer = bitBuffer;
        writer.bitCount = bitCount;
        writer.byteCount = static_cast<std::size_t>(out - writer.buffer.data());
    }

private:
    void spill() {
        BitWriter::storeWord(out, bitBuffer);
        out += 4;
        bitBuffer >>= 32;
        bitCount -= 32;
        if (out == end) {
            writer.byteCount = BitWriter::bufferSize;
            writer.drain();
            out = writer.buffer.data();
        }
    }

    BitWriter& writer;
    std::uint64_t bitBuffer;
    std::uint32_t bitCount;
    std::uint8_t* out;
    std::uint8_t* const end;
};
