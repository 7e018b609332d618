// Stream buffers over a platform file handle, so that the encoder writes the
// output and the decoder reads it back through ordinary standard streams while
// the file stays the one the run created (never reopened by name).
#pragma once

#include "platform/Platform.h"

#include <cstdint>
#include <streambuf>
#include <vector>

// Writing: bytes are gathered and handed to the system in large pieces. A
// failed write makes the stream bad; the bytes it held are lost with it.
class HandleOutputBuffer : public std::streambuf {
public:
    explicit HandleOutputBuffer(platform::FileHandle& file);
    HandleOutputBuffer(const HandleOutputBuffer&) = delete;
    HandleOutputBuffer& operator=(const HandleOutputBuffer&) = delete;

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* data, std::streamsize count) override;
    int sync() override;

private:
    bool flushBuffer();

    platform::FileHandle& file;
    std::vector<char> buffer;
    bool failed = false;
};

// Reading from the start of the file, independent of where writing stands.
class HandleInputBuffer : public std::streambuf {
public:
    explicit HandleInputBuffer(platform::FileHandle& file);
    HandleInputBuffer(const HandleInputBuffer&) = delete;
    HandleInputBuffer& operator=(const HandleInputBuffer&) = delete;

protected:
    int_type underflow() override;

private:
    platform::FileHandle& file;
    std::vector<char> buffer;
    std::uint64_t offset = 0;
};
