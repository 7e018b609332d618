// One pass over the pixels. Every test is a comparison or a mask, never a
// division: a 16-bit sample v is an 8-bit one when its two bytes agree, and
// grey levels are gathered in a set whose members are judged once at the end.
#include "png/writer/ExactAnalysis.h"

#include <array>
#include <cstring>

namespace {

std::uint64_t packColor(const std::uint16_t* pixel) {
    return static_cast<std::uint64_t>(pixel[0]) << 48 | static_cast<std::uint64_t>(pixel[1]) << 32 |
           static_cast<std::uint64_t>(pixel[2]) << 16 | pixel[3];
}

bool eightBitSample(std::uint16_t v) { return (v >> 8) == (v & 0xFF); }

// The distinct colours of an image while they are few: open addressing over
// twice as many slots as colours may be kept, so probes stay short.
class ColorTable {
public:
    static constexpr std::uint32_t slotCount = 2 * largestPalette;

    ColorTable() { used.fill(false); }
    // The colour's number, a new one when unseen; slotCount when the table
    // would need more than largestPalette colours.
    std::uint32_t numberOf(std::uint64_t color, std::uint32_t nextNumber) {
        std::uint64_t mixed = color * 0x9E3779B97F4A7C15u;
        std::uint32_t slot = static_cast<std::uint32_t>(mixed >> 55);  // 9 bits: slotCount
        for (;;) {
            if (!used[slot]) {
                if (nextNumber >= largestPalette) return slotCount;
                used[slot] = true;
                keys[slot] = color;
                numbers[slot] = nextNumber;
                return nextNumber;
            }
            if (keys[slot] == color) return numbers[slot];
            slot = (slot + 1) & (slotCount - 1);
        }
    }

private:
    std::array<bool, slotCount> used;
    std::array<std::uint64_t, slotCount> keys{};
    std::array<std::uint32_t, slotCount> numbers{};
};
static_assert((ColorTable::slotCount & (ColorTable::slotCount - 1)) == 0 && ColorTable::slotCount == 512,
              "the slot is the top 9 bits of the mixed colour");

}  // namespace

ExactTraits analyseExact(const ExactImage& image) {
    ExactTraits traits;
    const std::size_t pixelCount = static_cast<std::size_t>(image.width) * image.height;
    const std::uint16_t* samples = image.samples.data();
    bool anyTransparent = false;
    bool keyPossible = true;
    bool partialAlpha = false;
    std::uint64_t key = 0;
    // The grey levels seen, one bit each.
    std::vector<std::uint64_t> greyLevels(65536 / 64, 0);
    ColorTable table;
    bool tooManyColors = false;
    traits.pixelColors.assign(pixelCount, 0);
    // Neighbours mostly share their colour: the last one found skips the lookup.
    std::uint64_t lastColor = 0;
    std::uint32_t lastNumber = 0xFFFFFFFF;
    for (std::size_t i = 0; i < pixelCount; ++i) {
        const std::uint16_t* pixel = samples + 4 * i;
        const std::uint16_t red = pixel[0];
        const std::uint16_t green = pixel[1];
        const std::uint16_t blue = pixel[2];
        const std::uint16_t alpha = pixel[3];
        if (traits.eightBit && !(eightBitSample(red) && eightBitSample(green) && eightBitSample(blue) &&
                                 eightBitSample(alpha))) {
            traits.eightBit = false;
        }
        if (traits.grey) {
            if (red != green || red != blue) {
                traits.grey = false;
            } else {
                greyLevels[red >> 6] |= std::uint64_t{1} << (red & 63);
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
            if (lastNumber == 0xFFFFFFFF || color != lastColor) {
                const std::uint32_t number = table.numberOf(color, static_cast<std::uint32_t>(traits.colors.size()));
                if (number == ColorTable::slotCount) {
                    tooManyColors = true;
                    continue;
                }
                if (number == traits.colors.size()) {
                    traits.colors.push_back(ExactColor{red, green, blue, alpha});
                    traits.colorCounts.push_back(0);
                }
                lastColor = color;
                lastNumber = number;
            }
            ++traits.colorCounts[lastNumber];
            traits.pixelColors[i] = static_cast<std::uint8_t>(lastNumber);
        }
    }
    if (tooManyColors) {
        traits.colors = std::vector<ExactColor>();
        traits.colorCounts = std::vector<std::uint32_t>();
        traits.pixelColors = std::vector<std::uint8_t>();
    }
    if (traits.grey) {
        traits.greyDepth = 16;
        if (traits.eightBit) {
            // The least depth whose steps hold every level seen.
            traits.greyDepth = 8;
            for (std::uint32_t depth = 4; depth >= 1; depth /= 2) {
                const std::uint32_t step = sampleStep(depth);
                bool whole = true;
                for (std::uint32_t word = 0; word < greyLevels.size() && whole; ++word) {
                    for (std::uint64_t bits = greyLevels[word]; bits != 0 && whole; bits &= bits - 1) {
                        const std::uint32_t level = 64 * word + static_cast<std::uint32_t>(__builtin_ctzll(bits));
                        whole = level % step == 0;
                    }
                }
                if (!whole) break;
                traits.greyDepth = static_cast<std::uint8_t>(depth);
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
