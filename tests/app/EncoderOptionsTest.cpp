/*
 * Checks how a list of option strings becomes encoder settings, by calling applyOptions in process
 * instead of starting the program. applyAll uses a fresh PngEncoder for each list, so the expected
 * rows pin the encoder's defaults as well as the effect of each option. One test compares the
 * resulting Settings field by field, the other looks only at whether a list is refused.
 */
#include "app/EncoderOptions.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Settings {
    std::int32_t level;
    std::uint32_t filterMask;
    bool replacementAnalysis;
    bool statisticsSplit;
    std::uint32_t threadCount;
    bool showProgress;
};

// The options applied as a run applies them; false when one is refused.
bool applyAll(const std::vector<std::string>& options, Settings& settings) {
    PngEncoder encoder;
    bool showProgress = false;
    const bool accepted = applyOptions(options, options.size(), encoder, showProgress);
    settings = {encoder.compressionLevel, encoder.filterMask, encoder.replacementAnalysis,
                encoder.statisticsSplit, encoder.threadCount, showProgress};
    return accepted;
}

}  // namespace

TEST(ApplyOption, EachLetterSetsItsOwnSettingAndLaterOnesWin) {
    struct Case { std::vector<std::string> options; Settings expected; };
    // Without -T<n>, the machine's count.
    const std::uint32_t machine = defaultThreadCount();
    // The values follow the field order of Settings. -F sets level 0 and -M level 3, so the two
    // orders of the pair end at 3 and at 0. "-T064" must give 64: read as octal it would give 52.
    const Case cases[] = {
        {{}, {2, 0xFFFFFFFF, true, false, machine, false}},
        {{"-F"}, {0, 0xFFFFFFFF, true, false, machine, false}},
        {{"-F", "-M"}, {3, 0xFFFFFFFF, true, false, machine, false}},
        {{"-M", "-F"}, {0, 0xFFFFFFFF, true, false, machine, false}},
        {{"-P", "-R", "-S", "-I"}, {2, 1, false, true, machine, true}},
        {{"-T1"}, {2, 0xFFFFFFFF, true, false, 1, false}},
        {{"-T8", "-T3"}, {2, 0xFFFFFFFF, true, false, 3, false}},
        {{"-T064", "-F"}, {0, 0xFFFFFFFF, true, false, 64, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.options.size() << " options");
        Settings settings{};
        ASSERT_TRUE(applyAll(c.options, settings));
        EXPECT_EQ(settings.level, c.expected.level);
        EXPECT_EQ(settings.filterMask, c.expected.filterMask);
        EXPECT_EQ(settings.replacementAnalysis, c.expected.replacementAnalysis);
        EXPECT_EQ(settings.statisticsSplit, c.expected.statisticsSplit);
        EXPECT_EQ(settings.threadCount, c.expected.threadCount);
        EXPECT_EQ(settings.showProgress, c.expected.showProgress);
    }
}

TEST(ApplyOption, UnknownLettersAndBareThreadLetterAreRefused) {
    // -T0 and -T65 lie just outside the accepted 1 to 64, and the lower-case letters show that
    // case counts.
    const char* const refused[] = {"-X", "-f", "-t", "-T", "-1", "--", "-T0", "-T65"};
    for (const char* option : refused) {
        Settings settings{};
        EXPECT_FALSE(applyAll({"-F", option}, settings)) << option;
    }
}
