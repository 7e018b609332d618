#include "png/writer/FilteredImage.h"

#include "png/writer/RowFilters.h"

#include <algorithm>

void filterRowsInto(const OutputRows& rows, const std::function<std::uint32_t(std::uint32_t row)>& typeOf,
                    std::uint32_t from, std::uint32_t to, std::uint8_t* target) {
    if (from >= to) return;
    const std::uint32_t stride = rows.rowBytes + 1;
    const std::uint32_t firstRow = from / stride;
    const std::uint32_t endRow = std::min(rows.height, (to - 1) / stride + 1);
    const std::uint32_t distance = rows.format.filterDistance();
    // The row above the top row is zeros (the PNG standard, 9.2).
    const std::vector<std::uint8_t> zeros(firstRow == 0 ? rows.rowBytes : 0, 0);
    for (std::uint32_t row = firstRow; row < endRow; ++row) {
        const std::uint32_t type = typeOf(row);
        std::uint8_t* out = target + static_cast<std::size_t>(stride) * row;
        out[0] = static_cast<std::uint8_t>(type);
        filterRow(type, rows.row(row), row > 0 ? rows.row(row - 1) : zeros.data(), rows.rowBytes, distance, out + 1);
    }
}

std::vector<std::uint8_t> filterImage(const OutputRows& rows, const std::vector<std::uint8_t>& rowFilters) {
    std::vector<std::uint8_t> filtered(static_cast<std::size_t>(rows.filteredSize()) + filteredDataSpare, 0);
    filterRowsInto(
        rows, [&rowFilters](std::uint32_t row) { return rowFilters[row]; }, 0,
        static_cast<std::uint32_t>(rows.filteredSize()), filtered.data());
    return filtered;
}
