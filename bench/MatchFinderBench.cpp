// Throughput of the match finder on real filtered image data: one greedy pass
// over the data as the planner makes it (search, then enter every position
// passed), at each compression level's search limit; zlib's default level on
// the same data is the yardstick. With no limit, the same passes with the
// trees of the maximal search (MatchTree), at several weights of a tree's
// descent against a walk's step (0: a tree on every chain), beside the chain
// walk; also on an image whose bytes differ only in their top three bits,
// where every position falls in one chain.
#include "bench/BenchImages.h"
#include "deflate/MatchFinder.h"
#include "deflate/MatchTree.h"
#include "deflate/ParallelSearch.h"
#include "png/writer/PngEncoder.h"
#include "png/writer/FilteredImage.h"
#include "png/writer/OutputRows.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The filtered data of the planner's pass over strategy 1 (every row Sub).
struct Prepared {
    struct Data {
        std::vector<std::uint8_t> filteredData;
        std::uint32_t dataSize = 0;
    } write;
    explicit Prepared(const BitmapImage& image) {
        const OutputRows rows = rgbRowsOf(image);
        write.filteredData = filterImage(rows, std::vector<std::uint8_t>(rows.height, 1));
        write.dataSize = static_cast<std::uint32_t>(rows.filteredSize());
    }
};

// A raster whose bytes agree in their low five bits: 2^24 colours, one hash chain.
BitmapImage topBitsImage(std::uint32_t width, std::uint32_t height) {
    BitmapImage image;
    image.setSize(0, 24, width, height);
    std::uint32_t state = 12345;
    for (std::uint32_t y = 0; y < height; ++y) {
        std::uint8_t* row = image.rowData(y);
        for (std::uint32_t x = 0; x < 3 * width; ++x) {
            state = state * 1103515245u + 12345u;
            row[x] = static_cast<std::uint8_t>(((state >> 24) & 0xE0) | 0x0B);
        }
    }
    return image;
}

BitmapImage benchImage(const char* name) {
    return std::string(name) == "top bits" ? topBitsImage(400, 400) : loadCorpusImage(name);
}

// One greedy pass over the whole data; returns the matches found.
template <class Finder>
std::uint64_t greedyParse(Finder& finder, std::uint32_t dataSize) {
    std::uint64_t matches = 0;
    for (std::uint32_t position = 0; position < dataSize;) {
        std::uint32_t distance = 0;
        const std::uint32_t length = finder.findMatch(position, distance);
        const std::uint32_t step = length == 0 ? 1 : length;
        matches += length != 0;
        for (std::uint32_t i = 0; i < step; ++i) finder.enterPosition(position + i);
        position += step;
    }
    return matches;
}

// The greedy pass with the finder that makeFinder gives for the data.
template <class MakeFinder>
void measureGreedyPass(benchmark::State& state, const char* name, MakeFinder makeFinder) {
    const BitmapImage image = benchImage(name);
    Prepared prepared(image);
    const Prepared::Data& encoder = prepared.write;
    auto finder = makeFinder(encoder.filteredData.data(), encoder.dataSize);
    std::uint64_t matches = 0;
    for (auto _ : state) {
        finder->reset();
        matches = greedyParse(*finder, encoder.dataSize);
        benchmark::DoNotOptimize(matches);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * encoder.dataSize);
    state.counters["matches"] = static_cast<double>(matches);
}

// The argument is the compression level.
void greedyPass(benchmark::State& state, const char* name) {
    const std::uint32_t limits[4] = {1, 64, 128, 0xFFFFFFFF};
    const std::uint32_t limit = limits[state.range(0)];
    measureGreedyPass(state, name, [limit](const std::uint8_t* data, std::uint32_t size) {
        return std::make_unique<MatchFinder>(data, size, limit);
    });
}

// With no limit, by the trees; the argument is the weight of a descent in
// walk steps (0: trees on every chain from the start).
void greedyPassTree(benchmark::State& state, const char* name) {
    const auto descentCost = static_cast<std::uint32_t>(state.range(0));
    measureGreedyPass(state, name, [descentCost](const std::uint8_t* data, std::uint32_t size) {
        return std::make_unique<MatchTree>(data, size, descentCost,
                                           descentCost == 0 ? 0 : MatchTree::defaultTreeThreshold);
    });
}

// Every position searched with no limit, as the final pass asks, by the
// chain walk (argument -1) or the trees (the weight of a descent).
void everyPositionUnlimited(benchmark::State& state, const char* name) {
    const BitmapImage image = benchImage(name);
    Prepared prepared(image);
    const Prepared::Data& encoder = prepared.write;
    const std::uint32_t dataSize = encoder.dataSize;
    MatchFinder walk(encoder.filteredData.data(), dataSize, 0xFFFFFFFF);
    const std::uint32_t descentCost = state.range(0) < 0 ? 0 : static_cast<std::uint32_t>(state.range(0));
    MatchTree tree(encoder.filteredData.data(), dataSize, descentCost,
                   descentCost == 0 ? 0 : MatchTree::defaultTreeThreshold);
    std::uint64_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        walk.reset();
        tree.reset();
        for (std::uint32_t position = 0; position < dataSize; ++position) {
            std::uint32_t distance = 0;
            if (state.range(0) < 0) {
                matches += walk.findMatch(position, distance) != 0;
                walk.enterPosition(position);
            } else {
                matches += tree.findMatch(position, distance) != 0;
                tree.enterPosition(position);
            }
        }
        benchmark::DoNotOptimize(matches);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * dataSize);
    state.counters["matches"] = static_cast<double>(matches);
}

// Every position searched, as the final pass asks: one finder entering every
// position (threads 1), or segments on worker threads read in order.
void everyPosition(benchmark::State& state, const char* name) {
    const BitmapImage image = loadCorpusImage(name);
    Prepared prepared(image);
    const Prepared::Data& encoder = prepared.write;
    const auto threads = static_cast<std::uint32_t>(state.range(0));
    MatchFinder finder(encoder.filteredData.data(), encoder.dataSize, 128);
    std::uint64_t matches = 0;
    for (auto _ : state) {
        matches = 0;
        finder.reset();
        if (threads == 1) {
            for (std::uint32_t position = 0; position < encoder.dataSize; ++position) {
                std::uint32_t distance = 0;
                matches += finder.findMatch(position, distance) != 0;
                finder.enterPosition(position);
            }
        } else {
            ParallelSearch search(encoder.filteredData.data(), encoder.dataSize, 128, threads, finder, StopRequest::none());
            for (std::uint32_t position = 0; position < encoder.dataSize; ++position) {
                std::uint32_t distance = 0;
                matches += search.findMatch(position, distance) != 0;
            }
        }
        benchmark::DoNotOptimize(matches);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * encoder.dataSize);
    state.counters["threads"] = threads;
}

// The peer in the same run: zlib at its default level compressing the same
// filtered data (its own match search and Huffman coding included).
void zlibDeflate(benchmark::State& state, const char* name) {
    const BitmapImage image = loadCorpusImage(name);
    Prepared prepared(image);
    const Prepared::Data& encoder = prepared.write;
    std::vector<Bytef> out(compressBound(encoder.dataSize));
    for (auto _ : state) {
        uLongf size = static_cast<uLongf>(out.size());
        compress2(out.data(), &size, encoder.filteredData.data(), encoder.dataSize, Z_DEFAULT_COMPRESSION);
        benchmark::DoNotOptimize(size);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * encoder.dataSize);
}

}  // namespace

BENCHMARK_CAPTURE(zlibDeflate, kodim01, "photos/kodim01.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(zlibDeflate, kodim23, "photos/kodim23.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(zlibDeflate, shot1, "screens/shot1.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(zlibDeflate, shot2, "screens/shot2.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(greedyPass, kodim01, "photos/kodim01.png")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(greedyPass, kodim23, "photos/kodim23.png")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(greedyPass, shot1, "screens/shot1.png")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(greedyPass, shot2, "screens/shot2.png")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Descent weights: a tree on every chain, and from cheap to dear trees.
#define TREE_COSTS ->Arg(0)->Arg(8)->Arg(32)->Arg(128)
BENCHMARK_CAPTURE(greedyPass, topBits, "top bits")->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(greedyPassTree, kodim01, "photos/kodim01.png") TREE_COSTS->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(greedyPassTree, kodim23, "photos/kodim23.png") TREE_COSTS->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(greedyPassTree, shot1, "screens/shot1.png") TREE_COSTS->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(greedyPassTree, shot2, "screens/shot2.png") TREE_COSTS->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(greedyPassTree, topBits, "top bits") TREE_COSTS->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(everyPositionUnlimited, kodim23, "photos/kodim23.png")->Arg(-1) TREE_COSTS->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(everyPositionUnlimited, shot1, "screens/shot1.png")->Arg(-1) TREE_COSTS->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(everyPosition, kodim23, "photos/kodim23.png")->DenseRange(1, 4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(everyPosition, shot1, "screens/shot1.png")->DenseRange(1, 4)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
