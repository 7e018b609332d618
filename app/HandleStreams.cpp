#include "app/HandleStreams.h"

namespace {

// Large enough that a photograph's output takes a few hundred system calls,
// small enough that an icon's run touches few pages: each page a process
// touches for the first time costs it a fault, and most files are small.
// The compressor's IDAT chunks are larger and go past the buffer.
constexpr std::size_t bufferSize = 1 << 14;

}  // namespace

HandleOutputBuffer::HandleOutputBuffer(platform::FileHandle& file) : file(file), buffer(bufferSize) {
    setp(buffer.data(), buffer.data() + buffer.size());
}

bool HandleOutputBuffer::flushBuffer() {
    const std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
    if (!failed && pending > 0 && !platform::writeFile(file, pbase(), pending)) failed = true;
    setp(buffer.data(), buffer.data() + buffer.size());
    return !failed;
}

HandleOutputBuffer::int_type HandleOutputBuffer::overflow(int_type c) {
    if (!flushBuffer()) return traits_type::eof();
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

std::streamsize HandleOutputBuffer::xsputn(const char* data, std::streamsize count) {
    if (failed) return 0;
    const std::size_t size = static_cast<std::size_t>(count);
    if (size <= static_cast<std::size_t>(epptr() - pptr())) {
        traits_type::copy(pptr(), data, size);
        pbump(static_cast<int>(size));
        return count;
    }
    // Too big for what is left: the gathered bytes go first, then this piece directly.
    if (!flushBuffer()) return 0;
    if (!platform::writeFile(file, data, size)) {
        failed = true;
        return 0;
    }
    return count;
}

int HandleOutputBuffer::sync() { return flushBuffer() ? 0 : -1; }

HandleInputBuffer::HandleInputBuffer(platform::FileHandle& file) : file(file), buffer(bufferSize) {
    setg(buffer.data(), buffer.data(), buffer.data());
}

HandleInputBuffer::int_type HandleInputBuffer::underflow() {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    std::size_t bytesRead = 0;
    if (!platform::readFile(file, offset, buffer.data(), buffer.size(), bytesRead) || bytesRead == 0) {
        return traits_type::eof();
    }
    offset += bytesRead;
    setg(buffer.data(), buffer.data(), buffer.data() + bytesRead);
    return traits_type::to_int_type(*gptr());
}
