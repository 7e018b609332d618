// Our logarithm against MPFR, an independent correctly rounded logarithm, on
// the arguments the encoder passes (every integer up to 2^24, count ratios)
// and on doubles across the whole positive range. Every result must match to
// the bit. Each path is also checked alone: the quick path whenever it decides,
// the exact path on a sample of its own, and the quick path's table entry by
// entry.
#include "deflate/NaturalLog.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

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

// MPFR at 53 bits rounds to nearest exactly as IEEE double does; results of a
// logarithm are never subnormal, so no double rounding can occur.
class Oracle {
public:
    explicit Oracle(mpfr_prec_t precision = 53) {
        mpfr_init2(argument, 53);
        mpfr_init2(result, precision);
    }
    ~Oracle() {
        mpfr_clear(argument);
        mpfr_clear(result);
    }
    Oracle(const Oracle&) = delete;
    Oracle& operator=(const Oracle&) = delete;
    double log(double x) {
        mpfr_set_d(argument, x, MPFR_RNDN);
        mpfr_log(result, argument, MPFR_RNDN);
        return mpfr_get_d(result, MPFR_RNDN);
    }
    mpfr_t argument;
    mpfr_t result;
};

// Compares naturalLog, and the quick path where it decides, with the oracle on
// every argument; counts the arguments that need the exact path.
struct Tally {
    std::uint64_t arguments = 0;
    std::uint64_t exactPathArguments = 0;
    std::uint64_t mismatches = 0;
};

class Checker {
public:
    void check(double x) {
        const double expected = oracle.log(x);
        const double actual = naturalLog(x);
        // A second call may answer from the table of small integers.
        const double again = naturalLog(x);
        double quick = 0;
        const bool decided = quickNaturalLog(x, quick);
        ++tally.arguments;
        if (!decided) ++tally.exactPathArguments;
        if (bitsOf(actual) != bitsOf(expected) || bitsOf(again) != bitsOf(expected) ||
            (decided && bitsOf(quick) != bitsOf(expected))) {
            if (++tally.mismatches <= 10) {
                ADD_FAILURE() << std::hexfloat << "ln(" << x << "): expected " << expected << ", got "
                              << actual << (decided ? " (quick path)" : " (exact path)");
            }
        }
    }
    void report(const char* what) const {
        std::printf("%s: %llu arguments, %llu through the exact path, %llu mismatches\n", what,
                    static_cast<unsigned long long>(tally.arguments),
                    static_cast<unsigned long long>(tally.exactPathArguments),
                    static_cast<unsigned long long>(tally.mismatches));
        EXPECT_EQ(tally.mismatches, 0u) << what;
    }
    Tally tally;

private:
    Oracle oracle;
};

// A random positive finite double, every exponent equally likely (subnormals
// included), with a random significand.
double randomPositiveDouble(std::mt19937_64& random) {
    const std::uint64_t exponentField = random() % 2047;  // 0 (subnormal) to 2046
    const std::uint64_t fraction = random() & 0xFFFFFFFFFFFFFull;
    const std::uint64_t bits = (exponentField << 52) | fraction;
    return bits == 0 ? fromBits(1) : fromBits(bits);
}

// Every integer from 1 to 2^24, in four quarters that can run side by side.
class NaturalLogIntegerTest : public testing::TestWithParam<std::uint32_t> {};

TEST_P(NaturalLogIntegerTest, EveryIntegerMatchesTheOracle) {
    constexpr std::uint32_t quarter = 1u << 22;
    const std::uint32_t first = GetParam() * quarter + 1;
    Checker checker;
    for (std::uint32_t n = first; n < first + quarter; ++n) checker.check(n);
    const std::string what = "integers " + std::to_string(first) + ".." + std::to_string(first + quarter - 1);
    checker.report(what.c_str());
}

INSTANTIATE_TEST_SUITE_P(Quarters, NaturalLogIntegerTest, testing::Values(0u, 1u, 2u, 3u));

// Like the encoder's counts[value] / total: every ratio with a denominator up
// to 1000, and random ones with totals up to 2^32.
TEST(NaturalLogTest, CountRatiosMatchTheOracle) {
    Checker checker;
    for (std::uint32_t total = 1; total <= 1000; ++total) {
        for (std::uint32_t count = 1; count <= total; ++count) checker.check(count / static_cast<double>(total));
    }
    std::mt19937_64 random(11);
    for (int i = 0; i < 500000; ++i) {
        // Totals spread evenly over their bit lengths, counts up to the total.
        const std::uint32_t length = 1 + static_cast<std::uint32_t>(random() % 32);
        const std::uint64_t total = (std::uint64_t{1} << (length - 1)) + random() % (std::uint64_t{1} << (length - 1));
        const std::uint64_t count = 1 + random() % total;
        checker.check(static_cast<double>(count) / static_cast<double>(total));
    }
    checker.report("count ratios");
}

TEST(NaturalLogTest, DoublesAcrossTheRangeMatchTheOracle) {
    Checker checker;
    std::mt19937_64 random(2024);
    for (int i = 0; i < 1000000; ++i) checker.check(randomPositiveDouble(random));
    // Subnormals alone, the smallest and largest doubles.
    for (int i = 0; i < 100000; ++i) checker.check(fromBits(1 + random() % 0xFFFFFFFFFFFFFull));
    for (std::uint64_t bits = 1; bits <= 1000; ++bits) checker.check(fromBits(bits));
    for (std::uint64_t bits = 0x7FEFFFFFFFFFFFFFull; bits > 0x7FEFFFFFFFFFFFFFull - 1000; --bits) {
        checker.check(fromBits(bits));
    }
    // Every power of two and its neighbours.
    for (int exponent = -1074; exponent <= 1023; ++exponent) {
        const double power = std::ldexp(1.0, exponent);
        checker.check(power);
        if (exponent > -1074) checker.check(std::nextafter(power, 0.0));
        if (exponent < 1023) checker.check(std::nextafter(power, 4.0));
    }
    checker.report("random doubles, subnormals, powers of two");
}

// Near 1 the result is tiny and the quick path's bound is relative: the
// region where it gives up most often.
TEST(NaturalLogTest, ArgumentsNearOneMatchTheOracle) {
    Checker checker;
    for (std::int64_t step = -50000; step <= 50000; ++step) {
        if (step != 0) checker.check(fromBits(bitsOf(1.0) + step));
    }
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> nearOne(1.0 - 0x1p-7, 1.0 + 0x1p-7);
    std::uniform_real_distribution<double> wider(0.5, 2.0);
    for (int i = 0; i < 200000; ++i) checker.check(nearOne(random));
    for (int i = 0; i < 200000; ++i) checker.check(wider(random));
    checker.report("near 1");
}

// The exact path on its own, on arguments of every kind.
TEST(NaturalLogTest, ExactPathMatchesTheOracle) {
    Oracle oracle;
    std::mt19937_64 random(5);
    std::vector<double> arguments = {1.0, 2.0, 3.0, 0.5, std::nextafter(1.0, 0.0), std::nextafter(1.0, 2.0),
                                     fromBits(1), std::numeric_limits<double>::max(), 1e-300, 1e300};
    for (int i = 0; i < 8000; ++i) arguments.push_back(randomPositiveDouble(random));
    for (int i = 0; i < 4000; ++i) arguments.push_back(static_cast<double>(1 + random() % (1u << 24)));
    for (int i = 0; i < 4000; ++i) arguments.push_back(fromBits(bitsOf(1.0) + random() % 20000 - 10000));
    std::uint64_t mismatches = 0;
    for (double x : arguments) {
        const double expected = oracle.log(x);
        const double actual = exactNaturalLog(x);
        if (bitsOf(actual) != bitsOf(expected) && ++mismatches <= 10) {
            ADD_FAILURE() << std::hexfloat << "exact ln(" << x << "): expected " << expected << ", got " << actual;
        }
    }
    EXPECT_EQ(mismatches, 0u);
}

// Each table entry: a reciprocal of at most 9 significant bits that keeps
// w * r - 1 within 2^-8 over the entry's interval, and -ln r to 106 bits.
TEST(NaturalLogTest, ReductionTableEntriesAreExact) {
    Oracle precise(400);
    mpfr_t rest;
    mpfr_init2(rest, 400);
    for (std::uint32_t i = 0; i < (1u << logReductionBits); ++i) {
        const LogReductionEntry& entry = logReductionTable[i];
        const double r = entry.reciprocal;
        SCOPED_TRACE(i);
        EXPECT_EQ(bitsOf(r) & ((std::uint64_t{1} << (52 - 8)) - 1), 0u) << "more than 9 significant bits";
        if (i == 0 || i == (1u << logReductionBits) - 1) {
            EXPECT_EQ(r, 1.0);
        }
        double low = 1.0 + i / 256.0;
        double high = 1.0 + (i + 1) / 256.0;
        if (i >= logReductionFold) {
            low /= 2;
            high /= 2;
        }
        // Both products are exact: 9 by 10 significant bits.
        EXPECT_LE(std::fabs(low * r - 1.0), 0x1p-8);
        EXPECT_LE(std::fabs(high * r - 1.0), 0x1p-8);

        // -ln r at 400 bits, then its two double parts.
        mpfr_set_d(precise.argument, r, MPFR_RNDN);
        mpfr_log(precise.result, precise.argument, MPFR_RNDN);
        mpfr_neg(precise.result, precise.result, MPFR_RNDN);
        // Compared as values: entries 0 and 255 hold +0 where MPFR says -0.
        EXPECT_EQ(entry.logHigh, mpfr_get_d(precise.result, MPFR_RNDN));
        mpfr_sub_d(rest, precise.result, entry.logHigh, MPFR_RNDN);
        EXPECT_EQ(entry.logLow, mpfr_get_d(rest, MPFR_RNDN));
    }
    mpfr_clear(rest);
}

TEST(NaturalLogTest, IntegerTableHoldsTheExactPathsBits) {
    // The table is generated from the exact path: every entry must be what
    // the exact path gives today (else the generator and the function have
    // parted) and what MPFR gives.
    Oracle oracle;
    EXPECT_EQ(integerLogTable[0], -std::numeric_limits<double>::infinity());
    EXPECT_EQ(bitsOf(integerLogTable[1]), bitsOf(0.0));
    for (std::uint32_t n = 2; n < integerLogTableSize; ++n) {
        const std::uint64_t entry = bitsOf(integerLogTable[n]);
        ASSERT_EQ(entry, bitsOf(exactNaturalLog(static_cast<double>(n)))) << n;
        ASSERT_EQ(entry, bitsOf(oracle.log(static_cast<double>(n)))) << n;
    }
}

TEST(NaturalLogTest, CountsGiveTheBitsOfTheGeneralFunction) {
    // Counts met for the first time and again, on both sides of the table's
    // end and of the remembered range, and 0 and 1.
    const std::uint32_t counts[] = {0,     1,      2,           3,           255,        4095,
                                    4096,  4097,   65533,       65534,       65535,      65536,
                                    65537, 100003, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu};
    for (const std::uint32_t count : counts) {
        const std::uint64_t first = bitsOf(naturalLogOfCount(count));
        const std::uint64_t general = bitsOf(naturalLog(static_cast<double>(count)));
        const std::uint64_t again = bitsOf(naturalLogOfCount(count));
        EXPECT_EQ(first, general) << count;
        EXPECT_EQ(again, general) << count;
    }
}

TEST(NaturalLogTest, ArgumentsOutsideTheDomainFollowIeee) {
    const double infinity = std::numeric_limits<double>::infinity();
    EXPECT_EQ(naturalLog(0.0), -infinity);
    EXPECT_EQ(naturalLog(-0.0), -infinity);
    EXPECT_EQ(naturalLog(infinity), infinity);
    EXPECT_TRUE(std::isnan(naturalLog(-1.0)));
    EXPECT_TRUE(std::isnan(naturalLog(-infinity)));
    EXPECT_TRUE(std::isnan(naturalLog(-fromBits(1))));
    EXPECT_TRUE(std::isnan(naturalLog(std::numeric_limits<double>::quiet_NaN())));
    // ln 1 is +0, not -0.
    EXPECT_EQ(bitsOf(naturalLog(1.0)), bitsOf(0.0));
    EXPECT_EQ(bitsOf(exactNaturalLog(1.0)), bitsOf(0.0));
}

}  // namespace
