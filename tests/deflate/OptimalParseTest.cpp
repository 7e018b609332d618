// The final pass with its chunks prepared on a second thread while the last
// one is written: the same stream as one thread writes, under every setting
// that changes what a chunk holds or how it is written, and a failure of the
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

// Runs of a few symbols and noise: far more symbols than one chunk holds.
std::vector<std::uint8_t> manyChunks() {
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
    DeflateCompressor compressor;
    compressor.searchLimit = setting.searchLimit;
    compressor.replacementAnalysis = setting.replacementAnalysis;
    compressor.statisticsSplit = setting.statisticsSplit;
    compressor.threadCount = threads;
    BlockPlan plan = threeBlocks(size);
    compressor.refineBlockCodeLengths(padded.data(), size, plan, nullptr);
    VectorSink sink;
    BitWriter writer(sink);
    ProgressReport progress;
    if (reports != nullptr) progress = [reports](std::uint64_t percent) { reports->push_back(percent); };
    compressor.encodeImageData(padded.data(), size, plan, writer, progress);
    writer.flush();
    return sink.bytes;
}

}  // namespace

TEST(FollowPathThreads, ChunksPreparedAheadWriteTheSerialStream) {
    const std::vector<std::uint8_t> data = manyChunks();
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
        ASSERT_GT(serialReports.size(), 5u) << "several chunks";
        for (const std::uint32_t threads : {2u, 3u}) {
            std::vector<std::uint64_t> reports;
            EXPECT_EQ(compress(padded, size, setting, threads, &reports), serial) << threads << " threads";
            // The same reports, in the same order, from the writing thread.
            EXPECT_EQ(reports, serialReports) << threads << " threads";
        }
    }
}

TEST(FollowPathThreads, AFailedWriteStopsThePreparingThread) {
    const std::vector<std::uint8_t> data = manyChunks();
    std::vector<std::uint8_t> padded = data;
    padded.resize(data.size() + MatchFinder::dataSpare, 0);
    const auto size = static_cast<std::uint32_t>(data.size());
    for (const std::size_t limit : {std::size_t{0}, std::size_t{20000}, std::size_t{150000}}) {
        SCOPED_TRACE(testing::Message() << "sink full after " << limit << " bytes");
        DeflateCompressor compressor;
        compressor.threadCount = 2;
        BlockPlan plan = threeBlocks(size);
        compressor.refineBlockCodeLengths(padded.data(), size, plan, nullptr);
        FailingSink sink(limit);
        BitWriter writer(sink);
        try {
            compressor.encodeImageData(padded.data(), size, plan, writer, nullptr);
            writer.flush();
            ADD_FAILURE() << "the failure did not arrive";
        } catch (const std::runtime_error& error) {
            EXPECT_EQ(std::string(error.what()), "sink full");
        }
        // An abort from the progress report on the writing side, too.
        DeflateCompressor again;
        again.threadCount = 2;
        BlockPlan other = threeBlocks(size);
        again.refineBlockCodeLengths(padded.data(), size, other, nullptr);
        VectorSink collected;
        BitWriter full(collected);
        std::uint32_t calls = 0;
        const ProgressReport stopEarly = [&calls, limit](std::uint64_t) {
            if (++calls > 1 + limit / 50000) throw std::runtime_error("stopped");
        };
        EXPECT_THROW(again.encodeImageData(padded.data(), size, other, full, stopEarly), std::runtime_error);
    }
}
