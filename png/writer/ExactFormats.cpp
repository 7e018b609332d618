/*
 * Turns the facts analyseExact gathers into the pixel formats worth trying, then packs an image's
 * rows for one of them. outlineCandidates chooses the grey and colour formats and only marks the
 * depth and place of a palette; exactCandidates fills that place with one candidate per palette
 * order. exactRowsOf must get the same image and traits its candidate was built from, because a
 * palette candidate names colours by their number in traits.colors. The divisions by 257 or by a
 * sample step leave no remainder, since a depth is chosen only when every sample fits it.
 */
#include "png/writer/ExactFormats.h"

#include <array>
#include <iterator>

namespace {

// Simplicity: grey, then a palette, grey with alpha, colour, colour with alpha.
constexpr std::uint32_t greySimplicity = 0;
constexpr std::uint32_t paletteSimplicity = 1;
constexpr std::uint32_t greyAlphaSimplicity = 2;
constexpr std::uint32_t colourSimplicity = 3;
constexpr std::uint32_t colourAlphaSimplicity = 4;
// Images of at most this many pixels try an alpha channel beside a colour key.
constexpr std::uint64_t tinyImagePixels = 1024;

// The least index depth PNG allows for that many entries. There is no 3-bit depth, so 5 colours
// already take 4 bits, and 17 take 8.
std::uint32_t paletteDepth(std::size_t colors) {
    if (colors <= 2) return 1;
    if (colors <= 4) return 2;
    if (colors <= 16) return 4;
    return 8;
}

// Writes values of depth bits one after another into a row.
class SamplePacker {
public:
    // The row is borrowed and written from its first byte on; it must have room for every value
    // put and for the byte finish may add.
    SamplePacker(std::uint8_t* row, std::uint32_t depth) : out(row), depth(depth) {}
    void put(std::uint32_t value) {
        if (depth == 16) {
            *out++ = static_cast<std::uint8_t>(value >> 8);
            *out++ = static_cast<std::uint8_t>(value);
        } else if (depth == 8) {
            *out++ = static_cast<std::uint8_t>(value);
        } else {
            // The first value ends up in the highest bits: at depth 2 the values 3, 0, 1, 2 give
            // 11000110, or 0xC6. A value must fit in depth bits, or it would spill into the
            // samples already gathered.
            bits = bits << depth | value;
            used += depth;
            // Depths 1, 2 and 4 divide 8, so used meets 8 exactly and no sample straddles two
            // bytes.
            if (used == 8) {
                *out++ = static_cast<std::uint8_t>(bits);
                bits = 0;
                used = 0;
            }
        }
    }
    // The last byte of a row, its unused low bits zero.
    void finish() {
        // Three 1-bit samples 1, 0, 1 leave bits at 5 and used at 3, and 5 << 5 writes 10100000.
        // At depths 8 and 16, or when the row ended on a whole byte, used is 0 and nothing is
        // written.
        if (used > 0) *out = static_cast<std::uint8_t>(bits << (8 - used));
    }

private:
    std::uint8_t* out;
    std::uint32_t depth;
    std::uint32_t bits = 0;
    std::uint32_t used = 0;
};

}  // namespace

CandidateOutline outlineCandidates(const ExactImage& image, const ExactTraits& traits, const FamilyRule& rule) {
    CandidateOutline outline;
    std::vector<ExactCandidate>& candidates = outline.others;
    const std::uint8_t sampleDepth = traits.eightBit ? 8 : 16;
    const bool key = traits.alpha == AlphaKind::colorKey;
    const bool channel = traits.alpha == AlphaKind::channel;
    // False also for a grey image whose rule forbids grey; such an image then takes the colour
    // path below.
    const bool grey = traits.grey && rule.greyAllowed;
    // A key's tRNS chunk costs more than an alpha channel's bytes in a tiny
    // image: there the channel is a candidate as well.
    const bool tinyImage = static_cast<std::uint64_t>(image.width) * image.height <= tinyImagePixels;
    const auto addGrey = [&](bool withChannel) {
        ExactCandidate candidate;
        candidate.format.colorType = withChannel ? PixelFormat::greyAlpha : PixelFormat::grey;
        // PNG has grey with alpha only at 8 and 16 bits, so the low grey depths serve only the
        // format without a channel.
        candidate.format.bitDepth = withChannel ? sampleDepth : traits.greyDepth;
        if (key && !withChannel) {
            // The key has to be stated at the format's own depth. At depth 4 the step is 4369, so
            // a key level of 13107 becomes 3. The transparent pixels' levels counted towards
            // greyDepth too, so the key is a whole sample.
            const std::uint32_t step = sampleStep(candidate.format.bitDepth);
            candidate.format.colorKey = std::array<std::uint16_t, 3>{
                static_cast<std::uint16_t>(traits.keyColor.red / step), 0, 0};
        }
        candidate.simplicity = withChannel ? greyAlphaSimplicity : greySimplicity;
        candidate.name = std::string(withChannel ? "grey+alpha " : key ? "grey+key " : "grey ") +
                         std::to_string(candidate.format.bitDepth);
        candidates.push_back(std::move(candidate));
    };
    const auto addColour = [&](bool withChannel) {
        ExactCandidate candidate;
        candidate.format.colorType = withChannel ? PixelFormat::rgba : PixelFormat::rgb;
        candidate.format.bitDepth = sampleDepth;
        if (key && !withChannel) {
            const std::uint32_t step = sampleStep(sampleDepth);
            candidate.format.colorKey = std::array<std::uint16_t, 3>{
                static_cast<std::uint16_t>(traits.keyColor.red / step),
                static_cast<std::uint16_t>(traits.keyColor.green / step),
                static_cast<std::uint16_t>(traits.keyColor.blue / step)};
        }
        candidate.simplicity = withChannel ? colourAlphaSimplicity : colourSimplicity;
        candidate.name = std::string(withChannel ? "RGBA " : key ? "RGB+key " : "RGB ") + std::to_string(sampleDepth);
        candidates.push_back(std::move(candidate));
    };
    std::uint32_t greyBits = 0;
    if (grey) {
        addGrey(channel);
        // Read before the tiny-image candidate is added, as back() would then be the format with
        // alpha and the palette would be measured against the wrong size.
        greyBits = candidates.back().format.bitsPerPixel();
        if (key && tinyImage) addGrey(true);
    }
    // A palette of the colour family; for a grey image only when its
    // indexes take fewer bits than the grey samples.
    const bool paletteAllowed = rule.colourAllowed || !traits.grey;
    if (traits.fitsPalette() && paletteAllowed) {
        const std::uint32_t depth = paletteDepth(traits.colors.size());
        // Two grey levels 0 and 4369 need grey depth 4 but only 1-bit indexes, so the palette is
        // offered; levels 0 and 65535 fit 1-bit grey, so it is not.
        if (!grey || depth < greyBits) {
            outline.paletteDepth = depth;
            // Counts the grey candidates so far, which places the palette after them and before
            // any colour format.
            outline.paletteAt = candidates.size();
        }
    }
    if (!grey && rule.colourAllowed) {
        addColour(channel);
        if (key && tinyImage) addColour(true);
    }
    return outline;
}

// Needs traits that fit a palette: only then does each sample equal 257 times its 8-bit value, as
// 32896 / 257 = 128.
ExactCandidate paletteCandidate(const ExactTraits& traits, std::uint32_t depth, const PaletteOrder& order) {
    ExactCandidate candidate;
    candidate.format.colorType = PixelFormat::palette;
    candidate.format.bitDepth = static_cast<std::uint8_t>(depth);
    std::size_t alphas = 0;
    for (std::size_t i = 0; i < order.colors.size(); ++i) {
        const ExactColor& color = traits.colors[order.colors[i]];
        candidate.format.paletteEntries.push_back({static_cast<std::uint8_t>(color.red / 257),
                                                   static_cast<std::uint8_t>(color.green / 257),
                                                   static_cast<std::uint8_t>(color.blue / 257)});
        candidate.format.paletteAlphas.push_back(static_cast<std::uint8_t>(color.alpha / 257));
        // Ends as one past the last entry that is not opaque: alphas 255, 128, 255 give 2, so 255,
        // 128 are kept. With opaque entries alone it stays 0 and the list becomes empty.
        if (color.alpha != ExactImage::opaque) alphas = i + 1;
    }
    // Entries past the last one that is not opaque need no alpha.
    candidate.format.paletteAlphas.resize(alphas);
    candidate.paletteColors = order.colors;
    candidate.simplicity = paletteSimplicity;
    candidate.name = "palette " + std::to_string(depth) + " (" + order.name + ")";
    return candidate;
}

std::vector<ExactCandidate> paletteCandidates(const ExactImage& image, const ExactTraits& traits,
                                              std::uint32_t depth) {
    std::vector<ExactCandidate> candidates;
    for (const PaletteOrder& order : paletteOrders(image, traits)) candidates.push_back(paletteCandidate(traits, depth, order));
    return candidates;
}

// Two passes put the colours that are not opaque first: alphas 255, 128, 255, 0 give the order 1,
// 3, 0, 2 and just two stored alphas. The opaque colours must follow, since they count towards the
// palette's length.
ExactCandidate paletteStandIn(const ExactTraits& traits, std::uint32_t depth) {
    PaletteOrder order{"stand-in", {}};
    for (std::uint32_t color = 0; color < traits.colors.size(); ++color) {
        if (traits.colors[color].alpha != ExactImage::opaque) order.colors.push_back(color);
    }
    for (std::uint32_t color = 0; color < traits.colors.size(); ++color) {
        if (traits.colors[color].alpha == ExactImage::opaque) order.colors.push_back(color);
    }
    return paletteCandidate(traits, depth, order);
}

std::vector<ExactCandidate> exactCandidates(const ExactImage& image, const ExactTraits& traits,
                                            const FamilyRule& rule) {
    CandidateOutline outline = outlineCandidates(image, traits, rule);
    std::vector<ExactCandidate> candidates = std::move(outline.others);
    if (outline.paletteDepth != 0) {
        std::vector<ExactCandidate> palettes = paletteCandidates(image, traits, outline.paletteDepth);
        // paletteAt is an index into the list as outlineCandidates left it, so nothing may be
        // added or removed before this insertion.
        candidates.insert(candidates.begin() + static_cast<std::ptrdiff_t>(outline.paletteAt),
                          std::make_move_iterator(palettes.begin()), std::make_move_iterator(palettes.end()));
    }
    return candidates;
}

OutputRows exactRowsOf(const ExactImage& image, const ExactTraits& traits, const ExactCandidate& candidate) {
    const PixelFormat& format = candidate.format;
    OutputRows rows = makeOutputRows(format, image.width, image.height);
    const std::uint32_t depth = format.bitDepth;
    const std::uint32_t width = image.width;
    if (format.colorType == PixelFormat::palette) {
        // Each pixel's colour number, renumbered in the palette's order.
        std::array<std::uint8_t, largestPalette> indexOf{};
        // Inverts the order: paletteColors 2, 0, 1 gives indexOf[2] = 0, indexOf[0] = 1 and
        // indexOf[1] = 2, so a pixel of colour number 2 is written as index 0.
        for (std::uint32_t i = 0; i < candidate.paletteColors.size(); ++i) {
            indexOf[candidate.paletteColors[i]] = static_cast<std::uint8_t>(i);
        }
        for (std::uint32_t y = 0; y < image.height; ++y) {
            const std::uint8_t* numbers = traits.pixelColors.data() + static_cast<std::size_t>(y) * width;
            // A fresh packer for each row makes every row start on a byte boundary, as PNG
            // requires.
            SamplePacker packer(rows.row(y), depth);
            for (std::uint32_t x = 0; x < width; ++x) packer.put(indexOf[numbers[x]]);
            packer.finish();
        }
        return rows;
    }
    // The samples each pixel gives, in the format's order: grey (and alpha),
    // or red, green, blue (and alpha).
    const bool greyFormat = format.colorType == PixelFormat::grey || format.colorType == PixelFormat::greyAlpha;
    const bool alpha = format.colorType == PixelFormat::greyAlpha || format.colorType == PixelFormat::rgba;
    std::array<std::uint32_t, 4> channels{};
    std::uint32_t channelCount = 0;
    if (greyFormat) {
        // Red stands for the grey level, since the three colours are equal in a grey image.
        channels[channelCount++] = 0;
    } else {
        channels[channelCount++] = 0;
        channels[channelCount++] = 1;
        channels[channelCount++] = 2;
    }
    if (alpha) channels[channelCount++] = 3;
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint16_t* pixel = image.pixel(0, y);
        std::uint8_t* out = rows.row(y);
        if (depth == 16) {
            for (std::uint32_t x = 0; x < width; ++x, pixel += 4) {
                for (std::uint32_t c = 0; c < channelCount; ++c) {
                    const std::uint16_t v = pixel[channels[c]];
                    *out++ = static_cast<std::uint8_t>(v >> 8);
                    *out++ = static_cast<std::uint8_t>(v);
                }
            }
        } else if (depth == 8) {
            // An exact 8-bit sample v stands as 257 v: its high byte is v.
            for (std::uint32_t x = 0; x < width; ++x, pixel += 4) {
                for (std::uint32_t c = 0; c < channelCount; ++c) *out++ = static_cast<std::uint8_t>(pixel[channels[c]] >> 8);
            }
        } else {
            // Only grey without alpha reaches depths below 8, so one sample per pixel is enough.
            // At depth 2 the step is 21845 and a level of 43690 is packed as 2.
            const std::uint32_t step = sampleStep(depth);
            SamplePacker packer(out, depth);
            for (std::uint32_t x = 0; x < width; ++x, pixel += 4) packer.put(pixel[0] / step);
            packer.finish();
        }
    }
    return rows;
}
