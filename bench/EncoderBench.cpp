// The whole encoder on the corpus photos and screenshots, for the default
// settings and for the options -F, -M and -S, with the output size and a
// digest (CRC-32 of the whole file) beside the time. The output bytes are
// fixed, so a change meant only to be faster must leave both unchanged; the
// digest shows a change that happens to keep the size.
#include "bench/BenchImages.h"
#include "png/writer/PngEncoder.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Options as the front end applies them: 0 defaults, 1 -F, 2 -M, 3 -S.
void encode(benchmark::State& state, const char* name) {
    const BitmapImage image = loadCorpusImage(name);
    std::vector<std::uint8_t> output;
    for (auto _ : state) {
        PngEncoder encoder;
        encoder.costRefinement = true;
        if (state.range(0) == 1) encoder.setCompressionLevel(0);
        if (state.range(0) == 2) encoder.setCompressionLevel(3);
        if (state.range(0) == 3) encoder.statisticsSplit = true;
        MemoryOutput out;
        encoder.writeImage(out, image);
        output = std::move(out.bytes);
    }
    state.counters["bytes"] = static_cast<double>(output.size());
    // A label, not a counter: counters are printed rounded.
    const auto digest = crc32(0, reinterpret_cast<const Bytef*>(output.data()), static_cast<uInt>(output.size()));
    char label[32];
    std::snprintf(label, sizeof label, "crc32=%08lx", static_cast<unsigned long>(digest));
    state.SetLabel(label);
}

}  // namespace

BENCHMARK_CAPTURE(encode, kodim01, "photos/kodim01.png")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, kodim23, "photos/kodim23.png")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, shot1, "screens/shot1.png")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(encode, shot2, "screens/shot2.png")->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
