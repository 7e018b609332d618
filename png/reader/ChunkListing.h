// The optional chunk listing of the PNG reader: one line per item on standard
// output, flushed at once so that a listing interrupted by a refusal still
// shows everything read up to that point.
#pragma once

#include <cstdint>
#include <iostream>

// A number printed in lower-case hexadecimal without prefix or padding; the
// stream goes back to decimal right after it.
struct ListedHex {
    std::uint32_t value;
};

inline std::ostream& operator<<(std::ostream& out, ListedHex hex) {
    return out << std::hex << hex.value << std::dec;
}

template <typename... Parts>
void listLine(const Parts&... parts) {
    (std::cout << ... << parts) << std::endl;
}
