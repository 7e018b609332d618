#include "png/writer/ExactWrite.h"

#include "png/writer/CarriedChunks.h"
#include "png/writer/ExactFormats.h"

#include <algorithm>
#include <iterator>

namespace {

// A quick size within this share of the best quick size may still win once
// compressed in full: a colour key's RGB rows gain more from the full search
// than a palette's indexes, by 3 to 5% on small images.
constexpr double finalistMargin = 0.06;
// At most this many candidates are compressed in full.
constexpr std::size_t largestFinalistCount = 2;

}  // namespace

ExactWriteResult writeExactPng(ByteOutput& output, const ExactImage& image, const PngWriteOptions& options,
                               DeflateCompressor& compressor, const ProgressReport& progress,
                               const StopRequest& stop) {
    // Tiny images gain most from a block with the fixed code: their own
    // code's description would outweigh their data.
    PngWriteOptions settings = options;
    settings.fixedCodeWhenShorter = true;
    const ExactTraits traits = analyseExact(image);
    // The palette's orders are made only once the palette may still win.
    CandidateOutline outline = outlineCandidates(image, traits, familyRuleOf(image));
    std::vector<ExactCandidate> candidates = std::move(outline.others);
    // Each candidate's rows as its quick write grouped them, for its full
    // write: on a small image their evaluation is a tenth of a quick write.
    std::vector<KeptGrouping> groupings;
    const auto write = [&](ByteOutput& out, std::size_t index, const PngWriteOptions& settings,
                           const ProgressReport& report) {
        const ExactCandidate& candidate = candidates[index];
        writePng(out, exactRowsOf(image, traits, candidate), settings, compressor, report, stop,
                 carriedChunks(image, traits, candidate), &groupings[index]);
    };

    // Sizes of candidates under cheaper settings than the user's: the fastest
    // search and no refinement. The filters are still planned: an order by
    // lightness often wins only once its rows are filtered, so the sizes of
    // unfiltered rows would rank the palette's orders wrongly.
    std::vector<std::uint64_t> quickSizes(candidates.size(), 0);
    groupings.resize(candidates.size());
    const auto measure = [&](std::size_t index) {
        PngWriteOptions quick = settings;
        quick.compressionLevel = 0;
        quick.costRefinement = false;
        CountingOutput counter;
        write(counter, index, quick, nullptr);
        quickSizes[index] = counter.count;
    };

    // Which formats may win: each compressed quickly, and the best few (those
    // within finalistMargin of the smallest) go on. The palette takes part
    // with its best order only, found among its orders (the earlier on equal
    // size).
    std::vector<std::size_t> contenders(candidates.size());
    for (std::size_t index = 0; index < candidates.size(); ++index) contenders[index] = index;
    if (outline.paletteDepth != 0) {
        // The other formats are measured first: a palette whose chunks alone
        // outweigh the margin over the smallest of them cannot go on, and its
        // orders need neither making nor measuring. Measured or not, it would
        // not change which others go on: it would rank behind all of them.
        bool paletteExcluded = false;
        if (!contenders.empty()) {
            std::uint64_t smallest = 0;
            for (const std::size_t index : contenders) {
                measure(index);
                if (smallest == 0 || quickSizes[index] < smallest) smallest = quickSizes[index];
            }
            const ExactCandidate standIn = paletteStandIn(traits, outline.paletteDepth);
            const std::uint64_t paletteLeast =
                leastPngSize(standIn.format, image.width, image.height, carriedChunks(image, traits, standIn));
            paletteExcluded =
                static_cast<double>(paletteLeast) > static_cast<double>(smallest) * (1.0 + finalistMargin);
        }
        std::vector<ExactCandidate> palettes;
        if (!paletteExcluded) palettes = paletteCandidates(image, traits, outline.paletteDepth);
        if (!palettes.empty()) {
            // The orders take their place among the others, as exactCandidates lists them.
            const std::size_t at = outline.paletteAt;
            const std::size_t count = palettes.size();
            candidates.insert(candidates.begin() + static_cast<std::ptrdiff_t>(at),
                              std::make_move_iterator(palettes.begin()), std::make_move_iterator(palettes.end()));
            quickSizes.insert(quickSizes.begin() + static_cast<std::ptrdiff_t>(at), count, 0);
            groupings.insert(groupings.begin() + static_cast<std::ptrdiff_t>(at), count, KeptGrouping());
            for (std::size_t& index : contenders) {
                if (index >= at) index += count;
            }
            std::size_t bestOrder = at;
            if (count > 1) {
                for (std::size_t index = at; index < at + count; ++index) measure(index);
                for (std::size_t index = at; index < at + count; ++index) {
                    if (quickSizes[index] < quickSizes[bestOrder]) bestOrder = index;
                }
            }
            contenders.push_back(bestOrder);
            std::sort(contenders.begin(), contenders.end());
        }
    }

    std::vector<std::size_t> finalists = contenders;
    if (contenders.size() > 1) {
        for (const std::size_t index : contenders) {
            if (quickSizes[index] == 0) measure(index);
        }
        // Smallest first; the simpler, then the earlier, on equal size.
        std::stable_sort(finalists.begin(), finalists.end(), [&](std::size_t a, std::size_t b) {
            if (quickSizes[a] != quickSizes[b]) return quickSizes[a] < quickSizes[b];
            return candidates[a].simplicity < candidates[b].simplicity;
        });
        const double limit = static_cast<double>(quickSizes[finalists[0]]) * (1.0 + finalistMargin);
        std::size_t kept = 1;
        while (kept < finalists.size() && kept < largestFinalistCount &&
               static_cast<double>(quickSizes[finalists[kept]]) <= limit) {
            ++kept;
        }
        finalists.resize(kept);
    }

    // The finalists in full; the smallest file wins, the simpler on a tie.
    std::vector<std::uint8_t> best;
    std::size_t bestCandidate = 0;
    for (const std::size_t index : finalists) {
        MemoryOutput file;
        write(file, index, settings, progress);
        std::vector<std::uint8_t> bytes = std::move(file.bytes);
        const bool better = best.empty() || bytes.size() < best.size() ||
                            (bytes.size() == best.size() &&
                             candidates[index].simplicity < candidates[bestCandidate].simplicity);
        if (better) {
            best = std::move(bytes);
            bestCandidate = index;
        }
    }
    output.write(best.data(), best.size());
    return ExactWriteResult{candidates[bestCandidate].name, best.size()};
}
