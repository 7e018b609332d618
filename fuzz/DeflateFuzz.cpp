// Fuzzes the compressor as a raw RFC 1951 compressor: whatever bytes come in
// must come back out of zlib's raw inflate unchanged. The input's first byte
// picks the settings and the kind of block plan; the rest is the data. Random
// plans (block ends, types, estimates) come from a generator seeded by the
// input, so every run of one input is the same.
#include "deflate/DeflateCompressor.h"
#include "deflate/MatchFinder.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t size) {
    // Large inputs only slow the search down; the rules are the same.
    if (size < 2 || size > 200000) return 0;
    const std::uint8_t options = input[0];
    const std::vector<std::uint8_t> data(input + 1, input + size);
    const auto dataSize = static_cast<std::uint32_t>(data.size());
    std::vector<std::uint8_t> padded = data;
    padded.resize(data.size() + MatchFinder::dataSpare, 0);

    std::seed_seq seed(input, input + std::min<std::size_t>(size, 64));
    std::mt19937 random(seed);
    BlockPlan plan;
    if (options & 1) {
        const std::uint32_t blocks = 1 + random() % 8;
        for (std::uint32_t i = 1; i < blocks; ++i) plan.blockEnds.push_back(1 + random() % dataSize);
    }
    plan.blockEnds.push_back(dataSize);
    std::sort(plan.blockEnds.begin(), plan.blockEnds.end());
    plan.blockEnds.erase(std::unique(plan.blockEnds.begin(), plan.blockEnds.end()), plan.blockEnds.end());
    for (std::size_t i = 0; i < plan.blockEnds.size(); ++i) {
        plan.blockTypes.push_back(static_cast<std::uint8_t>(random() % 6));
    }
    plan.blockLiteralLengths.resize(BlockPlan::literalCodeCount * plan.blockEnds.size());
    plan.blockDistanceLengths.resize(BlockPlan::distanceCodeCount * plan.blockEnds.size());
    for (auto& length : plan.blockLiteralLengths) length = static_cast<std::uint8_t>(1 + random() % 15);
    for (auto& length : plan.blockDistanceLengths) length = static_cast<std::uint8_t>(1 + random() % 15);

    const std::uint32_t searchLimits[4] = {1, 64, 128, 0xFFFFFFFF};
    CompressOptions settings;
    settings.searchLimit = searchLimits[(options >> 1) & 3];
    settings.replacementAnalysis = (options & 8) == 0;
    settings.statisticsSplit = (options & 16) != 0;
    settings.costRefinement = (options & 32) == 0;
    settings.threadCount = (options & 64) != 0 ? 2 : 1;
    DeflateCompressor compressor;
    VectorSink sink;
    compressor.compress(padded.data(), dataSize, std::move(plan), settings, sink);

    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) std::abort();
    std::vector<std::uint8_t> out(data.size() + 64);
    z.next_in = sink.bytes.data();
    z.avail_in = static_cast<uInt>(sink.bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    const int status = inflate(&z, Z_FINISH);
    const bool same = status == Z_STREAM_END && z.avail_in == 0 && z.total_out == data.size() &&
                      std::equal(data.begin(), data.end(), out.begin());
    inflateEnd(&z);
    if (!same) std::abort();
    return 0;
}
