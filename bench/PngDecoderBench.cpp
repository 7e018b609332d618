// Decoding speed of our PNG reader against libpng, on the corpus photos and
// screenshots, both reading from memory in the same run. libpng delivers raw
// rows (no transforms); our reader also converts them into its raster. After
// the runs, a table gives the time ratio ours / libpng per file and in total.
// On a shared machine run it with --benchmark_repetitions=5: the table then
// uses the medians.
#include "image/BitmapImage.h"
#include "png/reader/PngDecoder.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <istream>
#include <iterator>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct CorpusFile {
    std::string name;
    std::vector<std::uint8_t> bytes;
};

// Returns the files in a fixed order, all of "photos" before "screens", and by name within each
// folder. A folder that cannot be opened adds nothing.
std::vector<CorpusFile> loadCorpus() {
    std::vector<CorpusFile> files;
    for (const char* folder : {"photos", "screens"}) {
        const std::string directory = std::string(TAMRIX_CORPUS_DIR) + "/" + folder;
        std::vector<std::string> names;
        if (DIR* dir = opendir(directory.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                const std::string name = entry->d_name;
                // The size test comes first because size() - 4 would wrap for a shorter name and
                // make compare throw. It also drops a file called just ".png". The match is
                // case-sensitive.
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) names.push_back(name);
            }
            closedir(dir);
        }
        // readdir promises no order; sorting keeps the table rows comparable from one run to the
        // next.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) {
            std::ifstream in(directory + "/" + name, std::ios::binary);
            files.push_back({std::string(folder) + "/" + name,
                             std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>())});
        }
    }
    return files;
}

// Image and decoder are built anew in each iteration, so their set-up and allocation are timed, as
// they are on the libpng side.
void decodeOurs(benchmark::State& state, const CorpusFile* file) {
    for (auto _ : state) {
        MemoryInput input(file->bytes);
        BitmapImage image;
        PngDecoder decoder;
        decoder.readImage(input, image);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    // Throughput counts the compressed file bytes, not the pixels; decodeLibpng uses the same
    // measure.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file->bytes.size()));
}

struct LibpngInput {
    const std::vector<std::uint8_t>* bytes;
    std::size_t position;
};

// libpng expects exactly count bytes or no return at all: png_error jumps to the setjmp in
// decodeLibpng.
void libpngRead(png_structp png, png_bytep destination, png_size_t count) {
    auto* input = static_cast<LibpngInput*>(png_get_io_ptr(png));
    if (input->position + count > input->bytes->size()) png_error(png, "end of data");
    std::memcpy(destination, input->bytes->data() + input->position, count);
    input->position += count;
}

void decodeLibpng(benchmark::State& state, const CorpusFile* file) {
    for (auto _ : state) {
        png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        LibpngInput input{&file->bytes, 0};
        std::vector<std::uint8_t> pixels;
        std::vector<png_bytep> rows;
        // A libpng error in the calls below lands here with a non-zero result. After SkipWithError
        // the loop has to be left by hand, hence the break.
        if (setjmp(png_jmpbuf(png))) {
            png_destroy_read_struct(&png, &info, nullptr);
            state.SkipWithError("libpng refused the file");
            break;
        }
        // Needed before png_read_info, which already pulls bytes through the callback.
        png_set_read_fn(png, &input, libpngRead);
        png_read_info(png, info);
        // Lets png_read_image merge the passes of an interlaced file; it must precede
        // png_read_update_info, which settles the row layout.
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        const std::size_t rowBytes = png_get_rowbytes(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        pixels.resize(rowBytes * height);
        rows.resize(height);
        // Rows lie back to back in one buffer: with 300 bytes a row, row 2 starts at byte 600.
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = pixels.data() + y * rowBytes;
        png_read_image(png, rows.data());
        png_read_end(png, nullptr);
        benchmark::DoNotOptimize(pixels.data());
        png_destroy_read_struct(&png, &info, nullptr);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file->bytes.size()));
}

// Passes every run on to the console and keeps its time per iteration; with
// --benchmark_repetitions, the median of the repetitions, which a busy
// machine disturbs least.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            // A failed run stores no time, so its file gets no table row.
            if (run.error_occurred) continue;
            // The run name lacks the aggregate's suffix, so a median lands under the same key as
            // its repetitions.
            const std::string name = run.run_name.str();
            // The accumulated time is in seconds whatever display unit is set: 2 s over 400
            // iterations gives 0.005.
            const double perIteration = run.real_accumulated_time / static_cast<double>(run.iterations);
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
                seconds[name] = perIteration;
                medians.insert(name);
            } else if (run.run_type == Run::RT_Iteration && medians.count(name) == 0) {
                // Without a median the last repetition stands; once one is stored, single runs no
                // longer overwrite it.
                seconds[name] = perIteration;
            }
        }
    }
    std::map<std::string, double> seconds;
    std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
    // The benchmarks keep pointers to these elements, so the vector must not change after
    // registration.
    static const std::vector<CorpusFile> files = loadCorpus();
    for (const CorpusFile& file : files) {
        // The prefix plus file name is also the key the table looks up below.
        benchmark::RegisterBenchmark(("Ours/" + file.name).c_str(), decodeOurs, &file)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Libpng/" + file.name).c_str(), decodeLibpng, &file)->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    double oursTotal = 0;
    double libpngTotal = 0;
    std::printf("\n%-24s %10s %10s %8s\n", "file", "ours ms", "libpng ms", "ratio");
    for (const CorpusFile& file : files) {
        const auto ours = reporter.seconds.find("Ours/" + file.name);
        const auto peer = reporter.seconds.find("Libpng/" + file.name);
        // A file lacking either time, through a filter or an error, is left out of both totals, so
        // they cover the same files.
        if (ours == reporter.seconds.end() || peer == reporter.seconds.end()) continue;
        oursTotal += ours->second;
        libpngTotal += peer->second;
        std::printf("%-24s %10.3f %10.3f %8.2f\n", file.name.c_str(), ours->second * 1e3, peer->second * 1e3,
                    ours->second / peer->second);
    }
    // The total is a ratio of sums, so slow files weigh more: 10 and 30 ms against 20 and 20 give
    // 1.00.
    if (libpngTotal > 0) {
        std::printf("%-24s %10.3f %10.3f %8.2f\n", "total", oursTotal * 1e3, libpngTotal * 1e3, oursTotal / libpngTotal);
    }
    benchmark::Shutdown();
    return 0;
}
