// Where a writer puts the bytes of a file, in order: the file itself or
// memory. A write the destination cannot take fails the output; what comes
// after is dropped, and the owner asks once, at the end, whether everything
// arrived.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ByteOutput {
public:
    ByteOutput() = default;
    virtual ~ByteOutput() = default;
    ByteOutput(const ByteOutput&) = delete;
    ByteOutput& operator=(const ByteOutput&) = delete;

    virtual void write(const std::uint8_t* bytes, std::size_t count) = 0;
    // Everything written so far has reached its destination; false when a
    // write, or this, failed.
    virtual bool flush() { return true; }
};

// Gathers the bytes in memory.
class MemoryOutput : public ByteOutput {
public:
    void write(const std::uint8_t* data, std::size_t count) override { bytes.insert(bytes.end(), data, data + count); }

    std::vector<std::uint8_t> bytes;
};

// Counts the bytes and keeps none: the size a write would have.
class CountingOutput : public ByteOutput {
public:
    void write(const std::uint8_t*, std::size_t count) override { this->count += count; }

    std::uint64_t count = 0;
};
