// The front end's file handling, run as users meet it: the built program in a
// scratch directory, with real files, no standard input, and every channel
// checked.
#include "tests/support/Files.h"
#include "tests/support/FrontEndTexts.h"
#include "tests/support/Fixtures.h"
#include "tests/support/PngOutput.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Three pixels take 9 bytes, which BMP pads to 12, so even this tiny picture has padded rows.
std::vector<std::uint8_t> smallBmp() { return makeBmp24(3, 2, makeTestPicture(3, 2, 1)); }

// A small valid image of the kind the name's extension says.
std::vector<std::uint8_t> validImage(const std::string& name) {
    // The size check comes first because size() - 4 would wrap around for a shorter name and make
    // compare throw. Only the last four characters count: "AOld.png" gives a PNG, ".pngOld" ends
    // in "gOld" and gives a bitmap.
    if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".png") == 0) {
        // The PNG is made in a directory of its own, so the directory under test never holds a
        // stray image.png.
        TempDirectory scratch;
        writeRgbPng(scratch.file("image.png"), 3, 2, makeTestPicture(3, 2, 1));
        return readBinaryFile(scratch.file("image.png"));
    }
    return smallBmp();
}

}  // namespace

TEST(FileHandling, UsagePathsTouchNothing) {
    struct Case { const char* name; std::vector<std::string> arguments; };
    // A name of just four characters is a bare extension and is refused, while "./.png" in the
    // lookup test below is long enough to pass. Options end at the first file name, so a later
    // "-T2" is taken as an output name that lacks .png.
    const Case cases[] = {
        {"no arguments", {}},
        {"an option alone", {"-F"}},
        {"three files", {"a.bmp", "b.png", "c.png"}},
        {"input not bmp or png", {"a.gif"}},
        {"output not png", {"a.png", "b.jpg"}},
        {"input of four characters", {".png"}},
        {"output of four characters", {"a.png", ".png"}},
        {"extension without dot", {"abmp"}},
        {"options only count at the front", {"a.bmp", "-F", "b.png"}},
        {"a thread count alone", {"-T2"}},
        {"a thread count where the output goes", {"a.png", "-T2"}},
        {"a thread count with more than digits", {"-T2x", "a.png"}},
        // The command line's shape is checked before the thread count's value.
        {"a bad thread count and a bad name", {"-T0", "a.gif"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory dir;
        // Both usual inputs exist, so a refusal can't come from a missing file. The bitmap inside
        // a.png doesn't matter, because these runs must stop before any content is read.
        writeBinaryFile(dir.file("a.png"), smallBmp());
        writeBinaryFile(dir.file("a.bmp"), smallBmp());
        const ProcessResult result = runTamrix(c.arguments, dir.path());
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardError, usageText("tamrix") + exitPause);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"a.bmp", "a.png"}));
    }
}

TEST(FileHandling, UsageNamesTheProgramAsInvoked) {
    TempDirectory dir;
    // The list given to runProcess starts with the program's own name, so this run has no real
    // arguments and ends in the usage text. The name need not exist on disk: it is only repeated
    // in the message.
    const ProcessResult result = runProcess(TAMRIX_BINARY, {"/some/where/Tamrix.exe"}, dir.path());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, usageText("/some/where/Tamrix.exe") + exitPause);
}

TEST(FileHandling, MissingInputIsNamedAsTyped) {
    struct Case { std::vector<std::string> arguments; const char* message; };
    // The message repeats the argument as typed, with its folder and wildcards. "*.png" must find
    // nothing although two entries end that way: one name starts with a dot, the other is a
    // directory.
    const Case cases[] = {
        {{"x.bmp"}, "Input file x.bmp not found"},
        {{"-F", "sub/X*.png", "out.png"}, "Input file sub/X*.png not found"},
        {{"hidden.png"}, "Input file hidden.png not found"},  // only ".hidden.png" exists
        {{"*.png"}, "Input file *.png not found"},
        {{"folder.png"}, "Input file folder.png not found"},  // a directory is not a file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        TempDirectory dir;
        writeBinaryFile(dir.file(".hidden.png"), smallBmp());
        mkdir(dir.file("folder.png").c_str(), 0700);
        const ProcessResult result = runTamrix(c.arguments, dir.path());
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardError, std::string(c.message) + "\n" + exitPause);
        EXPECT_EQ(result.standardOutput, "");
    }
}

TEST(FileHandling, LookupTakesTheDirectorySpelling) {
    // Each case runs on a fresh directory holding the given files; the input
    // must end up under the "Old" name the lookup implies.
    struct Case {
        const char* name;
        std::vector<std::string> files;
        std::vector<std::string> arguments;
        std::string movedFrom;
        std::string movedTo;
    };
    // The two rows with A.png and a.png need a file system that tells letter case apart. Typed
    // "a.png" takes the exact match although A.png sorts first; typed "A.PNG" matches neither
    // exactly, so the lower byte wins, 'A' (0x41) before 'a' (0x61). In ".png" the leading dot
    // starts no extension, so Old goes at the end. In the last row the output PIC.png is resolved
    // to pic.png, which makes it the input and moves that aside.
    const Case cases[] = {
        {"letter case", {"Photo.png"}, {"PHOTO.PNG"}, "Photo.png", "PhotoOld.png"},
        {"wildcards", {"photo.png"}, {"ph?t*.PNG"}, "photo.png", "photoOld.png"},
        {"exact spelling wins", {"A.png", "a.png"}, {"a.png"}, "a.png", "aOld.png"},
        {"otherwise byte order", {"a.png", "A.png"}, {"A.PNG"}, "A.png", "AOld.png"},
        {"in a subdirectory", {"sub/Pic.png"}, {"sub/PIC.png"}, "sub/Pic.png", "sub/PicOld.png"},
        {"no dot after the first character", {".png"}, {"./.png"}, ".png", ".pngOld"},
        {"output named like the input", {"pic.png"}, {"pic.png", "PIC.png"}, "pic.png", "picOld.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory dir;
        mkdir(dir.file("sub").c_str(), 0700);
        // The reader is chosen by the name the input is read under, so ".png"
        // read as ".pngOld" must hold a bitmap.
        for (const std::string& file : c.files) {
            writeBinaryFile(dir.file(file), validImage(file == c.movedFrom ? c.movedTo : file));
        }
        const ProcessResult result = runTamrix(c.arguments, dir.path());
        EXPECT_EQ(result.exitStatus, 0) << result.standardError;
        // The original under its "Old" name, a new file under the name it had.
        EXPECT_EQ(readBinaryFile(dir.file(c.movedTo)), validImage(c.movedTo));
        // This tells a new file from an unmoved one only while the encoder's bytes differ from
        // those of the fixture.
        EXPECT_NE(readBinaryFile(dir.file(c.movedFrom)), validImage(c.movedTo));
    }
}

TEST(FileHandling, OldFileIsReplacedButNeverOverwrittenSilently) {
    TempDirectory dir;
    writeBinaryFile(dir.file("photo.png"), validImage("photo.png"));
    writeBinaryFile(dir.file("photoOld.png"), {1, 2, 3});
    // On POSIX, deleting a file needs write permission on its directory, not on the file, so a
    // read-only Old file must not stop the run.
    chmod(dir.file("photoOld.png").c_str(), 0444);
    EXPECT_EQ(runTamrix({"photo.png"}, dir.path()).exitStatus, 0);
    EXPECT_EQ(readBinaryFile(dir.file("photoOld.png")), validImage("photo.png"));

    // An "Old" name that cannot be deleted stops the run before the input moves.
    TempDirectory blocked;
    writeBinaryFile(blocked.file("photo.png"), smallBmp());
    // A directory holds the Old name: unlink does not remove directories, and rename does not put
    // a file over one.
    mkdir(blocked.file("photoOld.png").c_str(), 0700);
    const ProcessResult result = runTamrix({"photo.png"}, blocked.path());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, "Can't rename input file photo.png to photoOld.png\n" + exitPause);
    EXPECT_EQ(result.standardOutput, "");
    EXPECT_EQ(readBinaryFile(blocked.file("photo.png")), smallBmp());
}

TEST(FileHandling, OutputThatIsTheInputUnderAnotherNameMovesItAside) {
    // Each output spelling leads to a.png itself; the original must survive a
    // successful run under aOld.png and a failed one under a.png.
    // An empty output stands for the absolute path of a.png.
    struct Case { const char* name; std::string output; const char* link; bool hardLink; };
    // The first three rows reach a.png through its path. The hard link shares nothing with it by
    // name, so only the identity of the file can show that both are the same.
    const Case cases[] = {
        {"dot slash", "./a.png", nullptr, false},
        {"through a folder and back", "sub/../a.png", nullptr, false},
        {"absolute path", "", nullptr, false},
        {"symbolic link", "link.png", "link.png", false},
        {"hard link", "hard.png", "hard.png", true},
    };
    // The encoded picture has to be larger than the 100 bytes allowed below, or the failing runs
    // would succeed.
    const std::vector<std::uint8_t> picture = makeTestPicture(21, 13, 3);
    for (const Case& c : cases) {
        for (const bool writeFails : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.name << (writeFails ? ", write fails" : ", success"));
            TempDirectory dir;
            mkdir(dir.file("sub").c_str(), 0700);
            writeRgbPng(dir.file("a.png"), 21, 13, picture);
            const std::vector<std::uint8_t> original = readBinaryFile(dir.file("a.png"));
            if (c.link != nullptr) {
                // The symbolic link's target is relative, so it is looked up from the link's own
                // directory and works wherever the scratch directory lies.
                const int made = c.hardLink ? link(dir.file("a.png").c_str(), dir.file(c.link).c_str())
                                            : symlink("a.png", dir.file(c.link).c_str());
                ASSERT_EQ(made, 0);
            }
            // The absolute path can't stand in the table, since it is known only once the scratch
            // directory exists.
            const std::string output = c.output.empty() ? dir.file("a.png") : c.output;
            // Listed after the link is made, so a failed run must bring back the link too and
            // leave neither an Old file nor a partial output.
            const std::vector<std::string> before = listDirectory(dir.path());

            // As on a full disk: nothing past 100 bytes can be written.
            const ProcessResult result = runTamrix({"a.png", output}, dir.path(), writeFails ? 100 : 0);
            if (writeFails) {
                EXPECT_EQ(result.exitStatus, 1);
                EXPECT_EQ(result.standardError, "Can't write output file " + output + "\n" + exitPause);
                EXPECT_EQ(readBinaryFile(dir.file("a.png")), original);
                EXPECT_EQ(listDirectory(dir.path()), before);
                if (c.link != nullptr) {
                    EXPECT_EQ(readBinaryFile(dir.file(c.link)), original);
                }
            } else {
                EXPECT_EQ(result.exitStatus, 0) << result.standardError;
                EXPECT_EQ(readBinaryFile(dir.file("aOld.png")), original);
                // With a link, the new picture stands under the link's name and a.png is gone
                // after the move. For link.png the directory must hold exactly aOld.png, link.png
                // and sub, so the output may not be written through the link, which would create
                // a.png again.
                const std::string written = c.link != nullptr ? c.link : "a.png";
                EXPECT_EQ(decodeRgbPng(readBinaryFile(dir.file(written))).rgb, picture);
                std::vector<std::string> expected{"aOld.png", written, "sub"};
                // The listing comes in byte order, where "a.png" precedes "aOld.png" because '.'
                // is below 'O'. The literal list above is not in that order.
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(listDirectory(dir.path()), expected);
            }
        }
    }
}

TEST(FileHandling, UnreadableInputIsMovedBack) {
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not stop the superuser from reading";
    TempDirectory dir;
    writeBinaryFile(dir.file("photo.png"), smallBmp());
    // Write-only: the rename still works, as it depends on the directory, but opening for reading
    // fails. The message therefore names photoOld.png, the name the file has at that moment,
    // before it is moved back.
    chmod(dir.file("photo.png").c_str(), 0200);
    const ProcessResult result = runTamrix({"photo.png"}, dir.path());
    EXPECT_EQ(result.exitStatus, 1);
    EXPECT_EQ(result.standardError, "Can't open input file photoOld.png\n" + exitPause);
    // Only existence is checked, because the mode still keeps this test from reading the content.
    EXPECT_TRUE(fileExists(dir.file("photo.png")));
    EXPECT_FALSE(fileExists(dir.file("photoOld.png")));
}

TEST(FileHandling, ElapsedTimeLineEndsARun) {
    TempDirectory dir;
    writeBinaryFile(dir.file("photo.bmp"), smallBmp());
    const ProcessResult result = runTamrix({"photo.bmp"}, dir.path());
    // The time differs from run to run, so the line is matched by its form instead of a fixed
    // text.
    EXPECT_TRUE(isElapsedTimeLine(result.standardOutput)) << result.standardOutput;
}
