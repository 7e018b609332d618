// The readers tell a field cut short by the end of the file from a whole one
// by asking, after reading it, whether the input has ended: only a read or
// skip that comes up short ends it, and nothing comes after that.
#include "image/ByteInput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// A source that hands out at most piece bytes per fetch, as a pipe does, and
// cannot tell its length.
class PipeInput : public ByteInput {
public:
    PipeInput(std::vector<std::uint8_t> bytes, std::size_t piece) : bytes(std::move(bytes)), piece(piece) {}

protected:
    std::size_t fetch(std::uint8_t* destination, std::size_t count) override {
        ++fetches;
        const std::size_t run = std::min({count, piece, bytes.size() - position});
        std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(position),
                  bytes.begin() + static_cast<std::ptrdiff_t>(position + run), destination);
        position += run;
        return run;
    }
    std::int64_t bytesLeft() const override { return -1; }

public:
    std::size_t fetches = 0;

private:
    std::vector<std::uint8_t> bytes;
    std::size_t piece;
    std::size_t position = 0;
};

}  // namespace

TEST(ByteInput, OnlyAShortReadOrSkipEndsTheInput) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7};
    struct Step {
        char kind;  // 'r' read, 's' skip
        std::size_t count;
        std::size_t got;
        bool endedAfter;
        std::int64_t remainingAfter;
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"exactly to the end", {{'r', 3, 3, false, 4}, {'r', 4, 4, false, 0}, {'r', 0, 0, false, 0}, {'r', 1, 0, true, 0}}},
        {"past the end", {{'r', 5, 5, false, 2}, {'r', 4, 2, true, 0}, {'r', 2, 0, true, 0}}},
        {"skips", {{'s', 2, 2, false, 5}, {'r', 1, 1, false, 4}, {'s', 9, 4, true, 0}, {'s', 1, 0, true, 0}}},
        {"nothing asked ends nothing", {{'r', 0, 0, false, 7}, {'s', 0, 0, false, 7}, {'r', 7, 7, false, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MemoryInput input(bytes);
        std::size_t consumed = 0;
        for (const Step& step : c.steps) {
            std::vector<std::uint8_t> into(step.count, 0xEE);
            const std::size_t got = step.kind == 'r' ? input.read(into.data(), step.count)
                                                     : static_cast<std::size_t>(input.skip(step.count));
            EXPECT_EQ(got, step.got);
            if (step.kind == 'r') {
                for (std::size_t i = 0; i < got; ++i) EXPECT_EQ(into[i], bytes[consumed + i]);
            }
            consumed += got;
            EXPECT_EQ(input.ended(), step.endedAfter);
            EXPECT_EQ(input.remaining(), step.remainingAfter);
        }
    }
}

TEST(ByteInput, ASourceGivingPiecesIsReadWhole) {
    // A pipe that gives three bytes at a time still fills a read of ten.
    std::vector<std::uint8_t> bytes(25);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    PipeInput input(bytes, 3);
    std::vector<std::uint8_t> first(10);
    EXPECT_EQ(input.read(first.data(), first.size()), 10u);
    EXPECT_FALSE(input.ended());
    EXPECT_EQ(first, std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 10));
    EXPECT_EQ(input.remaining(), -1);
    EXPECT_EQ(input.skip(12), 12u);
    std::vector<std::uint8_t> rest(10);
    EXPECT_EQ(input.read(rest.data(), rest.size()), 3u);
    EXPECT_TRUE(input.ended());
    EXPECT_EQ(rest[0], bytes[22]);
    // Once ended, the source is not asked again.
    const std::size_t fetches = input.fetches;
    EXPECT_EQ(input.read(rest.data(), 1), 0u);
    EXPECT_EQ(input.skip(1), 0u);
    EXPECT_EQ(input.fetches, fetches);
}
