// Reading and writing through a platform file handle, so that the encoder
// writes the output and the decoder reads it back while the file stays the
// one the run created (never reopened by name), and the input is read from
// the handle the run opened.
#pragma once

#include "image/ByteInput.h"
#include "image/ByteOutput.h"
#include "platform/Platform.h"

#include <cstdint>
#include <vector>

// Writing: bytes are gathered and handed to the system in large pieces. A
// failed write fails the output; the bytes it held are lost with it.
class HandleOutput : public ByteOutput {
public:
    explicit HandleOutput(platform::FileHandle& file);

    void write(const std::uint8_t* bytes, std::size_t count) override;
    bool flush() override;

private:
    platform::FileHandle& file;
    // The bytes gathered and not yet handed to the system.
    std::vector<std::uint8_t> buffer;
    bool failed = false;
};

// Reading from the start of the file, independent of where writing stands;
// a failed read ends the input as its end does.
class HandleInput : public ByteInput {
public:
    explicit HandleInput(platform::FileHandle& file);

protected:
    std::size_t fetch(std::uint8_t* destination, std::size_t count) override;
    std::int64_t bytesLeft() const override;

private:
    platform::FileHandle& file;
    std::vector<std::uint8_t> buffer;
    std::size_t start = 0;
    std::size_t end = 0;
    // Where the file's next unbuffered byte is.
    std::uint64_t offset = 0;
};
