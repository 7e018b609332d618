// The optional chunk listing of the PNG reader: one line per item, handed
// out at once so that a listing interrupted by a refusal still shows
// everything read up to that point. Numbers look as the standard streams
// print them by default: integers in decimal, characters as themselves,
// truth values as 1 and 0, floating point with six significant digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

// A number printed in lower-case hexadecimal without prefix or padding.
struct ListedHex {
    std::uint32_t value;
};

// Where the lines go: standard output, unless the program or a test points
// them elsewhere. Each call gets one whole line, its newline included.
using ListingOutput = void (*)(const std::string& line);
void setListingOutput(ListingOutput output);
void writeListingLine(const std::string& line);

namespace listingDetail {

void appendHex(std::string& line, std::uint32_t value);
void appendFloating(std::string& line, double value);

inline void append(std::string& line, const char* text) { line += text; }
inline void append(std::string& line, const std::string& text) { line += text; }
inline void append(std::string& line, ListedHex hex) { appendHex(line, hex.value); }

template <typename T>
void append(std::string& line, T value) {
    if constexpr (std::is_same_v<T, bool>) {
        line += value ? '1' : '0';
    } else if constexpr (std::is_same_v<T, char> || std::is_same_v<T, signed char> ||
                         std::is_same_v<T, unsigned char>) {
        line += static_cast<char>(value);
    } else if constexpr (std::is_integral_v<T>) {
        line += std::to_string(value);
    } else {
        static_assert(std::is_floating_point_v<T>, "a listed value is text, a number or ListedHex");
        appendFloating(line, static_cast<double>(value));
    }
}

}  // namespace listingDetail

template <typename... Parts>
void listLine(const Parts&... parts) {
    std::string line;
    (listingDetail::append(line, parts), ...);
    line += '\n';
    writeListingLine(line);
}
