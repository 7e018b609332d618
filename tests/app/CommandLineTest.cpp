#include "app/CommandLine.h"
#include "tests/support/FrontEndTexts.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(CountOptions, CountsLeadingTwoCharacterDashArgumentsButNeverTheLast) {
    struct Case { std::vector<std::string> arguments; std::size_t count; };
    const Case cases[] = {
        {{}, 0},
        {{"-F"}, 0},                    // the last argument is always a file
        {{"-F", "a.bmp"}, 1},
        {{"-X", "-f", "a.bmp", "b.png"}, 2},  // only the shape counts here
        {{"-FM", "a.bmp"}, 0},          // three characters: not an option
        {{"a.bmp", "-F"}, 0},           // scanning stops at the first file
        {{"-F", "-M", "-P"}, 2},
        // "-T" with decimal digits is an option of any length, its value checked later.
        {{"-T2", "a.bmp"}, 1},
        {{"-T", "-T0", "-T99999999999999999999", "-F", "a.bmp"}, 4},
        {{"-T16", "-I", "a.png", "b.png"}, 2},
        {{"-F", "-T4"}, 1},             // never the last argument, with digits or not
        {{"-T4x", "a.bmp"}, 0},         // only digits may follow
        {{"-T-1", "a.bmp"}, 0},
        {{"-T+4", "a.bmp"}, 0},
        {{"-t4", "a.bmp"}, 0},          // the letter is upper case
        {{"--T4", "a.bmp"}, 0},
        {{"-F4", "a.bmp"}, 0},          // no other letter takes a number
        {{"-T 4", "a.bmp"}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(countOptions(c.arguments), c.count) << c.arguments.front();
}

TEST(ThreadOption, ShapeAndRange) {
    struct Case { const char* argument; bool isOption; std::uint32_t count; };
    const Case cases[] = {
        {"-T1", true, 1},
        {"-T2", true, 2},
        {"-T007", true, 7},               // leading zeros are only zeros
        {"-T64", true, maxThreadCount},
        {"-T65", true, 0},                // beyond the limit
        {"-T0", true, 0},
        {"-T000", true, 0},
        {"-T4294967297", true, 0},        // 2^32 + 1 must not wrap around to 1
        {"-T99999999999999999999999999", true, 0},
        {"-T", false, 0},                 // a bare -T is a letter of its own
        {"-T3a", false, 0},
        {"-T\xd9\xa3", false, 0},           // digits of other scripts do not count
        {"T3", false, 0},
        {"-I", false, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isThreadOption(c.argument), c.isOption) << c.argument;
        EXPECT_EQ(threadCountOf(c.argument), c.count) << c.argument;
    }
}

TEST(ReplaceFinalComponent, ReplacesAfterTheLastSeparatorBeforeTheLastFiveCharacters) {
    struct Case { const char* name; const char* stored; const char* result; };
    const Case cases[] = {
        {"PHOTO.PNG", "Photo.png", "Photo.png"},
        {"dir/sub/p*.png", "photo.png", "dir/sub/photo.png"},
        {"./.png", ".png", ".png"},       // the separator lies inside the last five characters
        {"d/x.png", "X.png", "d/X.png"},
        {"a.png", "A.png", "A.png"},
    };
    for (const Case& c : cases) EXPECT_EQ(replaceFinalComponent(c.name, c.stored), c.result) << c.name;
}

#ifdef _WIN32
TEST(ReplaceFinalComponent, BackslashForwardSlashAndDrivePrefixSeparate) {
    struct Case { const char* name; const char* stored; const char* result; };
    const Case cases[] = {
        {"dir\\sub\\p*.png", "photo.png", "dir\\sub\\photo.png"},
        {"dir/sub\\P?OTO.PNG", "Photo.png", "dir/sub\\Photo.png"},
        {"C:photo.bmp", "Photo.bmp", "C:Photo.bmp"},      // drive-relative: the drive stays
        {"C:\\x.png", "X.png", "C:\\X.png"},
        {"C:.png", ".png", ".png"},                      // the colon lies inside the last five characters
    };
    for (const Case& c : cases) EXPECT_EQ(replaceFinalComponent(c.name, c.stored), c.result) << c.name;
}
#endif

TEST(OldName, InsertsBeforeTheExtension) {
    struct Case { const char* name; const char* result; };
    const Case cases[] = {
        {"Photo.png", "PhotoOld.png"},
        {"my.photo.png", "my.photoOld.png"},
        {".png", ".pngOld"},              // a dot in the first position does not count
        {"dir.d/photo", "dirOld.d/photo"},
        {"noext", "noextOld"},
    };
    for (const Case& c : cases) EXPECT_EQ(oldName(c.name), c.result) << c.name;
}

TEST(TemporaryName, BesideTheOutputNeverAPngAndWithinNameLimits) {
    const std::string longName(250, 'a');
    // 199 ASCII bytes, then a two-byte character across the 200-byte cut.
    const std::string cutInside = std::string(199, 'b') + "\xC3\xA9" + std::string(60, 'c') + ".png";
    struct Case { std::string output; std::uint32_t number; std::string result; };
    const Case cases[] = {
        {"photo.png", 1, "photo.png.tamrix-00000001.tmp"},
        {"dir/sub/Photo.png", 0xDEADBEEF, "dir/sub/Photo.png.tamrix-deadbeef.tmp"},
        {"d/" + longName + ".png", 0x12345678, "d/" + std::string(200, 'a') + ".tamrix-12345678.tmp"},
        {cutInside, 0, std::string(199, 'b') + ".tamrix-00000000.tmp"},
    };
    for (const Case& c : cases) EXPECT_EQ(temporaryName(c.output, c.number), c.result) << c.output;
}

TEST(EqualIgnoringCase, ComparesWholeStrings) {
    EXPECT_TRUE(equalIgnoringCase("Photo.PNG", "photo.png"));
    EXPECT_FALSE(equalIgnoringCase("photo.png", "photo.pn"));
    EXPECT_FALSE(equalIgnoringCase("./photo.png", "photo.png"));
    EXPECT_TRUE(endsWithIgnoringCase("a.BmP", ".bmp"));
    EXPECT_FALSE(endsWithIgnoringCase("bmp", ".bmp"));
}

TEST(WriteUsage, ExactLines) {
    EXPECT_EQ(usageMessage("/usr/bin/tamrix"), usageText("/usr/bin/tamrix"));
}
