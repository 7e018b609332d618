// Where the compressor's bytes go. The compressor knows nothing of the
// container around its stream: the caller decides whether the bytes become
// zlib data in PNG chunks, a file or a test buffer. Bytes arrive in blocks,
// so the one virtual call is paid per block, never per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Called once, before the first byte, when the compressor has finished
    // the passes that write nothing and begins the one that writes: a
    // container can put its own opening bytes out then.
    virtual void beginStream() {}
    virtual void writeBytes(const std::uint8_t* bytes, std::size_t count) = 0;
};

// Collects the bytes in memory: for callers that want the stream whole.
class VectorSink : public ByteSink {
public:
    void writeBytes(const std::uint8_t* bytes, std::size_t count) override { this->bytes.insert(this->bytes.end(), bytes, bytes + count); }
    std::vector<std::uint8_t> bytes;
};
