/*
 * Turns a source's partial deliveries into full reads and skips: the base class repeats fetch() or
 * pass() until the request is met or nothing arrives, which ends the input for good.
 */
#include "image/ByteInput.h"

#include <algorithm>
#include <cstring>

std::size_t ByteInput::read(std::uint8_t* destination, std::size_t count) {
    std::size_t done = 0;
    while (!atEnd && done < count) {
        const std::size_t arrived = fetch(destination + done, count - done);
        // Only zero means the end; a shorter delivery just goes round again.
        if (arrived == 0) atEnd = true;
        done += arrived;
    }
    return done;
}

std::uint64_t ByteInput::skip(std::uint64_t count) {
    std::uint64_t done = 0;
    while (!atEnd && done < count) {
        const std::uint64_t passed = pass(count - done);
        if (passed == 0) atEnd = true;
        done += passed;
    }
    return done;
}

std::uint64_t ByteInput::pass(std::uint64_t count) {
    std::uint8_t scratch[4096];
    return fetch(scratch, static_cast<std::size_t>(std::min<std::uint64_t>(count, sizeof scratch)));
}

std::size_t MemoryInput::fetch(std::uint8_t* destination, std::size_t count) {
    // position never exceeds size, so the subtraction cannot wrap; an empty run skips memcpy,
    // whose pointers must not be null.
    const std::size_t run = std::min(count, size - position);
    if (run > 0) std::memcpy(destination, bytes + position, run);
    position += run;
    return run;
}

std::uint64_t MemoryInput::pass(std::uint64_t count) {
    const auto run = static_cast<std::size_t>(std::min<std::uint64_t>(count, size - position));
    position += run;
    return run;
}
