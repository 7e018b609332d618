// The exact mode (-L) and the information switches from the command line:
// --help and --version answer on standard output without the exit pause; an
// animated PNG is refused before any file is touched; a PNG that no exact
// output beats is left as it is, in place or copied; samples and metadata
// survive a whole run.
#include "tests/support/Files.h"
#include "tests/support/FrontEndTexts.h"
#include "tests/support/Fixtures.h"
#include "tests/support/LibpngReference.h"
#include "tests/support/PngOutput.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>

namespace {

const std::vector<std::uint8_t> pictureRgb = makeTestPicture(21, 13, 4);

// A chunk as it stands in a file: length, type, data, CRC.
std::vector<std::uint8_t> chunkBytes(const std::string& type, const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> out;
    const auto put32 = [&out](std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
    };
    put32(static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), type.begin(), type.end());
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0, reinterpret_cast<const Bytef*>(type.data()), 4);
    crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    put32(static_cast<std::uint32_t>(crc));
    return out;
}

// A PNG file of the picture with extra chunks inserted after IHDR and before IEND.
std::vector<std::uint8_t> pngWith(const std::vector<std::vector<std::uint8_t>>& afterHeader,
                                  const std::vector<std::vector<std::uint8_t>>& beforeEnd, const TempDirectory& dir) {
    writeRgbPng(dir.file("plain.png"), 21, 13, pictureRgb);
    const std::vector<std::uint8_t> plain = readBinaryFile(dir.file("plain.png"));
    std::remove(dir.file("plain.png").c_str());
    // Signature and IHDR: 8 + 25 bytes; IEND: the last 12.
    std::vector<std::uint8_t> file(plain.begin(), plain.begin() + 33);
    for (const auto& chunk : afterHeader) file.insert(file.end(), chunk.begin(), chunk.end());
    file.insert(file.end(), plain.begin() + 33, plain.end() - 12);
    for (const auto& chunk : beforeEnd) file.insert(file.end(), chunk.begin(), chunk.end());
    file.insert(file.end(), plain.end() - 12, plain.end());
    return file;
}

}  // namespace

TEST(InformationSwitches, HelpAndVersionGoToStandardOutputWithoutThePause) {
    for (const std::string& argument : {std::string("--help"), std::string("-h"), std::string("--version")}) {
        SCOPED_TRACE(argument);
        TempDirectory dir;
        const ProcessResult result = runTamrix({argument}, dir.path());
        EXPECT_EQ(result.exitStatus, 0);
        EXPECT_EQ(result.standardError, "");
        if (argument == "--version") {
            EXPECT_TRUE(std::regex_match(result.standardOutput, std::regex("Tamrix [0-9]+\\.[0-9]+\\.[0-9]+\n")))
                << result.standardOutput;
        } else {
            for (const char* line : {"Usage: tamrix [-I -F -M -P -R -S -L] [-T<n>] inputFile [outputFile]\n",
                                     " -L - exact: keep every sample", " -T<n> - use n threads, 1 to 64"}) {
                EXPECT_NE(result.standardOutput.find(line), std::string::npos) << line;
            }
        }
        EXPECT_TRUE(listDirectory(dir.path()).empty());
    }
    // Anywhere else they are what they always were: -h with a file is an
    // unknown letter, --help with a file a name without a known extension.
    TempDirectory dir;
    writeBinaryFile(dir.file("a.bmp"), makeBmp24(21, 13, pictureRgb));
    const ProcessResult letter = runTamrix({"-h", "a.bmp"}, dir.path());
    EXPECT_EQ(letter.exitStatus, 1);
    EXPECT_EQ(letter.standardError, usageText("tamrix") + exitPause);
}

TEST(ExactMode, AnAnimationIsRefusedBeforeAnyFileIsTouched) {
    TempDirectory dir;
    // acTL: one frame, played once.
    const std::vector<std::uint8_t> animated = pngWith({chunkBytes("acTL", {0, 0, 0, 1, 0, 0, 0, 0})}, {}, dir);
    writeBinaryFile(dir.file("movie.png"), animated);
    writeBinaryFile(dir.file("movieOld.png"), {1, 2, 3});
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-L", "movie.png"}, std::vector<std::string>{"-L", "-F", "movie.png", "out.png"}}) {
        const ProcessResult result = runTamrix(arguments, dir.path());
        EXPECT_EQ(result.exitStatus, 1);
        EXPECT_EQ(result.standardError, "Animated PNG files are not supported; file left as it is\n" + exitPause);
        EXPECT_EQ(result.standardOutput, "");
        EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"movie.png", "movieOld.png"}));
        EXPECT_EQ(readBinaryFile(dir.file("movie.png")), animated);
        EXPECT_EQ(readBinaryFile(dir.file("movieOld.png")), (std::vector<std::uint8_t>{1, 2, 3}));
    }
    // Without -L the default image is converted, as always.
    const ProcessResult converted = runTamrix({"movie.png", "out.png"}, dir.path());
    EXPECT_EQ(converted.exitStatus, 0);
    EXPECT_EQ(decodeRgbPng(readBinaryFile(dir.file("out.png"))).rgb, pictureRgb);
}

TEST(ExactMode, APngNoExactOutputBeatsIsLeftAsItIs) {
    TempDirectory dir;
    writeBinaryFile(dir.file("picture.bmp"), makeBmp24(21, 13, pictureRgb));
    ASSERT_EQ(runTamrix({"-L", "picture.bmp", "small.png"}, dir.path()).exitStatus, 0);
    const std::vector<std::uint8_t> small = readBinaryFile(dir.file("small.png"));
    // Our own exact output cannot be beaten by itself: in place it stays,
    // and no Old file is left behind.
    const ProcessResult inPlace = runTamrix({"-L", "small.png"}, dir.path());
    EXPECT_EQ(inPlace.exitStatus, 0);
    EXPECT_EQ(inPlace.standardError, "");
    EXPECT_EQ(inPlace.standardOutput.rfind("small.png is already as small as its exact output; file left as it is\n", 0),
              0u)
        << inPlace.standardOutput;
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"picture.bmp", "small.png"}));
    EXPECT_EQ(readBinaryFile(dir.file("small.png")), small);
    // To another name: the input's own bytes.
    const ProcessResult copied = runTamrix({"-L", "small.png", "copy.png"}, dir.path());
    EXPECT_EQ(copied.exitStatus, 0);
    EXPECT_NE(copied.standardOutput.find("copied as it is to copy.png"), std::string::npos) << copied.standardOutput;
    EXPECT_EQ(readBinaryFile(dir.file("copy.png")), small);
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"copy.png", "picture.bmp", "small.png"}));
}

TEST(ExactMode, SamplesAndMetadataSurviveAWholeRun) {
    TempDirectory dir;
    // Text before and after the image data, gamma, and a private chunk that
    // may be copied (lower-case last letter) and one that may not.
    const std::vector<std::uint8_t> source =
        pngWith({chunkBytes("gAMA", {0, 0, 0xB1, 0x8F}), chunkBytes("tEXt", {'T', 'i', 't', 'l', 'e', 0, 'x'}),
                 chunkBytes("prVt", {9}), chunkBytes("prvT", {8})},
                {chunkBytes("tEXt", {'C', 0, 'y'})}, dir);
    writeBinaryFile(dir.file("in.png"), source);
    for (const std::string& threads : {std::string("-T1"), std::string("-T2")}) {
        const ProcessResult result = runTamrix({"-L", threads, "in.png", "out" + threads + ".png"}, dir.path());
        ASSERT_EQ(result.exitStatus, 0) << result.standardError;
    }
    const std::vector<std::uint8_t> written = readBinaryFile(dir.file("out-T1.png"));
    EXPECT_EQ(readBinaryFile(dir.file("out-T2.png")), written);
    EXPECT_LT(written.size(), source.size());
    EXPECT_EQ(decodeWithLibpngExact(written).samples, decodeWithLibpngExact(source).samples);
    std::vector<std::string> types;
    std::vector<std::uint8_t> lastText;
    for (const PngChunk& chunk : splitChunks(written)) {
        if (types.empty() || types.back() != chunk.type) types.push_back(chunk.type);
        if (chunk.type == "tEXt") lastText = chunk.data;
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "gAMA", "tEXt", "prVt", "IDAT", "tEXt", "IEND"}));
    EXPECT_EQ(lastText, (std::vector<std::uint8_t>{'C', 0, 'y'}));
}
