#include "app/HandleBytes.h"

#include <algorithm>
#include <cstring>

namespace {

// Large enough that a photograph's output takes a few hundred system calls,
// small enough that an icon's run touches few pages: each page a process
// touches for the first time costs it a fault, and most files are small.
// The compressor's IDAT chunks are larger and go past the buffer.
constexpr std::size_t bufferSize = 1 << 14;

}  // namespace

HandleOutput::HandleOutput(platform::FileHandle& file) : file(file) {
    // Reserved, not filled: a small file's output touches only the pages it uses.
    buffer.reserve(bufferSize);
}

void HandleOutput::write(const std::uint8_t* bytes, std::size_t count) {
    if (failed) return;
    if (count <= bufferSize - buffer.size()) {
        buffer.insert(buffer.end(), bytes, bytes + count);
        return;
    }
    // Too big for what is left: the gathered bytes go first, then this piece directly.
    if (!flush()) return;
    if (!platform::writeFile(file, bytes, count)) failed = true;
}

bool HandleOutput::flush() {
    if (!failed && !buffer.empty() && !platform::writeFile(file, buffer.data(), buffer.size())) failed = true;
    buffer.clear();
    return !failed;
}

HandleInput::HandleInput(platform::FileHandle& file) : file(file) {}

std::size_t HandleInput::fetch(std::uint8_t* destination, std::size_t count) {
    // A large read with nothing buffered goes straight to its destination.
    if (start == end && count >= bufferSize) {
        std::size_t bytesRead = 0;
        if (!platform::readFile(file, offset, destination, count, bytesRead)) return 0;
        offset += bytesRead;
        return bytesRead;
    }
    if (start == end) {
        // The buffer is no larger than what the file still holds: a small
        // file's read touches only the pages it uses.
        if (buffer.empty()) {
            std::uint64_t size = 0;
            const bool known = platform::fileSize(file, size) && size > offset;
            buffer.resize(known ? static_cast<std::size_t>(std::min<std::uint64_t>(size - offset, bufferSize)) : bufferSize);
        }
        std::size_t bytesRead = 0;
        if (!platform::readFile(file, offset, buffer.data(), buffer.size(), bytesRead)) return 0;
        offset += bytesRead;
        start = 0;
        end = bytesRead;
        if (bytesRead == 0) return 0;
    }
    const std::size_t run = std::min(count, end - start);
    std::memcpy(destination, buffer.data() + start, run);
    start += run;
    return run;
}

std::int64_t HandleInput::bytesLeft() const {
    std::uint64_t size = 0;
    if (!platform::fileSize(file, size)) return -1;
    const std::uint64_t position = offset - (end - start);
    return size > position ? static_cast<std::int64_t>(size - position) : 0;
}
