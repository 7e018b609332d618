#pragma once
// The natural logarithm, correctly rounded: for every positive finite double
// the result is the double nearest to the true logarithm (ties cannot occur).
//
// The compressor's choices hang on truncated logarithms, so a last-bit
// difference between C libraries, or between the variants one C library picks
// per processor, would change output bytes. This function is built from IEEE
// double operations and integer arithmetic alone, so it gives the same bits on
// every platform and machine. Integer arguments, which dominate (symbol
// counts, row sizes), are read from a table built ahead when small, and
// remembered once computed up to smallIntegerLimit.
//
// Other arguments as IEEE 754 prescribes: log(+0) = log(-0) = -infinity,
// log(+infinity) = +infinity; a negative argument, -infinity or NaN gives a
// quiet NaN.

#include <atomic>
#include <cstdint>
#include <cstring>

double naturalLog(double x);

// The logarithms of the integers below integerLogTableSize, as naturalLog
// gives them (entry 0 is -infinity, as log(0)). Generated ahead
// (scripts/integer-log-table.sh): these are the counts of every image, and a
// constant table costs a run neither the computing nor the memory the
// remembered ones below do.
constexpr std::uint32_t integerLogTableSize = 4096;
extern const double integerLogTable[integerLogTableSize];

// The logarithms of the integers from integerLogTableSize up to
// smallIntegerLimit that naturalLog has computed, as bits; zero where none is
// yet (the entries below the table's end are never used). Integers below the
// limit are remembered: symbol counts and sizes of one batch of symbols stay
// below it.
constexpr std::uint32_t smallIntegerLimit = 1u << 16;
extern std::atomic<std::uint64_t> smallIntegerLogs[smallIntegerLimit];

// naturalLog of a count, the same bits: the pricing loops take the
// logarithms of counts by the thousand, mostly of counts met before, so a
// remembered one is read in place.
inline double naturalLogOfCount(std::uint32_t count) {
    if (count < integerLogTableSize) return integerLogTable[count];
    if (count < smallIntegerLimit) {
        const std::uint64_t bits = smallIntegerLogs[count].load(std::memory_order_relaxed);
        if (bits != 0) {
            double logarithm;
            std::memcpy(&logarithm, &bits, sizeof logarithm);
            return logarithm;
        }
    }
    return naturalLog(static_cast<double>(count));
}

// The two evaluation paths, exposed so that the tests can check each alone.
// Both take a positive finite argument (subnormals included).
// Quick path: double-double evaluation with a proven error bound; returns false,
// leaving result untouched, when that bound cannot decide the rounding.
bool quickNaturalLog(double x, double& result);
// Exact path: 320-bit fixed-point evaluation, always decides.
double exactNaturalLog(double x);

// The quick path's argument reduction: the top eight fraction bits of the
// argument select an entry whose reciprocal brings the argument within 2^-8
// of 1; the entry also holds -ln(reciprocal) as a double-double.
struct LogReductionEntry {
    double reciprocal;
    double logHigh;
    double logLow;
};
constexpr std::uint32_t logReductionBits = 8;
// From this entry on, the argument is halved (and its exponent raised) first,
// so that arguments just below a power of two reduce near 1, not near 2.
constexpr std::uint32_t logReductionFold = 106;
extern const LogReductionEntry logReductionTable[1u << logReductionBits];
