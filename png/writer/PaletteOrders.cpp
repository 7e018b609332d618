// Every order but the source's own puts the entries that are not opaque
// first, keeping the order among them: tRNS then ends at the last of them,
// and the opaque entries after it cost no byte. Ties between colours go to
// the one that appears first in the image, so every order is fixed by the
// image alone.
#include "png/writer/PaletteOrders.h"

#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace {

std::uint64_t packColor(const ExactColor& color) {
    return static_cast<std::uint64_t>(color.red) << 48 | static_cast<std::uint64_t>(color.green) << 32 |
           static_cast<std::uint64_t>(color.blue) << 16 | color.alpha;
}

void translucentFirst(const ExactTraits& traits, std::vector<std::uint32_t>& order) {
    std::stable_partition(order.begin(), order.end(),
                          [&traits](std::uint32_t c) { return traits.colors[c].alpha != ExactImage::opaque; });
}

// The source palette's numbering of the colours it uses; entries it repeats
// or never uses drop out. Empty when a used colour is missing from it.
std::vector<std::uint32_t> sourceOrder(const ExactImage& image, const ExactTraits& traits) {
    std::unordered_map<std::uint64_t, std::uint32_t> indexOf;
    for (std::uint32_t c = 0; c < traits.colors.size(); ++c) indexOf.emplace(packColor(traits.colors[c]), c);
    std::vector<std::uint32_t> order;
    std::vector<bool> placed(traits.colors.size(), false);
    for (const ExactColor& entry : image.palette) {
        const auto found = indexOf.find(packColor(entry));
        if (found == indexOf.end() || placed[found->second]) continue;
        placed[found->second] = true;
        order.push_back(found->second);
    }
    if (order.size() != traits.colors.size()) order.clear();
    return order;
}

// Lightness by the weights of ITU-R BT.601, alpha after it.
std::uint64_t lightness(const ExactColor& color) {
    return (299ull * color.red + 587ull * color.green + 114ull * color.blue) << 16 | color.alpha;
}

// Squared distance of 8-bit samples, alpha counted like the others.
std::uint32_t distance(const ExactColor& a, const ExactColor& b) {
    const auto square = [](int x, int y) {
        const int d = x / 257 - y / 257;
        return static_cast<std::uint32_t>(d * d);
    };
    return square(a.red, b.red) + square(a.green, b.green) + square(a.blue, b.blue) + square(a.alpha, b.alpha);
}

}  // namespace

std::vector<PaletteOrder> paletteOrders(const ExactImage& image, const ExactTraits& traits) {
    const auto count = static_cast<std::uint32_t>(traits.colors.size());
    std::vector<PaletteOrder> orders;
    if (image.colorType == 3) {
        std::vector<std::uint32_t> own = sourceOrder(image, traits);
        if (!own.empty()) orders.push_back({"source", std::move(own)});
    }
    std::vector<std::uint32_t> byFirstAppearance(count);
    std::iota(byFirstAppearance.begin(), byFirstAppearance.end(), 0u);

    std::vector<std::uint32_t> byFrequency = byFirstAppearance;
    std::stable_sort(byFrequency.begin(), byFrequency.end(), [&traits](std::uint32_t a, std::uint32_t b) {
        return traits.colorCounts[a] > traits.colorCounts[b];
    });
    translucentFirst(traits, byFrequency);

    std::vector<std::uint32_t> byLightness = byFirstAppearance;
    std::stable_sort(byLightness.begin(), byLightness.end(), [&traits](std::uint32_t a, std::uint32_t b) {
        return lightness(traits.colors[a]) < lightness(traits.colors[b]);
    });
    translucentFirst(traits, byLightness);

    // From the most frequent colour, always on to the nearest colour not yet placed.
    std::vector<std::uint32_t> nearest;
    std::vector<bool> placed(count, false);
    std::uint32_t current = byFrequency.empty() ? 0 : *std::max_element(byFirstAppearance.begin(), byFirstAppearance.end(),
        [&traits](std::uint32_t a, std::uint32_t b) { return traits.colorCounts[a] < traits.colorCounts[b]; });
    for (std::uint32_t step = 0; step < count; ++step) {
        placed[current] = true;
        nearest.push_back(current);
        std::uint32_t best = count;
        std::uint32_t bestDistance = 0;
        for (std::uint32_t c = 0; c < count; ++c) {
            if (placed[c]) continue;
            const std::uint32_t d = distance(traits.colors[current], traits.colors[c]);
            if (best == count || d < bestDistance) {
                best = c;
                bestDistance = d;
            }
        }
        current = best;
    }
    translucentFirst(traits, nearest);

    for (PaletteOrder candidate : {PaletteOrder{"frequency", byFrequency}, PaletteOrder{"lightness", byLightness},
                                   PaletteOrder{"nearest", nearest}}) {
        const bool seen = std::any_of(orders.begin(), orders.end(),
                                      [&candidate](const PaletteOrder& o) { return o.colors == candidate.colors; });
        if (!seen) orders.push_back(std::move(candidate));
    }
    return orders;
}
