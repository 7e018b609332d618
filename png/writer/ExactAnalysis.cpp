#include "png/writer/ExactAnalysis.h"

#include <unordered_map>

namespace {

std::uint64_t packColor(const std::uint16_t* pixel) {
    return static_cast<std::uint64_t>(pixel[0]) << 48 | static_cast<std::uint64_t>(pixel[1]) << 32 |
           static_cast<std::uint64_t>(pixel[2]) << 16 | pixel[3];
}

}  // namespace

ExactTraits analyseExact(const ExactImage& image) {
    ExactTraits traits;
    const std::size_t pixelCount = static_cast<std::size_t>(image.width) * image.height;
    const std::uint16_t* samples = image.samples.data();
    // Grey depths still possible, as a mask of 1, 2, 4 and 8.
    std::uint32_t greyDepths = 1 | 2 | 4 | 8;
    bool anyTransparent = false;
    bool keyPossible = true;
    bool partialAlpha = false;
    std::uint64_t key = 0;
    std::unordered_map<std::uint64_t, std::uint32_t> colorIndex;
    bool tooManyColors = false;
    // Neighbours mostly share their colour: the last one found skips the lookup.
    std::uint64_t lastColor = 0;
    std::uint32_t lastIndex = 0xFFFFFFFF;
    for (std::size_t i = 0; i < pixelCount; ++i) {
        const std::uint16_t* pixel = samples + 4 * i;
        const std::uint16_t red = pixel[0];
        const std::uint16_t green = pixel[1];
        const std::uint16_t blue = pixel[2];
        const std::uint16_t alpha = pixel[3];
        if (traits.eightBit && (red % 257 != 0 || green % 257 != 0 || blue % 257 != 0 || alpha % 257 != 0)) {
            traits.eightBit = false;
        }
        if (traits.grey && (red != green || red != blue)) traits.grey = false;
        if (traits.grey && greyDepths != 0) {
            for (std::uint32_t depth = 1; depth <= 8; depth *= 2) {
                if ((greyDepths & depth) != 0 && red % sampleStep(depth) != 0) greyDepths &= ~depth;
            }
        }
        if (alpha == 0) {
            const std::uint64_t color = packColor(pixel) & ~std::uint64_t{0xFFFF};
            if (!anyTransparent) key = color;
            if (color != key) keyPossible = false;
            anyTransparent = true;
        } else if (alpha != ExactImage::opaque) {
            partialAlpha = true;
        }
        if (!tooManyColors) {
            const std::uint64_t color = packColor(pixel);
            if (lastIndex != 0xFFFFFFFF && color == lastColor) {
                ++traits.colorCounts[lastIndex];
                continue;
            }
            const auto found = colorIndex.emplace(color, static_cast<std::uint32_t>(traits.colors.size()));
            if (found.second) {
                if (traits.colors.size() == largestPalette) {
                    tooManyColors = true;
                    continue;
                }
                traits.colors.push_back(ExactColor{red, green, blue, alpha});
                traits.colorCounts.push_back(0);
            }
            lastColor = color;
            lastIndex = found.first->second;
            ++traits.colorCounts[lastIndex];
        }
    }
    if (tooManyColors) {
        traits.colors.clear();
        traits.colorCounts.clear();
    }
    if (traits.grey) {
        traits.greyDepth = 16;
        if (traits.eightBit) {
            traits.greyDepth = 8;
            for (std::uint32_t depth = 4; depth >= 1; depth /= 2) {
                if ((greyDepths & depth) != 0) traits.greyDepth = static_cast<std::uint8_t>(depth);
            }
        }
    }
    if (partialAlpha) {
        traits.alpha = AlphaKind::channel;
    } else if (anyTransparent) {
        // A key stands for exactly the transparent pixels: no opaque pixel may have its colour.
        bool keyShared = !keyPossible;
        for (std::size_t i = 0; i < pixelCount && !keyShared; ++i) {
            const std::uint16_t* pixel = samples + 4 * i;
            if (pixel[3] == ExactImage::opaque && (packColor(pixel) & ~std::uint64_t{0xFFFF}) == key) keyShared = true;
        }
        traits.alpha = keyShared ? AlphaKind::channel : AlphaKind::colorKey;
        traits.keyColor = ExactColor{static_cast<std::uint16_t>(key >> 48), static_cast<std::uint16_t>(key >> 32),
                                     static_cast<std::uint16_t>(key >> 16), 0};
    }
    return traits;
}
