// The five PNG row filters, the per-row evaluation that proposes two candidate
// filters for each row, and the trial data of the filter strategies that the
// block planner compares.
//
// The two candidates come from cheap estimates on the single row: the byte
// entropy of the filtered row, and a quick LZ77 count with a nibble hash that
// takes every hash hit as a three-byte match without comparing bytes. Sums
// are truncated to integers at the points shown, and ties go to the lower
// filter type; both decide which filters the planner may pick, so they decide
// output bytes.
#include "deflate/CodeTables.h"
#include "deflate/NaturalLog.h"
#include "image/GraphicsExceptions.h"
#include "png/writer/PngEncoder.h"
#include "png/writer/PngWrite.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// The quick LZ estimate hashes the low four bits of three bytes.
constexpr std::uint32_t quickHashSize = 4096;
// The stamp half of a quick LZ table entry.
constexpr std::uint64_t stampMask = 0xFFFFFFFF00000000u;
// The farthest distance deflate can code; farther hash hits count as literals.
constexpr std::uint32_t largestDistance = 32768;

// Written as selections rather than branches, which the compiler can make
// branch-free: the choice is unpredictable on photographs.
std::uint8_t paethPredictor(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = std::abs(p - a);
    const int pb = std::abs(p - b);
    const int pc = std::abs(p - c);
    const int bOrC = pb <= pc ? b : c;
    return static_cast<std::uint8_t>(pa <= pb && pa <= pc ? a : bOrC);
}

// Sum of count x ln(count) over counts above 1, truncated after every addition.
template <typename Count>
std::uint32_t truncatedLogSum(const Count* counts, std::uint32_t size) {
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < size; ++i) {
        if (counts[i] > 1) {
            const double count = counts[i];
            sum = static_cast<std::uint32_t>(sum + count * naturalLog(count));
        }
    }
    return sum;
}

// Eight bytes at a time for the filters that need no comparison: the loops
// below treat a 64-bit word as eight byte lanes, and no lane carries into
// the next. Any byte order works: the lanes are the bytes in memory.
constexpr std::uint64_t laneHigh = 0x8080808080808080u;
constexpr std::uint64_t laneLow7 = 0xFEFEFEFEFEFEFEFEu;

std::uint64_t loadWord(const std::uint8_t* bytes) {
    std::uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

void storeWord(std::uint8_t* bytes, std::uint64_t word) { std::memcpy(bytes, &word, 8); }

// a - b in every lane, modulo 256.
std::uint64_t laneDifference(std::uint64_t a, std::uint64_t b) {
    return ((a | laneHigh) - (b & ~laneHigh)) ^ ((a ^ ~b) & laneHigh);
}

// (a + b) / 2 in every lane, rounded down.
std::uint64_t laneAverage(std::uint64_t a, std::uint64_t b) { return (a & b) + (((a ^ b) & laneLow7) >> 1); }

}  // namespace

void PngWrite::prepareRowScratch(RowFilterScratch& scratch) const {
    for (std::uint32_t type = 0; type < 5; ++type) {
        if (encoder.filterMask & (1u << type)) scratch.filterRows[type].assign(rowBytes, 0);
    }
}

void PngWrite::filterRowInto(std::uint32_t row, std::uint32_t type, std::uint8_t* output) const {
    // The top row is filtered against a row of zeros, as the PNG standard
    // defines it, and the first pixel of a row has left neighbours of zero:
    // so the loops below need no test per byte.
    const std::uint8_t* x = image.rowData(row);
    const std::uint8_t* above = row > 0 ? image.rowData(row - 1) : zeroRow.data();
    const std::uint32_t count = rowBytes;
    const std::uint32_t distance = pixelBytes < count ? pixelBytes : count;
    switch (type) {
    case 0:
        std::memcpy(output, x, count);
        break;
    case 1: {
        std::memcpy(output, x, distance);
        std::uint32_t i = distance;
        for (; i + 8 <= count; i += 8) storeWord(output + i, laneDifference(loadWord(x + i), loadWord(x + i - distance)));
        for (; i < count; ++i) output[i] = static_cast<std::uint8_t>(x[i] - x[i - distance]);
        break;
    }
    case 2: {
        std::uint32_t i = 0;
        for (; i + 8 <= count; i += 8) storeWord(output + i, laneDifference(loadWord(x + i), loadWord(above + i)));
        for (; i < count; ++i) output[i] = static_cast<std::uint8_t>(x[i] - above[i]);
        break;
    }
    case 3: {
        for (std::uint32_t i = 0; i < distance; ++i) output[i] = static_cast<std::uint8_t>(x[i] - above[i] / 2);
        std::uint32_t i = distance;
        for (; i + 8 <= count; i += 8) {
            const std::uint64_t average = laneAverage(loadWord(x + i - distance), loadWord(above + i));
            storeWord(output + i, laneDifference(loadWord(x + i), average));
        }
        for (; i < count; ++i) {
            output[i] = static_cast<std::uint8_t>(x[i] - (static_cast<unsigned>(x[i - distance]) + above[i]) / 2);
        }
        break;
    }
    default:
        // With a and c zero the predictor is b: p = b is nearest to b.
        for (std::uint32_t i = 0; i < distance; ++i) output[i] = static_cast<std::uint8_t>(x[i] - above[i]);
        for (std::uint32_t i = distance; i < count; ++i) {
            output[i] = static_cast<std::uint8_t>(x[i] - paethPredictor(x[i - distance], above[i], above[i - distance]));
        }
        break;
    }
}

void PngWrite::filterRow(RowFilterScratch& scratch, std::uint32_t row, std::uint32_t type) const {
    scratch.currentFilter = type;
    filterRowInto(row, type, scratch.filterRows[type].data());
}

void PngWrite::evaluateRowFilters(RowFilterScratch& scratch, std::uint32_t row) {
    const std::uint32_t filterMask = encoder.filterMask;
    if (filterMask == 0) throw EPngError("INTERNAL ERROR - No Filters Selected");
    // Type 0 is never a candidate, so the unfiltered row is not needed here.
    for (std::uint32_t type = 1; type <= 4; ++type) {
        if (filterMask & (1u << type)) filterRow(scratch, row, type);
    }
    const double ln2 = naturalLog(2.0);
    const std::uint32_t n = rowBytes;

    // First candidate: the smallest byte entropy.
    std::uint32_t best = 0xFFFFFFFF;
    std::uint32_t first = 0;
    const double rowTerm = static_cast<double>(n) * naturalLog(static_cast<double>(n));
    for (std::uint32_t type = 1; type <= 4; ++type) {
        if (!(filterMask & (1u << type))) continue;
        std::uint32_t histogram[256] = {};
        const std::uint8_t* bytes = scratch.filterRows[type].data();
        for (std::uint32_t i = 0; i < n; ++i) ++histogram[bytes[i]];
        const std::uint32_t sum = truncatedLogSum(histogram, 256);
        const auto bits = static_cast<std::uint32_t>((rowTerm - sum) / ln2);
        if (bits < best) {
            best = bits;
            first = type;
            std::memcpy(&rowHistograms[286 * static_cast<std::size_t>(row)], histogram, sizeof histogram);
        }
    }

    // Second candidate: the smallest quick LZ77 estimate.
    best = 0xFFFFFFFF;
    std::uint32_t second = 0;
    if (scratch.quickHashHeads.empty()) scratch.quickHashHeads.assign(quickHashSize, 0);
    std::uint64_t* heads = scratch.quickHashHeads.data();
    for (std::uint32_t type = 1; type <= 4; ++type) {
        if (!(filterMask & (1u << type))) continue;
        // Every row and type starts from an empty table: a new stamp empties
        // it at once, and only when the stamps run out is it cleared for real.
        std::uint64_t stamp = ++scratch.quickHashStamp;
        if (stamp == 0) {
            std::fill(scratch.quickHashHeads.begin(), scratch.quickHashHeads.end(), 0);
            scratch.quickHashStamp = 1;
            stamp = 1;
        }
        stamp <<= 32;
        const std::uint8_t* bytes = scratch.filterRows[type].data();
        // The hash of the three bytes at j, rolled on from the one at j - 1:
        // each byte's low four bits, the first highest.
        const auto rollHash = [bytes](std::uint32_t previous, std::uint32_t j) {
            return ((previous << 4) & (quickHashSize - 1)) | (bytes[j + 2] & 15u);
        };
        std::uint32_t literals[258] = {};
        std::uint16_t distances[30] = {};
        std::uint32_t j = 0;
        std::uint32_t hash = n > 2 ? ((bytes[0] & 15u) << 8) | ((bytes[1] & 15u) << 4) | (bytes[2] & 15u) : 0;
        while (j + 2 < n) {
            const std::uint64_t entry = heads[hash];
            // An entry of an older stamp is empty; positions are stored plus one.
            const auto head = static_cast<std::uint32_t>((entry & stampMask) == stamp ? entry : 0);
            if (head != 0 && j + 1 - head <= largestDistance) {
                ++literals[257];
                ++distances[distanceCodeTable[j + 1 - head]];
                heads[hash] = stamp | (j + 1);
                if (j + 3 < n) {
                    hash = rollHash(hash, j + 1);
                    heads[hash] = stamp | (j + 2);
                    if (j + 4 < n) {
                        hash = rollHash(hash, j + 2);
                        heads[hash] = stamp | (j + 3);
                        if (j + 5 < n) hash = rollHash(hash, j + 3);
                    }
                }
                j += 3;
            } else {
                ++literals[bytes[j]];
                heads[hash] = stamp | (j + 1);
                if (j + 3 < n) hash = rollHash(hash, j + 1);
                j += 1;
            }
        }
        for (; j < n; ++j) ++literals[bytes[j]];

        std::uint32_t distanceTotal = 0;
        std::uint32_t distanceBits = 0;
        for (std::uint32_t code = 0; code < 30; ++code) {
            distanceTotal += distances[code];
            distanceBits += distances[code] * static_cast<std::uint32_t>(distanceExtraBits[code]);
        }
        if (distanceTotal > 0) {
            const double total = distanceTotal;
            const std::uint32_t sum = truncatedLogSum(distances, 30);
            distanceBits = static_cast<std::uint32_t>((total * naturalLog(total) - sum) / ln2 + distanceBits);
        }
        std::uint32_t literalTotal = 0;
        for (std::uint32_t symbol = 0; symbol < 258; ++symbol) literalTotal += literals[symbol];
        const double total = literalTotal;
        const std::uint32_t sum = truncatedLogSum(literals, 258);
        const auto literalBits = static_cast<std::uint32_t>((total * naturalLog(total) - sum) / ln2);
        if (distanceBits + literalBits < best) {
            best = distanceBits + literalBits;
            second = type;
        }
    }

    rowFilterChoices[2 * static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(first);
    rowFilterChoices[2 * static_cast<std::size_t>(row) + 1] = static_cast<std::uint8_t>(second);
    rowSizes[row] = rowBytes + 1;
}

void PngWrite::buildStrategyData(std::uint32_t strategy, std::uint8_t* trialData) const {
    buildStrategyRows(strategy, 0, dataSize, trialData);
}

void PngWrite::buildStrategyRows(std::uint32_t strategy, std::uint32_t from, std::uint32_t to,
                                 std::uint8_t* trialData) const {
    if (from >= to) return;
    const std::uint32_t stride = rowBytes + 1;
    const std::uint32_t firstRow = from / stride;
    const std::uint32_t endRow = std::min(imageHeight, (to - 1) / stride + 1);
    std::vector<std::uint8_t> filtered(rowBytes);
    for (std::uint32_t row = firstRow; row < endRow; ++row) {
        std::uint32_t type = strategy;
        if (strategy == 3) type = rowFilterChoices[2 * static_cast<std::size_t>(row)];
        if (strategy == 4) type = rowFilterChoices[2 * static_cast<std::size_t>(row) + 1];
        filterRowInto(row, type, filtered.data());
        placeFilteredRow(row, type, filtered.data(), trialData);
    }
}

void PngWrite::placeFilteredRow(std::uint32_t row, std::uint32_t type, const std::uint8_t* filtered,
                                std::uint8_t* target) const {
    // The raster's blue-green-red becomes the file's red-green-blue. Filtering
    // before the swap gives the same bytes, since every filter works per byte
    // at whole-pixel distances.
    std::uint8_t* out = target + static_cast<std::size_t>(rowBytes + 1) * row;
    out[0] = static_cast<std::uint8_t>(type);
    for (std::uint32_t x = 0; x < imageWidth; ++x) {
        out[1 + 3 * x] = filtered[3 * x + 2];
        out[2 + 3 * x] = filtered[3 * x + 1];
        out[3 + 3 * x] = filtered[3 * x];
    }
}
