// The correctly rounded natural logarithm: a quick double-double evaluation
// with a proven error bound, a rounding test that tells whether that bound
// decides the result, and an exact fallback (NaturalLogExact.cpp) for the rare
// arguments where it does not (Ziv's strategy). Correctness rests on the bound,
// not on testing: whenever the quick result is returned, the true logarithm
// lies strictly inside the rounding interval of that double.
//
// Quick path. x = 2^e * m with m in [1, 2) (subnormals scaled by 2^54 first).
// Entry i = top eight fraction bits of m; from entry 106 on (m >= 1.414) the
// reduction works on m/2 and e + 1 instead. With w = m or m/2 and the entry's
// 9-bit reciprocal r:
//     ln x = e ln2 + (-ln r) + ln(1 + z),   z = w r - 1,   |z| <= 2^-8.
// z is exact: w is a multiple of 2^-53, r of 2^-8 (or 2^-9 below 1), so z is a
// multiple of 2^-61 no larger than 2^-8, which a double holds; it is computed
// as (w_hi r - 1) + w_lo r, with w_hi the top 44 significand bits of w, where
// every operation is exact (w_hi r has at most 53 bits and lies in [0.5, 2]).
// ln(1 + z) = z - z^2/2 + z^3/3 - ... + z^9/9: z^2 is exact as a double-double
// (Dekker's product with Veltkamp's split, no fused multiply-add), z^3/3 and the
// higher terms are plain doubles. e ln2 = e C1 + e C2 with C1 of 42 bits, so e
// C1 is exact for |e| <= 1075. The large terms e C1, -ln r (high), z and -z^2/2
// (high) are added with exact two-sums; the small ones go into one double.
//
// Error bound (u = 2^-53, all terms below measured against |z| <= 2^-8):
// - dropped terms beyond z^9: at most |z|^10/9 <= 2^-83;
// - z^3/3 in doubles: relative error at most 3.5u, so 2^-51.2 |z|^3/3; the z^4
//   tail (|z^4 Q| <= |z|^4/4) adds at most 2^-49 of itself;
// - table: |-ln r - logHigh - logLow| <= 2^-107; ln2: |C1 + C2 - ln2| <= 2^-96,
//   and e C2 is rounded once, so e ln2 is off by at most |e| 2^-94.4 < 2^-84;
// - the tail is added to z^3/3 once, and the small terms sum in six more
//   additions whose partial sums stay below 2^-25.4 (the z^3/3 term
//   dominates), each off by at most u of its result.
// Case A, e = 0 and r = 1 (x within 2^-9 below or 2^-8 above 1): the result is
// ln(1 + z) alone; the table and ln2 terms are zero, and what remains adds up
// to at most 2.3u |z|^3 + 2^-105.9 |z| (the last from rounding the two-sum's
// error term), so the error stays below (2^-51.8 z^2 + 2^-105.8) |ln(1 + z)|.
// The test uses (2^-50 z^2 + 2^-100) |y|.
// Case B, everything else: |ln x| >= 2^-9 and the absolute error is at most
// 2^-75.8 (additions) + 2^-76.8 (z^3/3) + 2^-78.6 (tail added) + 2^-81 (the
// rest) < 2^-75. The test uses 2^-73.
// The rounding test then accepts y_hi only when y_lo +- bound stays strictly
// inside half the gap to each neighbour of y_hi; rounding is monotonic and the
// half gaps are powers of two, so comparing the rounded sums is safe.
// About one argument in a thousand near 1 fails the test, and far fewer
// elsewhere; those take the exact path.
//
// Small integers, by far the most frequent arguments, come from a table that
// remembers each result the first time it is computed.
#include "deflate/NaturalLog.h"

#include <atomic>
#include <cfloat>
#include <cstring>
#include <limits>

// Double-double arithmetic is exact only when every operation rounds once to
// double: no extended-precision intermediates (x87) and no fused contraction.
static_assert(FLT_EVAL_METHOD == 0, "the logarithm needs plain double evaluation");
static_assert(std::numeric_limits<double>::is_iec559, "the logarithm needs IEEE 754 doubles");

namespace {

// ln 2 split so that e * ln2High is exact for every exponent: 42 bits.
constexpr double ln2High = 0x1.62e42fefa38p-1;
constexpr double ln2Low = 0x1.ef35793c7673p-45;
// 2^27 + 1: Veltkamp's constant, splits a double into two 26-bit halves.
constexpr double splitter = 134217729.0;
// Bounds of the rounding test, derived in the comment above with margin.
constexpr double nearOneErrorFactor = 0x1p-50;
constexpr double nearOneRelativeError = 0x1p-100;
constexpr double absoluteError = 0x1p-73;

std::uint64_t bitsOf(double x) {
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

double fromBits(std::uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Knuth's two-sum: sum + error == a + b exactly, for any magnitudes.
void twoSum(double a, double b, double& sum, double& error) {
    sum = a + b;
    const double bPart = sum - a;
    error = (a - (sum - bPart)) + (b - bPart);
}

// Exact square: square + error == a * a (Dekker, no fused multiply-add).
void exactSquare(double a, double& square, double& error) {
    const double scaled = splitter * a;
    const double high = scaled - (scaled - a);
    const double low = a - high;
    square = a * a;
    error = ((high * high - square) + 2.0 * high * low) + low * low;
}

// Half the distance from y to its neighbour above and below (y normal, not 0).
void halfGaps(double y, double& above, double& below) {
    const std::uint64_t bits = bitsOf(y);
    const double larger = fromBits(bits + 1);   // farther from zero
    const double smaller = fromBits(bits - 1);  // nearer to zero
    if (y > 0) {
        above = (larger - y) * 0.5;
        below = (y - smaller) * 0.5;
    } else {
        above = (smaller - y) * 0.5;
        below = (y - larger) * 0.5;
    }
}

double generalNaturalLog(double x) {
    double result;
    if (quickNaturalLog(x, result)) return result;
    return exactNaturalLog(x);
}

}  // namespace

// Each entry is filled in when first asked for: a small image needs few of
// them, and computing them all up front would cost more than encoding it.
// Every entry is computed by the same deterministic function, so threads
// racing on one store the same bits, and the atomics make that race well
// defined. Zero marks an empty entry (ln 1 = 0 is answered before the table
// is consulted). Static storage starts zeroed, with no initialisation code to
// run.
std::atomic<std::uint64_t> smallIntegerLogs[smallIntegerLimit];

bool quickNaturalLog(double x, double& result) {
    std::uint64_t bits = bitsOf(x);
    std::int32_t exponent = static_cast<std::int32_t>(bits >> 52) - 1023;
    if ((bits >> 52) == 0) {
        // Subnormal: scaling by 2^54 is exact and makes it normal.
        bits = bitsOf(x * 0x1p54);
        exponent = static_cast<std::int32_t>(bits >> 52) - 1023 - 54;
    }
    const std::uint64_t fraction = bits & 0xFFFFFFFFFFFFFull;
    const std::uint32_t index = static_cast<std::uint32_t>(fraction >> (52 - logReductionBits));
    // w = m, or m/2 from the fold on; both exact.
    std::uint64_t reducedExponent = 1023;
    if (index >= logReductionFold) {
        reducedExponent = 1022;
        exponent += 1;
    }
    const double w = fromBits((reducedExponent << 52) | fraction);
    const LogReductionEntry& entry = logReductionTable[index];
    const double r = entry.reciprocal;

    // z = w r - 1, exactly: the top 44 bits of w times 9-bit r is exact, and so
    // is the low rest times r.
    const double wHigh = fromBits(bitsOf(w) & ~std::uint64_t{0x1FF});
    const double wLow = w - wHigh;
    const double z = (wHigh * r - 1.0) + wLow * r;

    // ln(1 + z): z - z^2/2 exactly in double-double, the rest in doubles.
    double square, squareError;
    exactSquare(z, square, squareError);
    const double halfSquare = -0.5 * square;
    const double halfSquareError = -0.5 * squareError;
    const double z3 = square * z;
    const double z4 = square * square;
    const double tail = z4 * (-1.0 / 4 + z * (1.0 / 5 + z * (-1.0 / 6 + z * (1.0 / 7 + z * (-1.0 / 8 + z * (1.0 / 9))))));
    const double cubicAndBeyond = z3 * (1.0 / 3) + tail;

    // Large terms exactly, small ones in one double.
    const double e = exponent;
    double sum1, error1, sum2, error2, sum3, error3;
    twoSum(e * ln2High, entry.logHigh, sum1, error1);
    twoSum(sum1, z, sum2, error2);
    twoSum(sum2, halfSquare, sum3, error3);
    const double small = ((((e * ln2Low + entry.logLow) + halfSquareError) + cubicAndBeyond) + error1 + error2) + error3;
    // |small| is far below |sum3|, so this fast two-sum is exact.
    const double high = sum3 + small;
    const double low = small - (high - sum3);
    if (high == 0) {
        // Only z = 0 with e = 0, that is x = 1, gets here: ln 1 = +0 exactly.
        result = 0.0;
        return true;
    }

    const bool nearOne = exponent == 0 && r == 1.0;
    const double magnitude = high < 0 ? -high : high;
    const double bound =
        nearOne ? magnitude * (square * nearOneErrorFactor + nearOneRelativeError) : absoluteError;
    double above, below;
    halfGaps(high, above, below);
    if (low + bound < above && low - bound > -below) {
        result = high;
        return true;
    }
    return false;
}

double naturalLog(double x) {
    if (x >= 1.0 && x < smallIntegerLimit) {
        const auto n = static_cast<std::uint32_t>(x);
        if (static_cast<double>(n) == x) {
            if (n < integerLogTableSize) return integerLogTable[n];
            std::uint64_t bits = smallIntegerLogs[n].load(std::memory_order_relaxed);
            if (bits == 0) {
                bits = bitsOf(generalNaturalLog(x));
                smallIntegerLogs[n].store(bits, std::memory_order_relaxed);
            }
            return fromBits(bits);
        }
    }
    if (!(x > 0)) {
        if (x == 0) return -std::numeric_limits<double>::infinity();
        return std::numeric_limits<double>::quiet_NaN();  // negative or NaN
    }
    if (x == std::numeric_limits<double>::infinity()) return x;
    return generalNaturalLog(x);
}
