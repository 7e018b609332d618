// The whole program from the command line: decoding by name, options applied
// after decoding, the failure paths and their clean-up, the progress line.
#include "tests/support/Files.h"
#include "tests/support/FrontEndTexts.h"
#include "tests/support/Fixtures.h"
#include "tests/support/PngOutput.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <sys/stat.h>

namespace {

// Many tests compare a decoded output with these bytes, so lossless means equal to them. A row has
// 21 * 3 = 63 bytes, one short of a multiple of four, so the BMP form needs one padding byte per
// row.
const std::vector<std::uint8_t> pictureRgb = makeTestPicture(21, 13, 4);
std::vector<std::uint8_t> pictureBmp() { return makeBmp24(21, 13, pictureRgb); }

}  // namespace

// With no output name given, the program takes the input's name and puts .png in place of .bmp.
TEST(RunFlow, BmpBecomesPngNextToIt) {
    TempDirectory dir;
    writeBinaryFile(dir.file("photo.bmp"), pictureBmp());
    // These three bytes are no PNG, so a run that left the older file in place would fail the
    // decoding below.
    writeBinaryFile(dir.file("photo.png"), {1, 2, 3});
    chmod(dir.file("photo.png").c_str(), 0444);  // an older, read-only output is replaced
    const ProcessResult result = runTamrix({"photo.bmp"}, dir.path());
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(result.standardError, "");
    EXPECT_TRUE(isElapsedTimeLine(result.standardOutput)) << result.standardOutput;
    const std::vector<std::uint8_t> written = readBinaryFile(dir.file("photo.png"));
    expectWellFormedOutput(written, 21, 13, 2);
    EXPECT_EQ(decodeRgbPng(written).rgb, pictureRgb);
    // An exact listing also catches a temporary file left behind.
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"photo.bmp", "photo.png"}));
    // The permissions any new file gets, not the older output's.
    const mode_t mask = umask(0);
    // umask() can be read only by setting it: the call above set it to 0 to learn the old mask,
    // and this puts it back before anything else creates a file.
    umask(mask);
    struct stat info;
    ASSERT_EQ(stat(dir.file("photo.png").c_str(), &info), 0);
    // With a mask of 022 this expects 0644. The older output's 0444 would fail, so the file must
    // be a new one and not the old one rewritten.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

// The argument's case differs from the file's. The run must still find the file, and both
// resulting names follow the spelling on disk, not the one typed.
TEST(RunFlow, PngReplacedInPlaceKeepsTheOriginalUnderItsOldName) {
    TempDirectory dir;
    writeRgbPng(dir.file("Photo.png"), 21, 13, pictureRgb);
    const std::vector<std::uint8_t> original = readBinaryFile(dir.file("Photo.png"));
    const ProcessResult result = runTamrix({"PHOTO.PNG"}, dir.path());
    EXPECT_EQ(result.exitStatus, 0);
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"Photo.png", "PhotoOld.png"}));
    // Byte for byte, since the original is to be kept as it was and not encoded again.
    EXPECT_EQ(readBinaryFile(dir.file("PhotoOld.png")), original);
    EXPECT_EQ(decodeRgbPng(readBinaryFile(dir.file("Photo.png"))).rgb, pictureRgb);
}

TEST(RunFlow, OptionsPickTheLevelLaterOnesWin) {
    struct Case { std::vector<std::string> options; int level; };
    // Without options the level is 2; -F sets 0 and -M sets 3. Each overwrites the other, so -F -M
    // gives 3 and -M -F gives 0, while -P, -R and -S leave the level at 2.
    const Case cases[] = {{{}, 2}, {{"-F"}, 0}, {{"-M"}, 3}, {{"-F", "-M"}, 3}, {{"-M", "-F"}, 0}, {{"-P", "-R", "-S"}, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.options.size() << " options, level " << c.level);
        TempDirectory dir;
        writeBinaryFile(dir.file("a.bmp"), pictureBmp());
        std::vector<std::string> arguments = c.options;
        arguments.push_back("a.bmp");
        // The extension is typed in upper case, but the result is read below as out.png: the
        // program writes its extension in lower case.
        arguments.push_back("out.PNG");
        const ProcessResult result = runTamrix(arguments, dir.path());
        EXPECT_EQ(result.exitStatus, 0);
        const std::vector<std::uint8_t> written = readBinaryFile(dir.file("out.png"));
        // The level is checked in the file itself, which shows that the option reached the encoder
        // and was not merely accepted.
        expectWellFormedOutput(written, 21, 13, c.level);
        EXPECT_EQ(decodeRgbPng(written).rgb, pictureRgb);
    }
}

// All cases share one folder and one input. Each writes to a name of its own, so the outputs can
// be compared with each other once the loop is done.
TEST(RunFlow, ThreadCountLeavesTheBytesAsTheyAre) {
    TempDirectory dir;
    writeRgbPng(dir.file("a.png"), 21, 13, pictureRgb);
    struct Case { std::vector<std::string> options; const char* output; };
    const Case cases[] = {
        {{}, "default.png"},
        {{"-T1"}, "one.png"},
        {{"-T2", "-I"}, "two.png"},
        {{"-T1", "-T3"}, "three.png"},  // the later one counts
        {{"-T64"}, "many.png"},         // far more threads than rows to share
        {{"-F", "-T2"}, "fast-two.png"},
        {{"-F"}, "fast.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        std::vector<std::string> arguments = c.options;
        arguments.push_back("a.png");
        arguments.push_back(c.output);
        const ProcessResult result = runTamrix(arguments, dir.path());
        EXPECT_EQ(result.exitStatus, 0) << result.standardError;
        EXPECT_EQ(result.standardError, "");
        EXPECT_EQ(decodeRgbPng(readBinaryFile(dir.file(c.output))).rgb, pictureRgb);
    }
    const std::vector<std::uint8_t> normal = readBinaryFile(dir.file("default.png"));
    // The two -F outputs are left out here because they are made at another level; they are
    // compared with each other below.
    for (const char* name : {"one.png", "two.png", "three.png", "many.png"}) {
        EXPECT_EQ(readBinaryFile(dir.file(name)), normal) << name;
    }
    EXPECT_EQ(readBinaryFile(dir.file("fast-two.png")), readBinaryFile(dir.file("fast.png")));
}

TEST(RunFlow, ThreadCountOutOfRangeIsRefusedBeforeAnyFileIsTouched) {
    struct Case { std::vector<std::string> arguments; const char* message; };
    // The third count is 2^32 + 1, which would wrap to the valid count 1 in a 32-bit number. The
    // messages repeat the digits as typed, so -T000 is not shortened to -T0.
    const Case cases[] = {
        // In place: the input would otherwise be moved aside first.
        {{"-T0", "a.png"}, "Thread count -T0 out of range (1 to 64)"},
        {{"-F", "-T65", "a.png", "out.png"}, "Thread count -T65 out of range (1 to 64)"},
        {{"-T4294967297", "a.png"}, "Thread count -T4294967297 out of range (1 to 64)"},
        // Even a valid count given later does not excuse a bad one.
        {{"-T0", "-T2", "a.png"}, "Thread count -T0 out of range (1 to 64)"},
        // Checked before the input is looked up.
        {{"-T000", "missing.bmp"}, "Thread count -T000 out of range (1 to 64)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TempDirectory dir;
        // The file is there in every case, also in the one that names missing.bmp, so the same two
        // checks at the end fit them all.
        writeRgbPng(dir.file("a.png"), 21, 13, pictureRgb);
        const std::vector<std::uint8_t> original = readBinaryFile(dir.file("a.png"));
        const ProcessResult result = runTamrix(c.arguments, dir.path());
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(result.standardError, std::string(c.message) + "\n" + exitPause);
        // An input moved aside and not put back would show here under another name.
        EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"a.png"});
        EXPECT_EQ(readBinaryFile(dir.file("a.png")), original);
    }
}

TEST(RunFlow, UnknownOptionLettersAreRefusedAfterDecoding) {
    struct Case { const char* option; const char* input; std::vector<std::uint8_t> content; const char* stderrText; };
    // A null text stands for the usage text. The last input has four bytes, too few for a BMP file
    // header, so decoding fails before the unknown option is reported.
    const Case cases[] = {
        {"-X", "a.bmp", pictureBmp(), nullptr},
        {"-f", "a.bmp", pictureBmp(), nullptr},  // option letters are upper case only
        {"-T", "a.bmp", pictureBmp(), nullptr},  // the thread option needs its number
        // Decoding comes first, so a corrupt input reports its own fault instead.
        {"-X", "a.bmp", {'B', 'M', 0, 0}, "Error reading BMP input file\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        TempDirectory dir;
        writeBinaryFile(dir.file(c.input), c.content);
        const ProcessResult result = runTamrix({c.option, c.input}, dir.path());
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardOutput, "");
        const std::string expected = c.stderrText != nullptr ? std::string(c.stderrText) : usageText("tamrix");
        EXPECT_EQ(result.standardError, expected + exitPause);
        // Neither an a.png nor a renamed input may remain, although decoding succeeded in the
        // first three cases.
        EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{c.input});
    }
}

TEST(RunFlow, DecodingFailureLeavesNoOutputAndRestoresTheInput) {
    struct Case { const char* name; std::vector<std::uint8_t> content; const char* message; };
    // Each content is long enough to reach the check it is meant for: nine bytes exceed the 8-byte
    // PNG signature, and x.bmp can hold the 14-byte BMP file header, so the type is refused and
    // not the length.
    const Case cases[] = {
        {"x.png", {1, 2, 3, 4, 5, 6, 7, 8, 9}, "Not a PNG file"},
        {"x.bmp", {'X', 'Y', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "Not a Windows Bitmap stream"},
        // A bitmap named .png goes to the PNG reader: the name decides, not the content.
        {"y.png", pictureBmp(), "Not a PNG file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory dir;
        writeBinaryFile(dir.file(c.name), c.content);
        const ProcessResult result = runTamrix({c.name}, dir.path());
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardError, std::string(c.message) + "\n" + exitPause);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{c.name});
        // The .png cases run in place, where the input is moved aside first, so its bytes are
        // checked as well as its name.
        EXPECT_EQ(readBinaryFile(dir.file(c.name)), c.content);
    }
}

TEST(RunFlow, WriteFailureIsNotASuccess) {
    // As on a full disk: the output cannot grow past 100 bytes.
    TempDirectory dir;
    writeRgbPng(dir.file("photo.png"), 21, 13, pictureRgb);
    const std::vector<std::uint8_t> original = readBinaryFile(dir.file("photo.png"));
    // The last argument is the size limit in bytes. The run is in place, so the input has already
    // given up its name when the write fails.
    const ProcessResult result = runTamrix({"photo.png"}, dir.path(), 100);
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, "Can't write output file photo.png\n" + exitPause);
    // The time is printed even though the write fails, so standard output does not tell success
    // from failure; the exit status and the message do.
    EXPECT_TRUE(isElapsedTimeLine(result.standardOutput)) << result.standardOutput;
    // Neither a cut-off photo.png nor a PhotoOld.png may remain: the original has to be back under
    // its first name.
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"photo.png"});
    EXPECT_EQ(readBinaryFile(dir.file("photo.png")), original);
}

TEST(RunFlow, OutputThatCannotBeOpenedRestoresTheInput) {
    struct Case { const char* name; const char* output; };
    const Case cases[] = {
        {"a folder where the output should go", "out.png"},
        {"a folder that does not exist", "nowhere/out.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory dir;
        writeBinaryFile(dir.file("a.bmp"), pictureBmp());
        // The folder is made in both cases so that one expected listing serves both, though only
        // the first case names it as the output.
        mkdir(dir.file("out.png").c_str(), 0700);
        const ProcessResult result = runTamrix({"a.bmp", c.output}, dir.path());
        EXPECT_EQ(result.exitStatus, 1);
        // The message repeats the output path as it was given, with its folder.
        EXPECT_EQ(result.standardError, "Can't open output file " + std::string(c.output) + "\n" + exitPause);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"a.bmp", "out.png"}));
        // The folder itself must survive, and nothing may have been written into it.
        EXPECT_EQ(listDirectory(dir.file("out.png")), std::vector<std::string>{});
    }
}

TEST(RunFlow, FailedRunLeavesAnOlderOutputAsItWas) {
    struct Case { const char* name; std::vector<std::string> arguments; unsigned long sizeLimit; std::string message; };
    // The two failures come at different stages: the first while the output is being written, the
    // second before any encoding. The older output has to outlast both.
    const Case cases[] = {
        {"write fails", {"a.bmp", "out.png"}, 100, "Can't write output file out.png\n"},
        {"unknown option", {"-X", "a.bmp", "out.png"}, 0, usageText("tamrix")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory dir;
        writeBinaryFile(dir.file("a.bmp"), pictureBmp());
        const std::vector<std::uint8_t> older{'o', 'l', 'd'};
        writeBinaryFile(dir.file("out.png"), older);
        // The read-only mode serves as a mark: a file created anew would get its mode from the
        // umask, as BmpBecomesPngNextToIt shows.
        chmod(dir.file("out.png").c_str(), 0444);
        const ProcessResult result = runTamrix(c.arguments, dir.path(), c.sizeLimit);
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardError, c.message + exitPause);
        EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"a.bmp", "out.png"}));
        EXPECT_EQ(readBinaryFile(dir.file("out.png")), older);
        // Equal bytes alone would not reveal an output that was replaced and then written back, so
        // the mode has to be unchanged too.
        struct stat info;
        ASSERT_EQ(stat(dir.file("out.png").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0444u);
    }
}

TEST(RunFlow, InterruptDuringTheEncodePutsEverythingBack) {
    struct Case {
        const char* name;
        std::vector<int> signals;
        bool inPlace;  // otherwise to out.png, where an older output waits
        int status;
    };
    // The exit status is 128 plus the signal's number, as shells report it: 128 + 2 = 130 for
    // SIGINT, 128 + 15 = 143 for SIGTERM and 128 + 1 = 129 for SIGHUP.
    const Case cases[] = {
        {"Ctrl-C, in place", {SIGINT}, true, 130},
        {"SIGTERM, older output", {SIGTERM}, false, 143},
        {"SIGHUP, in place", {SIGHUP}, true, 129},
        {"a second Ctrl-C during the clean-up", {SIGINT, SIGINT}, true, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory dir;
        // A real photo takes far longer to encode than the 21 x 13 picture, so the run is still at
        // work when the signal arrives.
        const std::vector<std::uint8_t> original = readBinaryFile(corpusPath("photos/kodim23.png"));
        const std::vector<std::uint8_t> older{'o', 'l', 'd'};
        writeBinaryFile(dir.file("photo.png"), original);
        if (!c.inPlace) writeBinaryFile(dir.file("out.png"), older);
        // -I turns on the progress reports, which tell the test when to send the signal.
        std::vector<std::string> arguments{"-I", "photo.png"};
        if (!c.inPlace) arguments.push_back("out.png");
        // Taken before the start, this listing is the state that the interrupted run has to return
        // to.
        const std::vector<std::string> before = listDirectory(dir.path());

        BackgroundTamrix run(arguments, dir.path());
        // The first progress report: the encoder is at work, the input moved aside.
        ASSERT_TRUE(run.waitForOutput("%"));
        // The signals go out back to back with no wait between them, so that a second one can
        // arrive while the first is still being handled.
        for (const int signalNumber : c.signals) run.sendSignal(signalNumber);
        const ProcessResult result = run.finish();
        EXPECT_EQ(result.exitStatus, c.status);
        // No exit pause follows the message: an interrupted run ends without waiting for a key.
        EXPECT_EQ(result.standardError, "Interrupted - files left as they were\n");
        // The elapsed time belongs to a run that got through its encoding, so its absence shows
        // that the signal came in time.
        EXPECT_EQ(result.standardOutput.find("milliseconds"), std::string::npos);
        EXPECT_EQ(listDirectory(dir.path()), before);
        EXPECT_EQ(readBinaryFile(dir.file("photo.png")), original);
        if (!c.inPlace) {
            EXPECT_EQ(readBinaryFile(dir.file("out.png")), older);
        }
    }
}

TEST(RunFlow, InterruptEndsTheExitPause) {
    // Nobody types at the console: only the interrupt can end the wait.
    TempDirectory dir;
    // Three bytes are no PNG, so the run fails at once and reaches the pause.
    writeBinaryFile(dir.file("photo.png"), {1, 2, 3});
    BackgroundTamrix run({"photo.png"}, dir.path(), {}, true);
    ASSERT_TRUE(run.waitForOutput("Press any key"));
    run.sendSignal(SIGINT);
    const ProcessResult result = run.finish();
    // The decoding failure alone would give status 1; the interrupt during the pause replaces it
    // with 128 + 2.
    EXPECT_EQ(result.exitStatus, 130);
    // The "Interrupted" line is absent here, unlike in an interrupt during the encode.
    EXPECT_EQ(result.standardError, "Not a PNG file\n" + exitPause);
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"photo.png"});
}

TEST(RunFlow, SignalIgnoredWhenTheRunStartedStaysIgnored) {
    // As under nohup: the hang-up must not stop the run.
    TempDirectory dir;
    writeBinaryFile(dir.file("a.bmp"), readBinaryFile(corpusPath("photos/kodim23.bmp")));
    // The list names the signals that are already ignored when the program starts. A handler
    // installed without looking at that state would end the run with status 129.
    BackgroundTamrix run({"-I", "a.bmp"}, dir.path(), {SIGHUP});
    ASSERT_TRUE(run.waitForOutput("%"));
    run.sendSignal(SIGHUP);
    const ProcessResult result = run.finish();
    EXPECT_EQ(result.exitStatus, 0) << result.standardError;
    // The complete output shows that the run went on to its end after the signal.
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"a.bmp", "a.png"}));
}

TEST(RunFlow, ProgressLineShowsBothPasses) {
    TempDirectory dir;
    writeBinaryFile(dir.file("a.bmp"), pictureBmp());
    const ProcessResult result = runTamrix({"-I", "a.bmp"}, dir.path());
    EXPECT_EQ(result.exitStatus, 0);
    const std::string& out = result.standardOutput;
    // Reports end in a carriage return and overwrite each other on one line, so the first line
    // feed marks the end of them all. What follows, with that line feed, must be the elapsed time.
    const std::size_t lineBreak = out.find('\n');
    ASSERT_NE(lineBreak, std::string::npos);
    EXPECT_TRUE(isElapsedTimeLine(out.substr(lineBreak))) << out;
    // Every report: the number, "%", sixteen spaces, a carriage return.
    const std::string reports = out.substr(0, lineBreak);
    const std::regex report("([0-9]+)%                \r");
    std::vector<int> values;
    std::string rest = reports;
    std::smatch match;
    // Each round takes one report off the front. A match further on means foreign text in between,
    // and whatever is no report stays in rest for the check after the loop.
    while (std::regex_search(rest, match, report)) {
        EXPECT_EQ(match.position(0), 0) << "unexpected text in the progress line";
        // The number is read before rest is replaced, because match points into rest.
        values.push_back(std::stoi(match[1]));
        rest = match.suffix();
    }
    EXPECT_EQ(rest, "");
    // Two passes, each from 0 to 100.
    ASSERT_GE(values.size(), 4u);
    EXPECT_EQ(values.front(), 0);
    EXPECT_EQ(values.back(), 100);
    int starts = 0;
    // A 0 opens a pass and may follow a higher value; every other value must not fall below the
    // one before. For example 0, 50, 100, 0, 40, 100 passes with two starts, while 0, 50, 40
    // fails.
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_LE(values[i], 100);
        if (values[i] == 0) ++starts;
        if (i > 0 && values[i] != 0) {
            EXPECT_GE(values[i], values[i - 1]);
        }
    }
    EXPECT_EQ(starts, 2);
}
