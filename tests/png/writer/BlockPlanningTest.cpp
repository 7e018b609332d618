#include "png/writer/PngEncoder.h"
#include "png/writer/PngWrite.h"
#include "tests/support/Encoding.h"
#include "tests/support/Fixtures.h"
#include "tests/support/PngOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <sstream>

namespace {

// One write of image, set up the way the encode driver does it.
struct PlannedWrite {
    PngEncoder encoder;
    std::ostringstream out;
    PngWrite write;
    explicit PlannedWrite(const BitmapImage& image) : write(encoder, out, image) {
        write.prepareWrite();
        encoder.compressor.searchLimit = 128;
    }
};

// Runs the planner on the write the way the encode driver does.
void plan(PngWrite& write) {
    const std::uint32_t blocks = write.planBlocks();
    ASSERT_EQ(blocks, write.plan.blockEnds.size());
}

// Plans that must be the same to the byte: blocks, types, estimates and filters.
void expectSamePlan(const PngWrite& actual, const PngWrite& expected) {
    EXPECT_EQ(actual.plan.blockEnds, expected.plan.blockEnds);
    EXPECT_EQ(actual.plan.blockTypes, expected.plan.blockTypes);
    EXPECT_EQ(actual.plan.blockLiteralLengths, expected.plan.blockLiteralLengths);
    EXPECT_EQ(actual.plan.blockDistanceLengths, expected.plan.blockDistanceLengths);
    EXPECT_EQ(actual.rowFinalFilters, expected.rowFinalFilters);
}

void expectPlanCoversTheImage(const PngWrite& encoder) {
    const std::size_t blocks = encoder.plan.blockEnds.size();
    ASSERT_GE(blocks, 1u);
    ASSERT_EQ(encoder.plan.blockTypes.size(), blocks);
    ASSERT_EQ(encoder.plan.blockLiteralLengths.size(), 286 * blocks);
    ASSERT_EQ(encoder.plan.blockDistanceLengths.size(), 30 * blocks);
    std::uint32_t previous = 0;
    for (std::size_t k = 0; k < blocks; ++k) {
        EXPECT_GT(encoder.plan.blockEnds[k], previous);
        EXPECT_EQ(encoder.plan.blockEnds[k] % (encoder.rowBytes + 1), 0u) << "blocks hold whole rows";
        EXPECT_LE(encoder.plan.blockTypes[k], 5);
        previous = encoder.plan.blockEnds[k];
    }
    EXPECT_EQ(encoder.plan.blockEnds.back(), encoder.dataSize);
    for (std::uint8_t length : encoder.plan.blockLiteralLengths) {
        EXPECT_GE(length, 1);
        EXPECT_LE(length, 15);
    }
    ASSERT_EQ(encoder.rowFinalFilters.size(), encoder.imageHeight);
    for (std::uint32_t row = 0; row < encoder.imageHeight; ++row) {
        EXPECT_LE(encoder.rowFinalFilters[row], 4);
    }
}

}  // namespace

TEST(PlanBlocks, CoversEveryRow) {
    struct Case { const char* name; std::uint32_t width, height; };
    const Case cases[] = {
        {"one row", 50, 1},
        {"one pixel wide", 1, 300},
        {"one pixel", 1, 1},
        {"picture", 120, 90},
        {"wide rows that never group", 6000, 8},  // two rows would reach 32768 bytes
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BitmapImage image = makeRgbImage(c.width, c.height, makeTestPicture(c.width, c.height, c.width));
        PlannedWrite planned(image);
        plan(planned.write);
        expectPlanCoversTheImage(planned.write);
        if (c.height == 1) {
            EXPECT_EQ(planned.write.plan.blockEnds.size(), 1u);
        }
    }
}

TEST(PlanBlocks, TallerThan65536Rows) {
    // Narrow and tall: the row and group counts must not wrap at 16 bits.
    const std::uint32_t height = 70001;
    std::vector<std::uint8_t> rgb(3 * height);
    std::mt19937 random(2);
    for (std::uint32_t y = 0; y < height; ++y) {
        // Bands of different content, so that strategies and groups change along the image.
        const std::uint8_t value = static_cast<std::uint8_t>((y / 5000) % 2 ? random() : y / 300);
        rgb[3 * y] = value;
        rgb[3 * y + 1] = static_cast<std::uint8_t>(value / 2);
        rgb[3 * y + 2] = 7;
    }
    const BitmapImage image = makeRgbImage(1, height, rgb);
    PlannedWrite planned(image);
    plan(planned.write);
    expectPlanCoversTheImage(planned.write);
    EXPECT_EQ(decodeRgbPng(encodeToMemory(image)).rgb, rgb);
}

TEST(PlanBlocks, TrialOrderDoesNotChangeThePlan) {
    // Each trial owns its parse state, so any order of the five strategies
    // must give the same plan, filters included.
    const BitmapImage image = makeRgbImage(90, 70, makeTestPicture(90, 70, 31));
    PlannedWrite planned(image);
    plan(planned.write);
    const PngWrite& reference = planned.write;
    std::array<std::uint32_t, 5> order = {0, 1, 2, 3, 4};
    std::mt19937 random(4);
    for (int round = 0; round < 6; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2] << order[3] << order[4]);
        PlannedWrite other(image);
        const PngWrite& encoder = other.write;
        other.write.planBlocks(order);
        expectSamePlan(encoder, reference);
    }
}

TEST(PlanBlocksThreads, TrialsOnThreadsGiveTheSerialPlan) {
    // Bands of different content, so that groups choose different strategies.
    const std::uint32_t width = 70, height = 160;
    std::vector<std::uint8_t> rgb = makeTestPicture(width, height, 12);
    std::mt19937 random(5);
    for (std::size_t i = 3 * width * 40; i < 3 * width * 80; ++i) rgb[i] = static_cast<std::uint8_t>(random());
    for (std::size_t i = 3 * width * 120; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i / 3 % 7);
    const BitmapImage image = makeRgbImage(width, height, rgb);
    PlannedWrite serial(image);
    plan(serial.write);
    const PngWrite& reference = serial.write;
    const std::array<std::uint32_t, 5> reversed = {0, 1, 2, 3, 4};
    for (std::uint32_t threads : {2u, 3u, 5u, 8u}) {
        for (bool otherOrder : {false, true}) {
            SCOPED_TRACE(testing::Message() << threads << " threads" << (otherOrder ? ", other order" : ""));
            PlannedWrite other(image);
            other.encoder.threadCount = threads;
            if (otherOrder) {
                other.write.planBlocks(reversed);
            } else {
                other.write.planBlocks();
            }
            expectSamePlan(other.write, reference);
        }
    }
    EXPECT_GT(reference.plan.blockEnds.size(), 1u);
}

TEST(PlanBlocksThreads, TrialsInPartsGiveTheSerialPlan) {
    // Parts as small as a few rows, so that every trial is cut into one part
    // per thread; bands of a picture, noise and one colour, whose long
    // matches run across the parts' starts.
    const std::uint32_t width = 120, height = 200;
    std::vector<std::uint8_t> rgb = makeTestPicture(width, height, 9);
    std::mt19937 random(13);
    for (std::size_t i = 3 * width * 50; i < 3 * width * 90; ++i) rgb[i] = static_cast<std::uint8_t>(random() % 16);
    std::fill(rgb.begin() + 3 * width * 120, rgb.begin() + 3 * width * 170, static_cast<std::uint8_t>(200));
    const BitmapImage image = makeRgbImage(width, height, rgb);
    for (std::uint32_t searchLimit : {1u, 128u}) {
        PlannedWrite serial(image);
        serial.encoder.compressor.searchLimit = searchLimit;
        plan(serial.write);
        const PngWrite& expected = serial.write;
        EXPECT_GT(expected.plan.blockEnds.size(), 1u);
        for (std::uint32_t threads : {2u, 3u, 4u, 7u}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, search limit " << searchLimit);
            PlannedWrite other(image);
            other.encoder.threadCount = threads;
            other.encoder.compressor.searchLimit = searchLimit;
            other.write.trialPartBytes = 4096;
            plan(other.write);
            expectSamePlan(other.write, expected);
        }
    }
}
