// The first phase of planning: every row is filtered by each permitted type
// and two candidate filters are proposed from cheap estimates on the single
// row: the byte entropy of the filtered row, and a quick LZ77 count with a
// nibble hash that takes every hash hit as a three-byte match without
// comparing bytes. Rows are independent of each other, so runs of rows go to
// several threads; the results do not depend on which.
#pragma once

#include "deflate/DeflateFormat.h"
#include "deflate/ScratchVector.h"
#include "deflate/StopRequest.h"
#include "png/writer/OutputRows.h"
#include "png/writer/RowFilters.h"

#include <array>
#include <cstdint>
#include <vector>

// Per row: two candidate filters (first by byte entropy, second by the quick
// LZ estimate), the row's size in the filtered image, and the byte histogram
// of its first candidate, in a row of literalLengthCodeCount counts (the
// planner adds length symbols to it when rows merge).
struct RowEvaluation {
    std::vector<std::uint8_t> rowFilterChoices;
    std::vector<std::uint32_t> rowSizes;
    // Every entry is written by the row's evaluation, so the table is not cleared first.
    ScratchVector<std::uint32_t> rowHistograms;

    const std::uint8_t* choices(std::uint32_t row) const { return &rowFilterChoices[2 * static_cast<std::size_t>(row)]; }
    std::uint32_t* histogram(std::uint32_t row) {
        return &rowHistograms[literalLengthCodeCount * static_cast<std::size_t>(row)];
    }
};

// What evaluating a row needs besides the row: the row filtered by each type
// and the table of the quick LZ estimate. Every run of rows evaluated has one
// of its own, on the stack of the thread that evaluates it: the encoder's
// later phases reach deeper into the stack than the table does, so its pages
// are ones every run touches anyway, where a table of its own would take as
// many fresh pages (a cost per page that dwarfs clearing it).
struct RowFilterScratch {
    // The quick LZ estimate hashes the low four bits of three bytes.
    static constexpr std::uint32_t quickHashSize = 4096;

    // Index = filter type; a buffer exists only for the permitted types.
    std::array<std::vector<std::uint8_t>, filterTypeCount> filterRows;
    // The row above the top row: zeros.
    std::vector<std::uint8_t> zeroRow;
    // A row and the row above it with every pixel's bytes reversed, for rows
    // evaluated that way (OutputRows::evaluatePixelsReversed).
    std::vector<std::uint8_t> reversedRow;
    std::vector<std::uint8_t> reversedAbove;
    // The row that reversedRow holds (none at first).
    std::uint32_t reversedRowIndex = 0xFFFFFFFF;
    // The quick LZ table, emptied for every row and type by a new stamp
    // instead of a clear: entry = stamp << 32 | position + 1, and an entry of
    // an older stamp counts as empty.
    std::array<std::uint64_t, quickHashSize> quickHashHeads{};
    std::uint32_t quickHashStamp = 0;
};

// Scratch for rows of rowBytes and the filters of filterMask (bit t permits type t).
void prepareRowScratch(RowFilterScratch& scratch, std::uint32_t rowBytes, std::uint32_t filterMask);

// Every row's candidates, size and histogram, runs of rows on up to threadCount threads.
RowEvaluation evaluateRows(const OutputRows& rows, std::uint32_t filterMask, std::uint32_t threadCount,
                           const StopRequest& stop);

// One row, into evaluation's entries for that row only (the tables are sized
// for every row by the caller).
void evaluateRowFilters(const OutputRows& rows, std::uint32_t filterMask, RowFilterScratch& scratch,
                        std::uint32_t row, RowEvaluation& evaluation);
