// The source's ancillary chunks in an exact write: which are copied byte for
// byte, which are restated in the new pixel format or dropped, and where
// each stands in the written file.
#include "png/writer/CarriedChunks.h"
#include "png/writer/PngEncoder.h"
#include "tests/support/PngOutput.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>

namespace {

KeptChunk chunk(const char* type, std::vector<std::uint8_t> data, ChunkPlace place = ChunkPlace::beforePalette) {
    KeptChunk kept;
    std::memcpy(kept.type.data(), type, 4);
    kept.data = std::move(data);
    kept.place = place;
    return kept;
}

std::string typeOf(const KeptChunk& kept) { return std::string(kept.type.begin(), kept.type.end()); }

// width x height pixels of the given colours, cycling.
ExactImage picture(std::uint32_t width, std::uint32_t height, const std::vector<ExactColor>& colors) {
    ExactImage image;
    image.setSize(width, height);
    for (std::uint32_t i = 0; i < width * height; ++i) {
        const ExactColor& c = colors[(i / 3) % colors.size()];
        std::uint16_t* pixel = image.samples.data() + 4 * i;
        pixel[0] = c.red, pixel[1] = c.green, pixel[2] = c.blue, pixel[3] = c.alpha;
    }
    return image;
}

ExactColor rgb8(std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return {static_cast<std::uint16_t>(257 * r), static_cast<std::uint16_t>(257 * g), static_cast<std::uint16_t>(257 * b),
            65535};
}

// The one chunk of a type that image carries in its first candidate of
// the given colour type, if any.
std::optional<KeptChunk> carriedAs(const ExactImage& image, int colorType, const char* type) {
    const ExactTraits traits = analyseExact(image);
    for (const ExactCandidate& candidate : exactCandidates(image, traits)) {
        if (candidate.format.colorType != colorType) continue;
        for (const KeptChunk& kept : carriedChunks(image, traits, candidate)) {
            if (typeOf(kept) == type) return kept;
        }
        return std::nullopt;
    }
    ADD_FAILURE() << "no candidate of colour type " << colorType;
    return std::nullopt;
}

}  // namespace

TEST(CarriedChunks, CopiedDroppedAndPlaced) {
    ExactImage image = picture(8, 8, {rgb8(1, 2, 3), rgb8(4, 5, 6), rgb8(200, 100, 0)});
    image.colorType = 2;
    struct Case { KeptChunk source; bool carried; ChunkPlace place; };
    const Case cases[] = {
        {chunk("gAMA", {0, 1, 0x86, 0xA0}), true, ChunkPlace::beforePalette},
        {chunk("sRGB", {0}), true, ChunkPlace::beforePalette},
        {chunk("pHYs", {0, 0, 0x0B, 0x13, 0, 0, 0x0B, 0x13, 1}, ChunkPlace::beforeImageData), true, ChunkPlace::beforeImageData},
        {chunk("tEXt", {'a', 0, 'b'}), true, ChunkPlace::beforePalette},
        {chunk("zTXt", {'c', 0, 0, 0x78, 0x9C, 3, 0, 0, 0, 0, 1}, ChunkPlace::afterImageData), true, ChunkPlace::afterImageData},
        {chunk("iTXt", {'d', 0, 0, 0, 0, 0, 'e'}, ChunkPlace::afterImageData), true, ChunkPlace::afterImageData},
        {chunk("tIME", {7, 0xE6, 12, 17, 2, 3, 4}, ChunkPlace::afterImageData), true, ChunkPlace::afterImageData},
        {chunk("eXIf", {'M', 'M', 0, 42}), true, ChunkPlace::beforePalette},
        {chunk("prVt", {1, 2, 3}, ChunkPlace::afterImageData), true, ChunkPlace::afterImageData},  // safe to copy
        {chunk("prvT", {1, 2, 3}), false, ChunkPlace::beforePalette},                              // not safe to copy
        {chunk("sPLT", {'p', 0, 8, 1, 2, 3, 4, 0, 1}), false, ChunkPlace::beforePalette},         // the output is no palette
    };
    for (const Case& c : cases) image.chunks.push_back(c.source);
    // A colour image of three colours: the palette is a candidate, so is RGB.
    const ExactTraits traits = analyseExact(image);
    const std::vector<ExactCandidate> candidates = exactCandidates(image, traits);
    const auto rgb = std::find_if(candidates.begin(), candidates.end(),
                                  [](const ExactCandidate& c) { return c.format.colorType == PixelFormat::rgb; });
    ASSERT_NE(rgb, candidates.end());
    const std::vector<KeptChunk> carried = carriedChunks(image, traits, *rgb);
    for (const Case& c : cases) {
        SCOPED_TRACE(typeOf(c.source));
        const auto found = std::find_if(carried.begin(), carried.end(),
                                        [&c](const KeptChunk& kept) { return kept.type == c.source.type; });
        ASSERT_EQ(found != carried.end(), c.carried);
        if (!c.carried) continue;
        EXPECT_EQ(found->data, c.source.data);
        EXPECT_EQ(found->place, c.place);
    }
    // Places in order, and the source's order within a place.
    for (std::size_t i = 1; i < carried.size(); ++i) EXPECT_LE(carried[i - 1].place, carried[i].place);
    // With a palette, sPLT goes along.
    EXPECT_TRUE(carriedAs(image, 3, "sPLT").has_value());
}

TEST(CarriedChunks, BackgroundRestatedInTheNewFormat) {
    // Source: 16-bit colour, background (10, 20, 30) at 8 bits stated as 16-bit samples.
    const std::vector<std::uint8_t> background16 = {0x0A, 0x0A, 0x14, 0x14, 0x1E, 0x1E};
    ExactImage image = picture(6, 6, {rgb8(10, 20, 30), rgb8(1, 1, 1), rgb8(90, 0, 9)});
    image.colorType = 2;
    image.bitDepth = 16;
    image.chunks.push_back(chunk("bKGD", background16, ChunkPlace::beforeImageData));
    // RGB 8: the samples divided by 257.
    EXPECT_EQ(carriedAs(image, 2, "bKGD")->data, (std::vector<std::uint8_t>{0, 10, 0, 20, 0, 30}));
    // A palette: the index of the entry of that colour.
    const std::optional<KeptChunk> paletteBackground = carriedAs(image, 3, "bKGD");
    ASSERT_TRUE(paletteBackground.has_value());
    ASSERT_EQ(paletteBackground->data.size(), 1u);
    EXPECT_EQ(paletteBackground->place, ChunkPlace::beforeImageData);
    // A colour that no entry has cannot be stated with a palette.
    image.chunks[0].data = {0, 50, 0, 50, 0, 50};
    image.bitDepth = 8;
    EXPECT_FALSE(carriedAs(image, 3, "bKGD").has_value());
    // A 16-bit sample that 8 bits cannot state.
    image.chunks[0].data = {0x0A, 0x0B, 0x14, 0x14, 0x1E, 0x1E};
    image.bitDepth = 16;
    EXPECT_FALSE(carriedAs(image, 2, "bKGD").has_value());

    // Source: a palette, background index 1; a grey image gets the grey level.
    ExactImage greyImage = picture(6, 6, {rgb8(0, 0, 0), rgb8(255, 255, 255)});
    greyImage.colorType = 3;
    greyImage.palette = {rgb8(0, 0, 0), rgb8(255, 255, 255)};
    greyImage.chunks.push_back(chunk("bKGD", {1}, ChunkPlace::beforeImageData));
    EXPECT_EQ(carriedAs(greyImage, 0, "bKGD")->data, (std::vector<std::uint8_t>{0, 1}));  // 1-bit white
    greyImage.chunks[0].data = {7};  // no such entry
    EXPECT_FALSE(carriedAs(greyImage, 0, "bKGD").has_value());
}

TEST(CarriedChunks, SignificantBitsAndHistogram) {
    // RGB sBIT 5 6 5 of a grey 2-level image: grey takes the largest, within its 1 bit.
    ExactImage image = picture(6, 6, {rgb8(0, 0, 0), rgb8(255, 255, 255)});
    image.colorType = 2;
    image.chunks.push_back(chunk("sBIT", {5, 6, 5}));
    const std::optional<KeptChunk> sbit = carriedAs(image, 0, "sBIT");
    ASSERT_TRUE(sbit.has_value());
    EXPECT_EQ(sbit->data, std::vector<std::uint8_t>{1});
    EXPECT_EQ(sbit->place, ChunkPlace::beforePalette);
    // A value above the source's depth is no sBIT at all.
    image.chunks[0].data = {5, 9, 5};
    EXPECT_FALSE(carriedAs(image, 0, "sBIT").has_value());

    // A palette source with a histogram: the counts follow their colours.
    ExactImage paletted = picture(9, 9, {rgb8(9, 0, 0), rgb8(0, 9, 0), rgb8(0, 0, 9)});
    paletted.colorType = 3;
    paletted.palette = {rgb8(0, 0, 9), rgb8(9, 0, 0), rgb8(0, 9, 0), rgb8(0, 0, 9)};
    paletted.chunks.push_back(chunk("hIST", {0, 5, 0, 6, 0, 7, 0, 8}, ChunkPlace::beforeImageData));
    const ExactTraits traits = analyseExact(paletted);
    for (const ExactCandidate& candidate : exactCandidates(paletted, traits)) {
        if (candidate.format.colorType != PixelFormat::palette) continue;
        SCOPED_TRACE(candidate.name);
        const std::vector<KeptChunk> carried = carriedChunks(paletted, traits, candidate);
        ASSERT_EQ(carried.size(), 1u);
        ASSERT_EQ(carried[0].data.size(), 6u);
        for (std::size_t i = 0; i < 3; ++i) {
            const ExactColor& color = traits.colors[candidate.paletteColors[i]];
            const std::uint32_t expected = color == rgb8(0, 0, 9) ? 5 + 8 : color == rgb8(9, 0, 0) ? 6 : 7;
            EXPECT_EQ(carried[0].data[2 * i] << 8 | carried[0].data[2 * i + 1], expected);
        }
    }
}

TEST(CarriedChunks, WrittenFileHasEveryChunkWhereThePngStandardAllowsIt) {
    ExactImage image = picture(20, 20, {rgb8(10, 20, 30), rgb8(40, 50, 60), rgb8(70, 80, 90)});
    image.colorType = 2;
    image.chunks = {chunk("tEXt", {'k', 0, 'v'}), chunk("gAMA", {0, 0, 0xB1, 0x8F}),
                    chunk("bKGD", {0, 40, 0, 50, 0, 60}, ChunkPlace::beforeImageData),
                    chunk("pHYs", {0, 0, 0, 1, 0, 0, 0, 1, 0}, ChunkPlace::beforeImageData),
                    chunk("sBIT", {8, 8, 8}, ChunkPlace::beforeImageData),
                    chunk("tIME", {7, 0xEA, 12, 17, 1, 2, 3}, ChunkPlace::afterImageData)};
    PngEncoder encoder;
    MemoryOutput out;
    const ExactWriteResult result = encoder.writeExactImage(out, image);
    EXPECT_EQ(result.format.rfind("palette 2", 0), 0u) << result.format;
    std::vector<std::string> types;
    for (const PngChunk& kept : splitChunks(out.bytes)) {
        if (types.empty() || types.back() != kept.type) types.push_back(kept.type);
    }
    EXPECT_EQ(types, (std::vector<std::string>{"IHDR", "tEXt", "gAMA", "sBIT", "PLTE", "bKGD", "pHYs", "IDAT", "tIME",
                                               "IEND"}));
}
