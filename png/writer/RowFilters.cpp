// Sub, Up and Average run eight bytes at a time: a 64-bit word is treated as
// eight byte lanes, and no lane carries into the next. Any byte order works:
// the lanes are the bytes in memory. Paeth compares, so it goes byte by byte.
#include "png/writer/RowFilters.h"

#include <cstdlib>
#include <cstring>

namespace {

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

void filterRow(std::uint32_t type, const std::uint8_t* x, const std::uint8_t* above, std::uint32_t count,
               std::uint32_t pixelDistance, std::uint8_t* output) {
    // The first pixel of a row has left neighbours of zero, so the loops
    // below need no test per byte. A row shorter than one pixel is all first pixel.
    const std::uint32_t distance = pixelDistance < count ? pixelDistance : count;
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
