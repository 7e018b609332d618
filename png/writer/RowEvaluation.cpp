// Sums are truncated to integers at the points shown, and ties go to the
// lower filter type; both decide which filters the planner may pick, so they
// decide output bytes.
#include "png/writer/RowEvaluation.h"

#include "deflate/CodeTables.h"
#include "deflate/CountMask.h"
#include "deflate/NaturalLog.h"
#include "deflate/TaskRunner.h"
#include "image/GraphicsExceptions.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t quickHashSize = RowFilterScratch::quickHashSize;
// The stamp half of a quick LZ table entry.
constexpr std::uint64_t stampMask = 0xFFFFFFFF00000000u;
// Rows evaluated per task on the threads: enough work to pay for taking a task.
constexpr std::uint32_t rowEvaluationTaskBytes = 65536;
// The quick estimate's symbols: bytes, end-of-block, and the one length symbol it counts.
constexpr std::uint32_t quickSymbolCount = firstLengthSymbol + 1;

// Sum of count x ln(count) over counts above 1, truncated after every
// addition; those counts are found as bits.
template <typename Count>
std::uint32_t truncatedLogSum(const Count* counts, std::uint32_t size) {
    std::uint32_t sum = 0;
    forEachCountAbove(counts, size, Count{1}, [&](std::uint32_t i) {
        sum = static_cast<std::uint32_t>(sum + static_cast<double>(counts[i]) * naturalLogOfCount(counts[i]));
    });
    return sum;
}

// Each complete pixel of distance bytes back to front; a rest shorter than a
// pixel stays as it is. Three-byte pixels, the only ones read this way, get
// a loop of their own.
void reversePixels(const std::uint8_t* bytes, std::uint32_t count, std::uint32_t distance, std::uint8_t* output) {
    std::uint32_t i = 0;
    if (distance == 3) {
        for (; i + 3 <= count; i += 3) {
            output[i] = bytes[i + 2];
            output[i + 1] = bytes[i + 1];
            output[i + 2] = bytes[i];
        }
    } else {
        for (; i + distance <= count; i += distance) {
            for (std::uint32_t k = 0; k < distance; ++k) output[i + k] = bytes[i + distance - 1 - k];
        }
    }
    for (; i < count; ++i) output[i] = bytes[i];
}

}  // namespace

void prepareRowScratch(RowFilterScratch& scratch, std::uint32_t rowBytes, std::uint32_t filterMask) {
    for (std::uint32_t type = 0; type < filterTypeCount; ++type) {
        if (filterMask & (1u << type)) scratch.filterRows[type].assign(rowBytes, 0);
    }
    scratch.zeroRow.assign(rowBytes, 0);
    scratch.reversedRow.assign(rowBytes, 0);
    scratch.reversedAbove.assign(rowBytes, 0);
    scratch.reversedRowIndex = 0xFFFFFFFF;
}

void evaluateRowFilters(const OutputRows& rows, std::uint32_t filterMask, RowFilterScratch& scratch,
                        std::uint32_t row, RowEvaluation& evaluation) {
    if (filterMask == 0) throw EPngError("INTERNAL ERROR - No Filters Selected");
    const std::uint32_t n = rows.rowBytes;
    const std::uint32_t distance = rows.format.filterDistance();
    // The row above the top row is zeros (the PNG standard, 9.2).
    const std::uint8_t* current = rows.row(row);
    const std::uint8_t* above = row > 0 ? rows.row(row - 1) : scratch.zeroRow.data();
    if (rows.evaluatePixelsReversed) {
        // Every filter works per byte at whole-pixel distances, so filtering
        // the reversed pixels gives the filtered bytes reversed alike. Rows
        // mostly come in order: the last row reversed is the row above.
        if (scratch.reversedRowIndex != row - 1 || row == 0) {
            reversePixels(above, n, distance, scratch.reversedAbove.data());
        } else {
            std::swap(scratch.reversedAbove, scratch.reversedRow);
        }
        reversePixels(current, n, distance, scratch.reversedRow.data());
        scratch.reversedRowIndex = row;
        current = scratch.reversedRow.data();
        above = scratch.reversedAbove.data();
    }
    // Type 0 is never a candidate, so the unfiltered row is not needed here.
    for (std::uint32_t type = 1; type < filterTypeCount; ++type) {
        if (filterMask & (1u << type)) filterRow(type, current, above, n, distance, scratch.filterRows[type].data());
    }
    const double ln2 = naturalLog(2.0);

    // First candidate: the smallest byte entropy.
    std::uint32_t best = 0xFFFFFFFF;
    std::uint32_t first = 0;
    const double rowTerm = static_cast<double>(n) * naturalLog(static_cast<double>(n));
    for (std::uint32_t type = 1; type < filterTypeCount; ++type) {
        if (!(filterMask & (1u << type))) continue;
        std::uint32_t histogram[256] = {};
        const std::uint8_t* bytes = scratch.filterRows[type].data();
        for (std::uint32_t i = 0; i < n; ++i) ++histogram[bytes[i]];
        const std::uint32_t sum = truncatedLogSum(histogram, 256);
        const auto bits = static_cast<std::uint32_t>((rowTerm - sum) / ln2);
        if (bits < best) {
            best = bits;
            first = type;
            std::memcpy(evaluation.histogram(row), histogram, sizeof histogram);
        }
    }

    // Second candidate: the smallest quick LZ77 estimate.
    best = 0xFFFFFFFF;
    std::uint32_t second = 0;
    std::uint64_t* heads = scratch.quickHashHeads.data();
    for (std::uint32_t type = 1; type < filterTypeCount; ++type) {
        if (!(filterMask & (1u << type))) continue;
        // Every row and type starts from an empty table: a new stamp empties
        // it at once, and only when the stamps run out is it cleared for real.
        std::uint64_t stamp = ++scratch.quickHashStamp;
        if (stamp == 0) {
            scratch.quickHashHeads.fill(0);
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
        std::uint32_t literals[quickSymbolCount] = {};
        std::uint16_t distances[distanceCodeCount] = {};
        std::uint32_t j = 0;
        std::uint32_t hash = n > 2 ? ((bytes[0] & 15u) << 8) | ((bytes[1] & 15u) << 4) | (bytes[2] & 15u) : 0;
        while (j + 2 < n) {
            const std::uint64_t entry = heads[hash];
            // An entry of an older stamp is empty; positions are stored plus one.
            const auto head = static_cast<std::uint32_t>((entry & stampMask) == stamp ? entry : 0);
            if (head != 0 && j + 1 - head <= farthestDistance) {
                ++literals[firstLengthSymbol];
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
        for (std::uint32_t code = 0; code < distanceCodeCount; ++code) {
            distanceTotal += distances[code];
            distanceBits += distances[code] * static_cast<std::uint32_t>(distanceExtraBits[code]);
        }
        if (distanceTotal > 0) {
            const double total = distanceTotal;
            const std::uint32_t sum = truncatedLogSum(distances, distanceCodeCount);
            distanceBits = static_cast<std::uint32_t>((total * naturalLog(total) - sum) / ln2 + distanceBits);
        }
        // Every match took three bytes and every literal one.
        const std::uint32_t literalTotal = n - 2 * literals[firstLengthSymbol];
        const double total = literalTotal;
        const std::uint32_t sum = truncatedLogSum(literals, quickSymbolCount);
        const auto literalBits = static_cast<std::uint32_t>((total * naturalLog(total) - sum) / ln2);
        if (distanceBits + literalBits < best) {
            best = distanceBits + literalBits;
            second = type;
        }
    }

    // The length symbols' counts start at zero, and the byte counts are the
    // first candidate's, or zeros should no type have won.
    std::uint32_t* histogram = evaluation.histogram(row);
    if (first == 0) std::memset(histogram, 0, 256 * sizeof(std::uint32_t));
    std::memset(histogram + 256, 0, (literalLengthCodeCount - 256) * sizeof(std::uint32_t));
    evaluation.rowFilterChoices[2 * static_cast<std::size_t>(row)] = static_cast<std::uint8_t>(first);
    evaluation.rowFilterChoices[2 * static_cast<std::size_t>(row) + 1] = static_cast<std::uint8_t>(second);
    evaluation.rowSizes[row] = n + 1;
}

RowEvaluation evaluateRows(const OutputRows& rows, std::uint32_t filterMask, std::uint32_t threadCount,
                           const StopRequest& stop) {
    RowEvaluation evaluation;
    const std::uint32_t count = rows.height;
    // Not cleared: each row's evaluation writes all of its histogram.
    evaluation.rowHistograms.resize(literalLengthCodeCount * static_cast<std::size_t>(count));
    evaluation.rowSizes.assign(count, 0);
    evaluation.rowFilterChoices.assign(2 * static_cast<std::size_t>(count), 0);
    // Rows are independent (each empties the quick LZ table first), so runs of
    // rows go to the threads, each run with scratch of its own.
    const std::uint32_t rowsPerTask = std::max<std::uint32_t>(1, rowEvaluationTaskBytes / (rows.rowBytes + 1));
    const std::uint32_t taskCount = (count + rowsPerTask - 1) / rowsPerTask;
    runTasks(
        threadCount, taskCount,
        [&](std::uint32_t, std::uint32_t task) {
            RowFilterScratch own;
            prepareRowScratch(own, rows.rowBytes, filterMask);
            const std::uint32_t first = task * rowsPerTask;
            const std::uint32_t end = std::min(count, first + rowsPerTask);
            for (std::uint32_t row = first; row < end; ++row) {
                evaluateRowFilters(rows, filterMask, own, row, evaluation);
            }
        },
        stop);
    return evaluation;
}
