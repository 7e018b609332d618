// Where a reader takes the bytes of a file from, front to back: the file
// itself or bytes in memory. Plain reads and no more: the program reads
// whole files in order and needs nothing of the standard streams, whose
// locale machinery would cost every run more than reading a small image.
//
// A read or skip that comes up short has met the end: the input is ended
// from then on and gives nothing more, so a reader may read a field whole
// and ask afterwards whether it was all there. A request for nothing never
// ends the input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ByteInput {
public:
    ByteInput() = default;
    virtual ~ByteInput() = default;
    ByteInput(const ByteInput&) = delete;
    ByteInput& operator=(const ByteInput&) = delete;

    // Up to count bytes; fewer only at the end. Returns how many arrived.
    std::size_t read(std::uint8_t* destination, std::size_t count);
    // Passes over up to count bytes; fewer only at the end. Returns how many.
    std::uint64_t skip(std::uint64_t count);
    // Whether a read or skip has come up short.
    bool ended() const { return atEnd; }
    // The bytes still to come, or -1 when the source cannot tell (a pipe).
    // Nothing is left once the input has ended.
    std::int64_t remaining() const { return atEnd ? 0 : bytesLeft(); }

protected:
    // Up to count bytes of the source from where it stands; 0 only at its
    // end or on a failure, which ends the input as the end does.
    virtual std::size_t fetch(std::uint8_t* destination, std::size_t count) = 0;
    // Passes over up to count bytes; the default fetches and drops them.
    virtual std::uint64_t pass(std::uint64_t count);
    virtual std::int64_t bytesLeft() const = 0;

private:
    bool atEnd = false;
};

// Bytes in memory, borrowed: they must outlive the input.
class MemoryInput : public ByteInput {
public:
    MemoryInput(const std::uint8_t* bytes, std::size_t size) : bytes(bytes), size(size) {}
    explicit MemoryInput(const std::vector<std::uint8_t>& bytes) : MemoryInput(bytes.data(), bytes.size()) {}

protected:
    std::size_t fetch(std::uint8_t* destination, std::size_t count) override;
    std::uint64_t pass(std::uint64_t count) override;
    std::int64_t bytesLeft() const override { return static_cast<std::int64_t>(size - position); }

private:
    const std::uint8_t* bytes;
    std::size_t size;
    std::size_t position = 0;
};
