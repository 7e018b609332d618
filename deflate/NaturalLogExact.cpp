// The exact path of the logarithm: taken only when the quick path's error
// bound cannot decide the rounding, so it is written for clarity, not speed.
//
// Numbers are unsigned fixed point with 320 fraction bits in 32-bit limbs
// (u = 2^-320) and one limb of integer part. With x = 2^e * w, w in
// [0.707, 1.415) (the quick path's fold), and s = |w - 1| / (w + 1) <= 0.1716:
//     ln x = e ln2 +- 2 atanh(s),   atanh(s) = s + s^3/3 + s^5/5 + ...
// and ln2 = 2 atanh(1/3), computed once by the same series.
//
// Error bound. Every operation truncates, so each is off by less than u:
// s by < u, s^2 by < 2su + u, each power by < 1.3u (the error shrinks by s^2
// per step while each step adds at most 1.3u), each term by < 2.3u; the
// series stops when the power truncates to zero, after at most 70 terms (101
// for s = 1/3), the rest adding < 2.3u. So 2 atanh(s) is off by < 330u and
// ln2 by < 620u; multiplying by |e| <= 1075 and the final addition are exact,
// so the whole value is off by < 2^20.1 u = 2^-299.9. Since |ln x| > 2^-53,
// half an ulp of the result is at least 2^-106, so the approximation could
// fall on the wrong side of a rounding midpoint only if ln x agreed with that
// midpoint to some 190 bits beyond the last one kept: far beyond the
// hardest-to-round arguments that exhaustive searches have found for the
// double logarithm (they need little more than 53 + 64 bits).
#include "deflate/NaturalLog.h"

#include <array>
#include <cstring>

namespace {

constexpr int fractionLimbs = 10;
constexpr int limbCount = fractionLimbs + 1;
constexpr int fractionBits = 32 * fractionLimbs;

// Little endian: limb 0 is the least significant, limb 10 the integer part.
using Fixed = std::array<std::uint32_t, limbCount>;

int compare(const Fixed& a, const Fixed& b) {
    for (int i = limbCount - 1; i >= 0; --i) {
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

bool isZero(const Fixed& a) {
    for (std::uint32_t limb : a) {
        if (limb != 0) return false;
    }
    return true;
}

Fixed add(const Fixed& a, const Fixed& b) {
    Fixed sum{};
    std::uint64_t carry = 0;
    for (int i = 0; i < limbCount; ++i) {
        const std::uint64_t total = std::uint64_t{a[i]} + b[i] + carry;
        sum[i] = static_cast<std::uint32_t>(total);
        carry = total >> 32;
    }
    return sum;
}

// a - b for a >= b.
Fixed subtract(const Fixed& a, const Fixed& b) {
    Fixed difference{};
    std::uint64_t borrow = 0;
    for (int i = 0; i < limbCount; ++i) {
        const std::uint64_t subtrahend = std::uint64_t{b[i]} + borrow;
        borrow = a[i] < subtrahend ? 1 : 0;
        difference[i] = static_cast<std::uint32_t>((std::uint64_t{a[i]} + (borrow << 32)) - subtrahend);
    }
    return difference;
}

// a * b, truncated to 320 fraction bits.
Fixed multiply(const Fixed& a, const Fixed& b) {
    std::array<std::uint32_t, 2 * limbCount> product{};
    for (int i = 0; i < limbCount; ++i) {
        std::uint64_t carry = 0;
        for (int j = 0; j < limbCount; ++j) {
            const std::uint64_t total = std::uint64_t{a[i]} * b[j] + product[i + j] + carry;
            product[i + j] = static_cast<std::uint32_t>(total);
            carry = total >> 32;
        }
        product[i + limbCount] = static_cast<std::uint32_t>(carry);
    }
    Fixed result{};
    for (int i = 0; i < limbCount; ++i) result[i] = product[i + fractionLimbs];
    return result;
}

Fixed multiplySmall(const Fixed& a, std::uint32_t factor) {
    Fixed result{};
    std::uint64_t carry = 0;
    for (int i = 0; i < limbCount; ++i) {
        const std::uint64_t total = std::uint64_t{a[i]} * factor + carry;
        result[i] = static_cast<std::uint32_t>(total);
        carry = total >> 32;
    }
    return result;
}

// a / divisor, truncated.
Fixed divideSmall(const Fixed& a, std::uint32_t divisor) {
    Fixed result{};
    std::uint64_t remainder = 0;
    for (int i = limbCount - 1; i >= 0; --i) {
        const std::uint64_t part = (remainder << 32) | a[i];
        result[i] = static_cast<std::uint32_t>(part / divisor);
        remainder = part % divisor;
    }
    return result;
}

// numerator / denominator for numerator < denominator < 2^62, truncated, by
// binary long division.
Fixed quotient(std::uint64_t numerator, std::uint64_t denominator) {
    Fixed result{};
    std::uint64_t remainder = numerator;
    for (int bit = fractionBits - 1; bit >= 0; --bit) {
        remainder <<= 1;
        if (remainder >= denominator) {
            remainder -= denominator;
            result[bit / 32] |= 1u << (bit % 32);
        }
    }
    return result;
}

// 2 atanh(s) = ln((1 + s) / (1 - s)) for 0 <= s <= 1/3.
Fixed twiceAtanh(const Fixed& s) {
    const Fixed square = multiply(s, s);
    Fixed sum = s;
    Fixed power = s;
    for (std::uint32_t k = 1;; ++k) {
        power = multiply(power, square);
        if (isZero(power)) break;
        sum = add(sum, divideSmall(power, 2 * k + 1));
    }
    return add(sum, sum);
}

const Fixed& ln2() {
    static const Fixed value = twiceAtanh(quotient(1, 3));
    return value;
}

bool bitAt(const Fixed& a, int position) {
    return (a[position / 32] >> (position % 32)) & 1u;
}

Fixed powerOfTwo(int position) {
    Fixed result{};
    result[position / 32] = 1u << (position % 32);
    return result;
}

double fromBits(std::uint64_t bits) {
    double x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// The double nearest to the fixed-point magnitude (not zero, at least 2^-53).
double roundToDouble(const Fixed& magnitude) {
    int top = 32 * limbCount - 1;
    while (!bitAt(magnitude, top)) --top;
    const int lowest = top - 52;  // the lowest of the 53 kept bits
    std::uint64_t kept = 0;
    for (int position = top; position >= lowest; --position) kept = (kept << 1) | (bitAt(magnitude, position) ? 1 : 0);
    Fixed remainder = magnitude;
    for (int position = lowest; position < 32 * limbCount; ++position) {
        remainder[position / 32] &= ~(1u << (position % 32));
    }
    // The true logarithm is never within the error bound of a midpoint (see
    // above), so the side the approximation lies on is the side it lies on.
    const bool roundUp = compare(remainder, powerOfTwo(lowest - 1)) >= 0;
    kept += roundUp ? 1 : 0;
    // kept * 2^(lowest - 320) is exact: kept <= 2^53, the scale a power of two.
    const double scale = fromBits(static_cast<std::uint64_t>(lowest - fractionBits + 1023) << 52);
    return static_cast<double>(kept) * scale;
}

}  // namespace

double exactNaturalLog(double x) {
    if (x == 1.0) return 0.0;
    std::uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    int exponent = static_cast<int>(bits >> 52) - 1023;
    if ((bits >> 52) == 0) {
        const double scaled = x * 0x1p54;
        std::memcpy(&bits, &scaled, sizeof bits);
        exponent = static_cast<int>(bits >> 52) - 1023 - 54;
    }
    const std::uint64_t fraction = bits & 0xFFFFFFFFFFFFFull;
    // w = significand / one, with the same fold as the quick path.
    const std::uint64_t significand = fraction | (std::uint64_t{1} << 52);
    std::uint64_t one = std::uint64_t{1} << 52;
    if ((fraction >> (52 - logReductionBits)) >= logReductionFold) {
        one <<= 1;
        exponent += 1;
    }
    const bool wBelowOne = significand < one;
    const Fixed s = quotient(wBelowOne ? one - significand : significand - one, significand + one);
    const Fixed reducedPart = twiceAtanh(s);
    const Fixed exponentPart = multiplySmall(ln2(), static_cast<std::uint32_t>(exponent < 0 ? -exponent : exponent));
    const bool exponentNegative = exponent < 0;

    // ln x = (+-exponentPart) + (+-reducedPart): a magnitude and a sign.
    Fixed magnitude;
    bool negative;
    if (exponent == 0 || exponentNegative == wBelowOne) {
        magnitude = add(exponentPart, reducedPart);
        negative = exponent == 0 ? wBelowOne : exponentNegative;
    } else if (compare(exponentPart, reducedPart) >= 0) {
        magnitude = subtract(exponentPart, reducedPart);
        negative = exponentNegative;
    } else {
        magnitude = subtract(reducedPart, exponentPart);
        negative = wBelowOne;
    }
    const double result = roundToDouble(magnitude);
    return negative ? -result : result;
}
