// Every real image we accept, through the built program with each option set,
// must come back from libpng with exactly the pixels it went in with: for PNG
// inputs as libpng itself reads them (after our conversion rules), for BMP
// inputs as our bitmap reader reads them (which its own tests hold to the
// BMP Suite's reference renderings). Under -L every sample must survive at
// full precision: libpng reads the input and the output alike.
#include "bmp/BmpDecoder.h"
#include "tests/support/Files.h"
#include "tests/support/LibpngReference.h"
#include "tests/support/PngOutput.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// One input with the option sets it goes through ("" for the defaults).
struct RoundTrip {
    std::string path;
    std::vector<std::string> options;
    std::string name;  // for the test's name
};

std::string testName(const std::string& path) {
    std::string name = path.substr(path.rfind('/', path.rfind('/') - 1) + 1);
    for (char& c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

bool bmpAccepted(const std::string& path) {
    const std::vector<std::uint8_t> file = readBinaryFile(path);
    MemoryInput in(file);
    BitmapImage image;
    try {
        BmpDecoder().readImage(in, image);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

std::vector<RoundTrip> roundTrips() {
    const std::vector<std::string> everyOption = {"", "-F", "-M", "-P", "-R", "-S", "-I", "-L"};
    std::vector<RoundTrip> cases;
    const auto add = [&](const std::string& path, const std::vector<std::string>& options) {
        cases.push_back({path, options, testName(path)});
    };
    for (const std::string& path : corpusFiles("pngsuite", ".png")) {
        if (path.substr(path.rfind('/') + 1)[0] != 'x') add(path, everyOption);
    }
    for (const char* folder : {"bmpsuite/good", "bmpsuite/questionable"}) {
        for (const std::string& path : corpusFiles(folder, ".bmp")) {
            if (bmpAccepted(path)) add(path, everyOption);
        }
    }
    // Large files: the defaults and one other option set each, so that every
    // option meets a photograph or a screenshot.
    add(corpusPath("photos/kodim01.png"), {"", "-M"});
    add(corpusPath("photos/kodim05.png"), {"", "-P"});
    add(corpusPath("photos/kodim13.png"), {"", "-R"});
    add(corpusPath("photos/kodim23.png"), {"", "-S", "-L"});
    add(corpusPath("photos/kodim01.bmp"), {"", "-F"});
    add(corpusPath("photos/kodim23.bmp"), {"", "-I"});
    add(corpusPath("screens/shot1.png"), {"", "-S"});
    add(corpusPath("screens/shot2.png"), {"", "-F"});
    return cases;
}

LibpngImage expectedPixels(const std::string& path) {
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0) return decodeWithLibpng(path);
    const std::vector<std::uint8_t> file = readBinaryFile(path);
    MemoryInput in(file);
    BitmapImage image;
    BmpDecoder().readImage(in, image);
    LibpngImage expected;
    expected.width = image.width;
    expected.height = image.height;
    for (std::uint32_t row = 0; row < image.height; ++row) {
        for (std::uint32_t column = 0; column < image.width; ++column) {
            std::uint8_t red, green, blue;
            image.getRgb(row, column, red, green, blue);
            expected.rgb.insert(expected.rgb.end(), {red, green, blue});
        }
    }
    return expected;
}

// Every sample of an input at 16-bit scale, four a pixel: libpng's reading
// for a PNG file, our bitmap reader's (opaque, 257 v) for a BMP file.
std::vector<std::uint16_t> expectedSamples(const std::string& path, const LibpngImage& pixels) {
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0) return decodeWithLibpngExact(path).samples;
    std::vector<std::uint16_t> samples;
    for (std::size_t i = 0; i < pixels.rgb.size(); i += 3) {
        for (std::size_t c = 0; c < 3; ++c) samples.push_back(static_cast<std::uint16_t>(257 * pixels.rgb[i + c]));
        samples.push_back(65535);
    }
    return samples;
}

class CorpusRoundTrip : public testing::TestWithParam<RoundTrip> {};

}  // namespace

TEST_P(CorpusRoundTrip, PixelsSurviveAndTheStreamIsWellFormed) {
    const RoundTrip& trip = GetParam();
    const LibpngImage expected = expectedPixels(trip.path);
    const std::string extension = trip.path.substr(trip.path.size() - 4);
    const std::vector<std::uint8_t> input = readBinaryFile(trip.path);
    for (const std::string& option : trip.options) {
        SCOPED_TRACE(option.empty() ? "defaults" : option);
        TempDirectory dir;
        writeBinaryFile(dir.file("input" + extension), input);
        std::vector<std::string> arguments;
        if (!option.empty()) arguments.push_back(option);
        arguments.push_back("input" + extension);
        arguments.push_back("output.png");
        const ProcessResult result = runTamrix(arguments, dir.path());
        ASSERT_EQ(result.exitStatus, 0) << result.standardError;
        EXPECT_EQ(result.standardError, "");
        const std::vector<std::uint8_t> written = readBinaryFile(dir.file("output.png"));
        if (option == "-L") {
            const LibpngExactImage decoded = decodeWithLibpngExact(written);
            EXPECT_EQ(decoded.width, expected.width);
            EXPECT_EQ(decoded.height, expected.height);
            EXPECT_TRUE(decoded.samples == expectedSamples(trip.path, expected)) << "samples differ";
            // Never larger than a PNG input.
            if (extension == ".png") {
                EXPECT_LE(written.size(), input.size());
            }
            continue;
        }
        const int level = option == "-F" ? 0 : option == "-M" ? 3 : 2;
        expectWellFormedOutput(written, expected.width, expected.height, level);
        const RgbImage decoded = decodeRgbPng(written);
        EXPECT_EQ(decoded.width, expected.width);
        EXPECT_EQ(decoded.height, expected.height);
        EXPECT_TRUE(decoded.rgb == expected.rgb) << "pixels differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusRoundTrip, testing::ValuesIn(roundTrips()),
                         [](const testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });
