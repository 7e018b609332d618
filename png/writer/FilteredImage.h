// The bytes the compressor reads: every row behind its filter-type byte,
// rows in order, then spare zero bytes that let the match search and the
// estimates read past the end without bound tests. The planner builds the
// same layout under each of its strategies for its trials.
#pragma once

#include "deflate/MatchFinder.h"
#include "png/writer/OutputRows.h"

#include <cstdint>
#include <functional>
#include <vector>

// Zero bytes after the filtered image, as the compressor needs them.
inline constexpr std::uint32_t filteredDataSpare = MatchFinder::dataSpare;

// The rows that hold the bytes [from, to) of the filtered image, each behind
// its type byte and filtered by typeOf(row), into target, which is laid out
// as the whole filtered image; nothing else of target is written.
void filterRowsInto(const OutputRows& rows, const std::function<std::uint32_t(std::uint32_t row)>& typeOf,
                    std::uint32_t from, std::uint32_t to, std::uint8_t* target);

// The whole filtered image under rowFilters (one type per row), with the
// spare zero bytes after it. It is built in the memory of the rows, which
// it takes: a large image then costs one buffer, not two.
std::vector<std::uint8_t> filterImage(OutputRows rows, const std::vector<std::uint8_t>& rowFilters);
