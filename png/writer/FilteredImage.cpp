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

std::vector<std::uint8_t> filterImage(OutputRows rows, const std::vector<std::uint8_t>& rowFilters) {
    const std::size_t rowBytes = rows.rowBytes;
    const std::size_t stride = rowBytes + 1;
    const std::uint32_t distance = rows.format.filterDistance();
    std::vector<std::uint8_t> filtered = std::move(rows.bytes);
    filtered.resize(static_cast<std::size_t>(rows.filteredSize()) + filteredDataSpare, 0);
    // From the bottom up: filtered row y starts y bytes after row y stood,
    // so it covers only row y and rows already filtered, and row y - 1, the
    // row above it, still stands unfiltered in its place. Row y itself is
    // read from a copy, as its filtered bytes overlap it.
    std::vector<std::uint8_t> current(rowBytes);
    const std::vector<std::uint8_t> zeros(rowBytes, 0);
    for (std::uint32_t row = rows.height; row-- > 0;) {
        const std::uint8_t* in = filtered.data() + rowBytes * row;
        std::copy(in, in + rowBytes, current.begin());
        const std::uint8_t* above = row > 0 ? in - rowBytes : zeros.data();
        std::uint8_t* out = filtered.data() + stride * row;
        const std::uint32_t type = rowFilters[row];
        out[0] = static_cast<std::uint8_t>(type);
        filterRow(type, current.data(), above, rows.rowBytes, distance, out + 1);
    }
    return filtered;
}
