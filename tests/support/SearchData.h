// Data for the match-search tests: bytes with spare zero bytes behind them,
// as the searches read past the end, and rows of a corpus image as a Sub
// filter leaves them, for realistic match statistics.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SearchData {
    std::string name;
    std::vector<std::uint8_t> bytes;  // followed by the spare zero bytes
    std::uint32_t size;
};

SearchData paddedSearchData(std::string name, std::vector<std::uint8_t> bytes, std::size_t spare);

// The first count bytes of a corpus image's rows, each behind its filter
// byte, filtered with Sub.
std::vector<std::uint8_t> subFilteredRows(const std::string& file, std::size_t count);
