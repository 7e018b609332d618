// The animation probe: acTL before the first IDAT makes an animation; every
// other stream, broken ones included, is not one, and a chunk's length never
// sizes anything.
#include "png/reader/AnimationProbe.h"

#include "tests/png/reader/PngTestFiles.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

using namespace pngtest;

namespace {

bool probe(const Bytes& file) {
    MemoryInput input(file);
    return isAnimatedPng(input);
}

}  // namespace

TEST(AnimationProbe, FindsAnimationControlBeforeTheImageData) {
    const Bytes animationControl = {0, 0, 0, 2, 0, 0, 0, 0};  // two frames, played forever
    const Bytes stream = zlibCompress({0, 0});
    const Bytes animated = PngFile().header(1, 1, 8, 0).chunk("acTL", animationControl).imageData(stream).end().bytes;
    Bytes cutInHeader = animated;
    cutInHeader.resize(8 + 25 + 6);  // signature, IHDR, and half of acTL's length and type
    Bytes badSignature = animated;
    badSignature[1] = 'p';
    struct Case {
        const char* name;
        Bytes file;
        bool animated;
    };
    const Case cases[] = {
        {"acTL before IDAT", animated, true},
        {"acTL after other chunks, CRCs not checked",
         PngFile().header(1, 1, 8, 0).chunk("tEXt", text("k")).chunkWithCrc("gAMA", {0, 0, 0, 1}, 0).chunk("acTL", animationControl).bytes, true},
        {"no acTL", PngFile().header(1, 1, 8, 0).chunk("tEXt", text("acTL")).imageData(stream).end().bytes, false},
        {"acTL after IDAT", PngFile().header(1, 1, 8, 0).imageData(stream).chunk("acTL", animationControl).end().bytes, false},
        {"acTL after IEND", PngFile().header(1, 1, 8, 0).end().chunk("acTL", animationControl).bytes, false},
        {"not a PNG file", badSignature, false},
        {"empty stream", {}, false},
        {"signature only", PngFile().bytes, false},
        {"cut inside the acTL header", cutInHeader, false},
        // 2^31 - 1 bytes announced and 3 present: skipped to the end of the stream, nothing allocated.
        {"huge length in a small file", concat({PngFile().header(1, 1, 8, 0).bytes, big32(0x7FFFFFFF), text("tEXtabc")}), false},
        // The real read refuses it as it stands, not as an animation.
        {"acTL with a length beyond the PNG limit", concat({PngFile().bytes, big32(0x80000000), text("acTL"), animationControl}), false},
        {"length beyond the PNG limit before acTL",
         concat({PngFile().bytes, big32(0x80000000), text("tEXt"), big32(8), text("acTL"), animationControl}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(probe(c.file), c.animated);
    }
    // Still images of the suite are not animations.
    for (const char* name : {"basn0g01.png", "basi3p08.png", "ccwn2c08.png"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(probe(readBinaryFile(corpusPath(std::string("pngsuite/") + name))));
    }
}
