// The final pass with its batches prepared on a second thread while the last
// one is written: the same stream as one thread writes, under every setting
// that changes what a batch holds or how it is written, and a failure of the
// writing side stops the other thread and reaches the caller.
#include "deflate/DeflateCompressor.h"
#include "deflate/MatchFinder.h"
#include "tests/support/ZlibReference.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

namespace {

struct Setting {
    const char* name;
    std::uint32_t searchLimit;
    bool replacementAnalysis;
    bool statisticsSplit;
};

// Runs of a few symbols and noise: far more symbols than one batch holds.
std::vector<std::uint8_t> manyBatches() {
    std::mt19937 random(31);
    std::vector<std::uint8_t> bytes;
    while (bytes.size() < 400000) {
        if (random() % 3 == 0) {
            bytes.insert(bytes.end(), 3 + random() % 40, static_cast<std::uint8_t>(random() % 4));
        } else {
            for (int i = 0; i < 200; ++i) bytes.push_back(static_cast<std::uint8_t>(random() % 64));
        }
    }
    return bytes;
}

BlockPlan threeBlocks(std::uint32_t size) {
    BlockPlan plan;
    plan.blockEnds = {size / 5, size / 2, size};
    plan.blockTypes = {1, 4, 3};
    plan.blockLiteralLengths.assign(BlockPlan::literalCodeCount * 3, 7);
    plan.blockDistanceLengths.assign(BlockPlan::distanceCodeCount * 3, 5);
    return plan;
}

// Gives up after a number of bytes, as a full disk would.
class FailingSink : public ByteSink {
public:
    explicit FailingSink(std::size_t limit) : limit(limit) {}
    void writeBytes(const std::uint8_t*, std::size_t count) override {
        written += count;
        if (written > limit) throw std::runtime_error("sink full");
    }

private:
    std::size_t limit;
    std::size_t written = 0;
};

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& padded, std::uint32_t size,
                                   const Setting& setting, std::uint32_t threads,
                                   std::vector<std::uint64_t>* reports = nullptr) {
    CompressOptions options;
    options.searchLimit = setting.searchLimit;
    options.replacementAnalysis = setting.replacementAnalysis;
    options.statisticsSplit = setting.statisticsSplit;
    options.threadCount = threads;
    DeflateCompressor compressor;
    VectorSink sink;
    ProgressReport progress;
    if (reports != nullptr) progress = [reports](std::uint64_t percent) { reports->push_back(percent); };
    compressor.compress(padded.data(), size, threeBlocks(size), options, sink, progress);
    return sink.bytes;
}

}  // namespace

TEST(FinalPassThreads, BatchesPreparedAheadWriteTheSerialStream) {
    const std::vector<std::uint8_t> data = manyBatches();
    std::vector<std::uint8_t> padded = data;
    padded.resize(data.size() + MatchFinder::dataSpare, 0);
    const auto size = static_cast<std::uint32_t>(data.size());
    const Setting settings[] = {
        {"default", 128, true, false},
        {"fastest", 1, true, false},
        {"no replacement", 64, false, false},
        {"statistics split", 128, true, true},
    };
    for (const Setting& setting : settings) {
        SCOPED_TRACE(setting.name);
        std::vector<std::uint64_t> serialReports;
        const std::vector<std::uint8_t> serial = compress(padded, size, setting, 1, &serialReports);
        ASSERT_EQ(inflateRawWithZlib(serial, size), data);
        ASSERT_GT(serialReports.size(), 5u) << "several batches";
        for (const std::uint32_t threads : {2u, 3u}) {
            std::vector<std::uint64_t> reports;
            EXPECT_EQ(compress(padded, size, setting, threads, &reports), serial) << threads << " threads";
            // The same reports, in the same order, from the writing thread.
            EXPECT_EQ(reports, serialReports) << threads << " threads";
        }
    }
}

TEST(FinalPassThreads, AFailedWriteStopsThePreparingThread) {
    const std::vector<std::uint8_t> data = manyBatches();
    std::vector<std::uint8_t> padded = data;
    padded.resize(data.size() + MatchFinder::dataSpare, 0);
    const auto size = static_cast<std::uint32_t>(data.size());
    for (const std::size_t limit : {std::size_t{0}, std::size_t{20000}, std::size_t{150000}}) {
        SCOPED_TRACE(testing::Message() << "sink full after " << limit << " bytes");
        CompressOptions options;
        options.threadCount = 2;
        DeflateCompressor compressor;
        FailingSink sink(limit);
        try {
            compressor.compress(padded.data(), size, threeBlocks(size), options, sink);
            ADD_FAILURE() << "the failure did not arrive";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "sink full");
        }
        EXPECT_FALSE(compressor.holdsWorkspaces());
        // An abort from the progress report on the writing side, too: the
        // refinement reports once per block and at both ends, the final pass
        // once per batch.
        VectorSink collected;
        std::uint32_t calls = 0;
        const ProgressReport stopEarly = [&calls, limit](std::uint64_t) {
            if (++calls > 6 + limit / 50000) throw std::runtime_error("stopped");
        };
        EXPECT_THROW(compressor.compress(padded.data(), size, threeBlocks(size), options, collected, stopEarly),
                     std::runtime_error);
    }
}
