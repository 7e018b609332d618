/*
 * Sorts the ancillary chunks of a source image into copied, rewritten and dropped ones for one
 * candidate pixel format. carriedChunks walks the source's list and sends each chunk down one of
 * these paths; a restate function returns either the new chunk data or nothing, and nothing means
 * that the chunk is left out. Background colours pass through a common 16-bit scale, so a source
 * of one depth can be tested against a target of another by a plain division. New palettes are
 * read in two steps, since candidate.paletteColors holds indices into traits.colors. familyRuleOf
 * works apart from this path and limits the grey and colour formats when the source has an
 * embedded profile.
 */
#include "png/writer/CarriedChunks.h"

#include "png/common/BigEndian.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace {

// Compares exactly four bytes, case included, because the case of each letter is a flag in PNG
// chunk types. The name must have at least four characters.
bool typeIs(const KeptChunk& chunk, const char* name) { return std::memcmp(chunk.type.data(), name, 4) == 0; }

// Bit 5 of the last type byte: set (lower case) when an editor that changed
// the image data may still copy the chunk.
bool safeToCopy(const KeptChunk& chunk) { return (chunk.type[3] & 0x20) != 0; }

// Chunks whose meaning survives any exact change of the pixel format.
bool carriedAsItIs(const KeptChunk& chunk) {
    static const char* const names[] = {"gAMA", "cHRM", "sRGB", "iCCP", "cICP", "mDCv", "cLLi", "pHYs",
                                        "tEXt", "zTXt", "iTXt", "tIME", "eXIf"};
    return std::any_of(std::begin(names), std::end(names), [&chunk](const char* name) { return typeIs(chunk, name); });
}

// The colour-space chunks must come before PLTE and IDAT.
bool colourSpace(const KeptChunk& chunk) {
    // sBIT stands here but not in the list of carriedAsItIs: its data is rewritten first, and the
    // new chunk must still come before PLTE.
    static const char* const names[] = {"gAMA", "cHRM", "sRGB", "iCCP", "cICP", "mDCv", "cLLi", "sBIT"};
    return std::any_of(std::begin(names), std::end(names), [&chunk](const char* name) { return typeIs(chunk, name); });
}

// Only the low 16 bits are kept, so callers pass values up to 65535.
void appendBigEndian16(std::vector<std::uint8_t>& out, std::uint32_t value) {
    std::uint8_t bytes[2];
    putBigEndian16(bytes, static_cast<std::uint16_t>(value));
    out.insert(out.end(), bytes, bytes + 2);
}

// A sample of the source at its depth, at 16-bit scale; none when it does
// not fit the depth.
std::optional<std::uint32_t> scaled(std::uint32_t value, std::uint32_t depth) {
    // A sample read from two bytes can exceed a depth below 16, such as 300 at depth 8. At depth
    // 16 every two-byte value fits, so the test is skipped.
    if (depth < 16 && value >= (1u << depth)) return std::nullopt;
    // The division is exact for the PNG depths 1, 2, 4, 8 and 16, so full scale maps to 65535. At
    // depth 8 the factor is 65535 / 255 = 257, and 200 becomes 51400; at depth 16 the factor is 1.
    return value * (65535u / ((1u << depth) - 1u));
}

// The background colour of a source bKGD at 16-bit scale (alpha unused).
std::optional<ExactColor> sourceBackground(const ExactImage& image, const std::vector<std::uint8_t>& data) {
    const std::uint32_t depth = image.bitDepth;
    switch (image.colorType) {
    case 0:
    case 4: {
        // The exact size test comes before the read, so a short chunk is dropped and not read past
        // its end.
        if (data.size() != 2) return std::nullopt;
        const auto grey = scaled(readBigEndian16(data.data()), depth);
        if (!grey) return std::nullopt;
        const auto level = static_cast<std::uint16_t>(*grey);
        return ExactColor{level, level, level, ExactImage::opaque};
    }
    case 2:
    case 6: {
        if (data.size() != 6) return std::nullopt;
        const auto red = scaled(readBigEndian16(data.data()), depth);
        const auto green = scaled(readBigEndian16(data.data() + 2), depth);
        const auto blue = scaled(readBigEndian16(data.data() + 4), depth);
        if (!red || !green || !blue) return std::nullopt;
        return ExactColor{static_cast<std::uint16_t>(*red), static_cast<std::uint16_t>(*green),
                          static_cast<std::uint16_t>(*blue), ExactImage::opaque};
    }
    case 3:
        // For a palette source the chunk is a single index, which must lie inside the source
        // palette.
        if (data.size() != 1 || data[0] >= image.palette.size()) return std::nullopt;
        return image.palette[data[0]];
    default: return std::nullopt;
    }
}

// bKGD in the new format; none where the format cannot state the colour.
std::optional<std::vector<std::uint8_t>> restateBackground(const ExactImage& image, const ExactTraits& traits,
                                                           const ExactCandidate& candidate,
                                                           const std::vector<std::uint8_t>& data) {
    const std::optional<ExactColor> background = sourceBackground(image, data);
    if (!background) return std::nullopt;
    const PixelFormat& format = candidate.format;
    std::vector<std::uint8_t> out;
    if (format.colorType == PixelFormat::palette) {
        // An entry of the same colour; alpha does not count for a background.
        for (std::size_t i = 0; i < candidate.paletteColors.size(); ++i) {
            const ExactColor& entry = traits.colors[candidate.paletteColors[i]];
            if (entry.red == background->red && entry.green == background->green && entry.blue == background->blue) {
                out.push_back(static_cast<std::uint8_t>(i));
                return out;
            }
        }
        return std::nullopt;
    }
    const std::uint32_t step = sampleStep(format.bitDepth);
    const bool greyFormat = format.colorType == PixelFormat::grey || format.colorType == PixelFormat::greyAlpha;
    if (greyFormat) {
        // A grey format has one sample for the background, so a colour with unequal channels
        // cannot be stated.
        if (background->red != background->green || background->red != background->blue) return std::nullopt;
        // Only exact multiples of the step exist at the new depth. With a step of 257, 51400 is
        // written as 200, while 51401 has no equal and the chunk is dropped instead of rounded.
        if (background->red % step != 0) return std::nullopt;
        appendBigEndian16(out, background->red / step);
        return out;
    }
    // One sample that does not divide rejects the whole chunk; samples already appended are
    // discarded with out.
    for (const std::uint16_t sample : {background->red, background->green, background->blue}) {
        if (sample % step != 0) return std::nullopt;
        appendBigEndian16(out, sample / step);
    }
    return out;
}

// sBIT in the new format: the source's significant bits per red, green,
// blue and alpha, each at most the new depth.
std::optional<std::vector<std::uint8_t>> restateSignificantBits(const ExactImage& image,
                                                                const ExactCandidate& candidate,
                                                                const std::vector<std::uint8_t>& data) {
    // The source's values as red, green, blue, alpha; a source without alpha
    // has all its alpha bits significant.
    std::uint32_t bits[4] = {0, 0, 0, 0};
    // Palette entries have 8-bit samples whatever the index depth, so significant bits of a
    // palette source are measured against 8.
    const std::uint32_t sourceDepth = image.colorType == 3 ? 8 : image.bitDepth;
    switch (image.colorType) {
    case 0:
        if (data.size() != 1) return std::nullopt;
        bits[0] = bits[1] = bits[2] = data[0];
        bits[3] = sourceDepth;
        break;
    case 2:
    case 3:
        if (data.size() != 3) return std::nullopt;
        bits[0] = data[0], bits[1] = data[1], bits[2] = data[2];
        bits[3] = sourceDepth;
        break;
    case 4:
        if (data.size() != 2) return std::nullopt;
        bits[0] = bits[1] = bits[2] = data[0];
        bits[3] = data[1];
        break;
    case 6:
        if (data.size() != 4) return std::nullopt;
        for (int i = 0; i < 4; ++i) bits[i] = data[i];
        break;
    default: return std::nullopt;
    }
    // A count of zero or above the source depth makes the whole chunk invalid. Alpha values filled
    // in from sourceDepth always pass.
    for (const std::uint32_t value : bits) {
        if (value == 0 || value > sourceDepth) return std::nullopt;
    }
    const PixelFormat& format = candidate.format;
    const std::uint32_t depth = format.colorType == PixelFormat::palette ? 8 : format.bitDepth;
    // The new depth caps the count: 12 significant bits become 8 in an 8-bit format, while 5 stay
    // 5.
    const auto clamp = [depth](std::uint32_t value) { return static_cast<std::uint8_t>(value < depth ? value : depth); };
    // One grey sample stands for three channels, so it takes the largest count: 5, 6, 5 gives 6.
    const std::uint32_t grey = std::max({bits[0], bits[1], bits[2]});
    switch (format.colorType) {
    case PixelFormat::grey: return std::vector<std::uint8_t>{clamp(grey)};
    case PixelFormat::greyAlpha: return std::vector<std::uint8_t>{clamp(grey), clamp(bits[3])};
    case PixelFormat::rgb:
    case PixelFormat::palette: return std::vector<std::uint8_t>{clamp(bits[0]), clamp(bits[1]), clamp(bits[2])};
    default: return std::vector<std::uint8_t>{clamp(bits[0]), clamp(bits[1]), clamp(bits[2]), clamp(bits[3])};
    }
}

// hIST for the new palette: each entry's count is the sum of the source
// entries of its colour.
std::optional<std::vector<std::uint8_t>> restateHistogram(const ExactImage& image, const ExactTraits& traits,
                                                          const ExactCandidate& candidate,
                                                          const std::vector<std::uint8_t>& data) {
    if (image.colorType != 3 || candidate.format.colorType != PixelFormat::palette) return std::nullopt;
    // hIST has one two-byte count per palette entry; the exact size keeps the reads below within
    // the data.
    if (data.size() != 2 * image.palette.size()) return std::nullopt;
    std::vector<std::uint8_t> out;
    for (const std::uint32_t color : candidate.paletteColors) {
        std::uint32_t count = 0;
        for (std::size_t i = 0; i < image.palette.size(); ++i) {
            // Matching is by colour, not by index, since the new palette may be ordered
            // differently. Two source entries of one colour with counts 300 and 200 give 500.
            if (image.palette[i] == traits.colors[color]) count += readBigEndian16(data.data() + 2 * i);
        }
        // Sums can pass the 16-bit field, so they stop at 65535 and do not wrap round to a small
        // count.
        appendBigEndian16(out, count < 65535 ? count : 65535);
    }
    return out;
}

}  // namespace

// An ICC profile describes either grey or colour data and is copied unchanged, so the new format
// must stay in the source's family. A palette source counts as colour. Without iCCP the rule keeps
// its defaults.
FamilyRule familyRuleOf(const ExactImage& image) {
    FamilyRule rule;
    const bool profile = std::any_of(image.chunks.begin(), image.chunks.end(),
                                     [](const KeptChunk& chunk) { return typeIs(chunk, "iCCP"); });
    if (profile) {
        const bool greySource = image.colorType == 0 || image.colorType == 4;
        rule.greyAllowed = greySource;
        rule.colourAllowed = !greySource;
    }
    return rule;
}

std::vector<KeptChunk> carriedChunks(const ExactImage& image, const ExactTraits& traits,
                                     const ExactCandidate& candidate) {
    std::vector<KeptChunk> carried;
    const bool palette = candidate.format.colorType == PixelFormat::palette;
    for (const KeptChunk& chunk : image.chunks) {
        KeptChunk kept;
        kept.type = chunk.type;
        kept.place = chunk.place;
        if (carriedAsItIs(chunk)) {
            kept.data = chunk.data;
        } else if (typeIs(chunk, "bKGD") || typeIs(chunk, "sBIT") || typeIs(chunk, "hIST")) {
            std::optional<std::vector<std::uint8_t>> restated;
            if (typeIs(chunk, "bKGD")) restated = restateBackground(image, traits, candidate, chunk.data);
            if (typeIs(chunk, "sBIT")) restated = restateSignificantBits(image, candidate, chunk.data);
            if (typeIs(chunk, "hIST")) restated = restateHistogram(image, traits, candidate, chunk.data);
            // A chunk that cannot be restated is skipped alone; the others are still carried.
            if (!restated) continue;
            kept.data = std::move(*restated);
            // The new data may refer to the new palette, so it goes after PLTE and before IDAT
            // wherever the source had it. For sBIT the colourSpace test below overrides this
            // place.
            kept.place = ChunkPlace::beforeImageData;
        } else if (typeIs(chunk, "sPLT")) {
            if (!palette) continue;
            kept.data = chunk.data;
        } else if (safeToCopy(chunk)) {
            // Reached only by types that no branch above names; their data is copied without being
            // interpreted.
            kept.data = chunk.data;
        } else {
            continue;
        }
        if (colourSpace(kept)) kept.place = ChunkPlace::beforePalette;
        // Nothing that stood before IDAT may follow it, nor the reverse.
        carried.push_back(std::move(kept));
    }
    // Each place in the source's order.
    std::stable_sort(carried.begin(), carried.end(),
                     [](const KeptChunk& a, const KeptChunk& b) { return a.place < b.place; });
    return carried;
}
