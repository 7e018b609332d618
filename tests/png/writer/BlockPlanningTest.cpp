// The block planner, whole and phase by phase: a plan covers every row in
// blocks of whole rows; the trial order, the thread count and parts of
// trials never change it; and the phases on small hand-made cases.
#include "png/writer/BlockPlanning.h"
#include "png/writer/PngEncoder.h"
#include "tests/support/Encoding.h"
#include "tests/support/Fixtures.h"
#include "tests/support/PngOutput.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <sstream>

namespace {

// The planner's answer for rows, as the encode driver asks for it.
struct PlannedWrite {
    OutputRows rows;
    PlanningOptions options;
    PlannedBlocks planned;
    explicit PlannedWrite(OutputRows source) : rows(std::move(source)) {}
    explicit PlannedWrite(const BitmapImage& image) : rows(rgbRowsOf(image)) {}
    void plan(const StrategyOrder& order = strategyOrder) {
        planned = planBlocks(rows, evaluateRows(rows, 0xFFFFFFFF, options.threadCount, StopRequest::none()), options,
                             StopRequest::none(), order);
    }
};

// Plans that must be the same to the byte: blocks, types, estimates and filters.
void expectSamePlan(const PlannedWrite& actual, const PlannedWrite& expected) {
    EXPECT_EQ(actual.planned.plan.blockEnds, expected.planned.plan.blockEnds);
    EXPECT_EQ(actual.planned.plan.blockTypes, expected.planned.plan.blockTypes);
    EXPECT_EQ(actual.planned.plan.blockLiteralLengths, expected.planned.plan.blockLiteralLengths);
    EXPECT_EQ(actual.planned.plan.blockDistanceLengths, expected.planned.plan.blockDistanceLengths);
    EXPECT_EQ(actual.planned.rowFilters, expected.planned.rowFilters);
}

void expectPlanCoversTheImage(const PlannedWrite& write) {
    const BlockPlan& plan = write.planned.plan;
    const std::size_t blocks = plan.blockEnds.size();
    ASSERT_GE(blocks, 1u);
    ASSERT_EQ(plan.blockTypes.size(), blocks);
    ASSERT_EQ(plan.blockLiteralLengths.size(), 286 * blocks);
    ASSERT_EQ(plan.blockDistanceLengths.size(), 30 * blocks);
    std::uint32_t previous = 0;
    for (std::size_t k = 0; k < blocks; ++k) {
        EXPECT_GT(plan.blockEnds[k], previous);
        EXPECT_EQ(plan.blockEnds[k] % (write.rows.rowBytes + 1), 0u) << "blocks hold whole rows";
        EXPECT_LE(plan.blockTypes[k], 5);
        previous = plan.blockEnds[k];
    }
    EXPECT_EQ(plan.blockEnds.back(), write.rows.filteredSize());
    for (std::uint8_t length : plan.blockLiteralLengths) {
        EXPECT_GE(length, 1);
        EXPECT_LE(length, 15);
    }
    ASSERT_EQ(write.planned.rowFilters.size(), write.rows.height);
    for (std::uint32_t row = 0; row < write.rows.height; ++row) {
        EXPECT_LE(write.planned.rowFilters[row], 4);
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
        planned.plan();
        expectPlanCoversTheImage(planned);
        if (c.height == 1) {
            EXPECT_EQ(planned.planned.plan.blockEnds.size(), 1u);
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
    planned.plan();
    expectPlanCoversTheImage(planned);
    EXPECT_EQ(decodeRgbPng(encodeToMemory(image)).rgb, rgb);
}

TEST(PlanBlocks, TrialOrderDoesNotChangeThePlan) {
    // Each trial owns its parse state, so any order of the five strategies
    // must give the same plan, filters included.
    const BitmapImage image = makeRgbImage(90, 70, makeTestPicture(90, 70, 31));
    PlannedWrite reference(image);
    reference.plan();
    StrategyOrder order = {0, 1, 2, 3, 4};
    std::mt19937 random(4);
    for (int round = 0; round < 6; ++round) {
        std::shuffle(order.begin(), order.end(), random);
        SCOPED_TRACE(testing::Message() << order[0] << order[1] << order[2] << order[3] << order[4]);
        PlannedWrite other(image);
        other.plan(order);
        expectSamePlan(other, reference);
    }
}

TEST(PlanBlocks, AGroupingFromAnotherSearchGivesThePlanOfTheEvaluation) {
    // Phase 1 depends on the evaluation alone: the grouping that a plan with
    // the fastest search leaves gives a plan with another search the same
    // plan as that search's own evaluation. Pictures of several groups, one
    // a row of 6000 pixels on its own.
    struct Case { std::uint32_t width, height; };
    for (const Case& c : {Case{120, 90}, Case{6000, 8}, Case{33, 400}}) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const BitmapImage image = makeRgbImage(c.width, c.height, makeTestPicture(c.width, c.height, c.width));
        PlannedWrite quick(image);
        quick.options.searchLimit = 1;
        RowGrouping grouping;
        quick.planned = planBlocks(quick.rows, evaluateRows(quick.rows, 0xFFFFFFFF, 1, StopRequest::none()),
                                   quick.options, StopRequest::none(), strategyOrder, &grouping);
        ASSERT_GE(grouping.groups.size(), 2u);
        EXPECT_EQ(grouping.groups.front().firstRow, 0u);
        EXPECT_EQ(grouping.groups.back().endRow, c.height);
        for (std::uint32_t searchLimit : {1u, 128u}) {
            SCOPED_TRACE(searchLimit);
            PlannedWrite evaluated(image);
            evaluated.options.searchLimit = searchLimit;
            evaluated.plan();
            PlannedWrite grouped(image);
            grouped.options.searchLimit = searchLimit;
            grouped.planned = planBlocks(grouped.rows, grouping, grouped.options, StopRequest::none());
            expectSamePlan(grouped, evaluated);
        }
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
    PlannedWrite reference(image);
    reference.plan();
    const StrategyOrder reversed = {0, 1, 2, 3, 4};
    for (std::uint32_t threads : {2u, 3u, 5u, 8u}) {
        for (bool otherOrder : {false, true}) {
            SCOPED_TRACE(testing::Message() << threads << " threads" << (otherOrder ? ", other order" : ""));
            PlannedWrite other(image);
            other.options.threadCount = threads;
            other.plan(otherOrder ? reversed : strategyOrder);
            expectSamePlan(other, reference);
        }
    }
    EXPECT_GT(reference.planned.plan.blockEnds.size(), 1u);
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
        PlannedWrite expected(image);
        expected.options.searchLimit = searchLimit;
        expected.plan();
        EXPECT_GT(expected.planned.plan.blockEnds.size(), 1u);
        for (std::uint32_t threads : {2u, 3u, 4u, 7u}) {
            SCOPED_TRACE(testing::Message() << threads << " threads, search limit " << searchLimit);
            PlannedWrite other(image);
            other.options.threadCount = threads;
            other.options.searchLimit = searchLimit;
            other.options.trialPartBytes = 4096;
            other.plan();
            expectSamePlan(other, expected);
        }
    }
}

TEST(PlanBlocks, RowsOfAnyPixelFormatArePlannedInWholeRows) {
    // Rows whose length is no multiple of 3, and pixels of 1, 2, 4, 6 and 8
    // bytes: the planner sees only rows of bytes and the filter distance.
    struct Case { const char* name; std::uint8_t colorType, bitDepth; std::uint32_t width, height; };
    const Case cases[] = {
        {"grey 1-bit", 0, 1, 77, 60},   {"grey 8-bit", 0, 8, 101, 50},  {"grey+alpha 16-bit", 4, 16, 33, 40},
        {"palette 4-bit", 3, 4, 45, 70}, {"RGBA 8-bit", 6, 8, 64, 64},   {"RGB 16-bit", 2, 16, 20, 90},
        {"RGBA 16-bit", 6, 16, 17, 50},
    };
    std::mt19937 random(23);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PixelFormat format;
        format.colorType = c.colorType;
        format.bitDepth = c.bitDepth;
        OutputRows rows = makeOutputRows(format, c.width, c.height);
        // Smooth bands with noise in the middle rows, so that strategies differ.
        for (std::uint32_t y = 0; y < c.height; ++y) {
            for (std::uint32_t i = 0; i < rows.rowBytes; ++i) {
                rows.row(y)[i] = static_cast<std::uint8_t>(y > c.height / 3 && y < c.height / 2 ? random()
                                                                                                   : (i * 3 + y) / 4);
            }
        }
        PlannedWrite serial(rows);
        serial.plan();
        expectPlanCoversTheImage(serial);
        PlannedWrite threaded(rows);
        threaded.options.threadCount = 3;
        threaded.options.trialPartBytes = 1024;
        threaded.plan();
        expectSamePlan(threaded, serial);
    }
}

TEST(PlanningPhases, BlockTypeFromSymbolsPerByte) {
    struct Case { std::uint64_t symbols, size; std::uint32_t strategy; std::uint8_t type; };
    const Case cases[] = {
        {10, 100, 0, 0},  {12, 100, 1, 0},  {13, 100, 2, 1},  {24, 100, 0, 1},  {26, 100, 0, 2},
        {49, 100, 4, 2},  {50, 100, 0, 3},  {100, 100, 2, 3}, {12, 100, 3, 0},  {13, 100, 3, 1},
        {26, 100, 3, 4},  {50, 100, 3, 5},  {0, 1, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.symbols << " symbols in " << c.size << " bytes, strategy " << c.strategy);
        EXPECT_EQ(blockType(c.symbols, c.size, c.strategy), c.type);
    }
}

namespace {

// Results of one cost per strategy for each group.
StrategyResults costTable(const std::vector<std::array<std::int64_t, 5>>& costs) {
    StrategyResults results;
    for (std::uint32_t s = 0; s < 5; ++s) {
        for (const auto& group : costs) {
            TrialResult result;
            result.cost = group[s];
            result.symbolCount = static_cast<std::uint32_t>(s);  // tells which strategy's result a group took
            results[s].push_back(result);
        }
    }
    return results;
}

std::vector<std::uint32_t> chosen(const StrategyResults& results) {
    std::vector<Group> groups(results[0].size());
    chooseStrategies(results, groups);
    std::vector<std::uint32_t> strategies;
    for (const Group& group : groups) {
        EXPECT_EQ(group.chosen.symbolCount, group.strategy) << "the group takes its strategy's result";
        strategies.push_back(group.strategy);
    }
    return strategies;
}

}  // namespace

TEST(PlanningPhases, StrategiesFollowTheCheapestPathWithSwitchPenalties) {
    struct Case { const char* name; std::vector<std::array<std::int64_t, 5>> costs; std::vector<std::uint32_t> strategies; };
    const Case cases[] = {
        {"one group: the cheapest", {{500, 400, 300, 200, 350}}, {3}},
        {"a tie: the first strategy", {{300, 300, 300, 300, 300}}, {0}},
        {"a saving below the penalty does not switch",
         {{0, 9000, 9000, 9000, 9000}, {1000, 9000, 9000, 0, 9000}, {0, 9000, 9000, 9000, 9000}},
         {0, 0, 0}},
        {"a saving above the penalty switches",
         {{0, 9000, 9000, 9000, 9000}, {5000, 9000, 9000, 0, 9000}, {5000, 9000, 9000, 0, 9000}},
         {0, 3, 3}},
        // Leaving None costs 7000 after a filtered group, entering it 2000 at most.
        {"back to None is dear",
         {{9000, 0, 9000, 9000, 9000}, {6000, 0, 9000, 9000, 9000}, {0, 6500, 9000, 9000, 9000}},
         {1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(chosen(costTable(c.costs)), c.strategies);
    }
}

TEST(PlanningPhases, StrategiesWithTheSameRowFiltersShareOneTrial) {
    // Choices per row: first candidate, second candidate. Each strategy takes
    // the results of the first strategy tried before it whose filters agree
    // on every row; one disagreeing row keeps it apart.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> choices;
        StrategyOrder order;
        StrategyOrder sources;
    };
    const Case cases[] = {
        {"every candidate Sub", {1, 1, 1, 1}, strategyOrder, {0, 4, 2, 4, 4}},
        {"every candidate Sub, None first", {1, 1, 1, 1}, {0, 1, 2, 3, 4}, {0, 1, 2, 1, 1}},
        {"second candidates all Up", {1, 2, 3, 2, 4, 2}, strategyOrder, {0, 1, 4, 3, 4}},
        {"first and second alike", {3, 3, 4, 4}, strategyOrder, {0, 1, 2, 4, 4}},
        {"one row differs", {1, 1, 1, 1, 1, 2}, strategyOrder, {0, 3, 2, 3, 4}},
        {"all apart", {3, 4, 1, 2}, strategyOrder, {0, 1, 2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rows = static_cast<std::uint32_t>(c.choices.size() / 2);
        EXPECT_EQ(trialSources(c.choices, rows, c.order), c.sources);
    }
}

TEST(PlanBlocks, SharedTrialsGiveTheResultsOfTheirOwnParse) {
    // A one-pixel-wide image whose rows all choose Sub twice over (a row of
    // one pixel has nothing to its left, so Sub keeps its bytes whatever the
    // row above), planned once as usual and once with every strategy's trial
    // parsed on its own: the trial order with the shared strategy first.
    std::vector<std::uint8_t> rgb;
    for (std::uint32_t y = 0; y < 40; ++y) {
        const auto value = static_cast<std::uint8_t>(y * 37 % 251);
        rgb.insert(rgb.end(), {value, static_cast<std::uint8_t>(value ^ 0x5A), static_cast<std::uint8_t>(y)});
    }
    const BitmapImage image = makeRgbImage(1, 40, rgb);
    const OutputRows rows = rgbRowsOf(image);
    const RowEvaluation evaluation = evaluateRows(rows, 0xFFFFFFFF, 1, StopRequest::none());
    const StrategyOrder sources = trialSources(evaluation.rowFilterChoices, rows.height, strategyOrder);
    ASSERT_NE(sources, (StrategyOrder{0, 1, 2, 3, 4})) << "the image must share a trial";
    const std::vector<std::uint64_t> groupEnds = {4 * 10, 4 * 25, 4 * 40};
    const PlanningOptions options;
    const StrategyResults shared = runStrategyTrials(rows, evaluation.rowFilterChoices, groupEnds, options, StopRequest::none());
    for (std::uint32_t strategy = 0; strategy < strategyCount; ++strategy) {
        if (sources[strategy] == strategy) continue;
        SCOPED_TRACE(testing::Message() << "strategy " << strategy << " shares " << sources[strategy]);
        // Tried first, the strategy is parsed itself; its results must be the ones it shared.
        StrategyOrder order = {strategy, 0, 0, 0, 0};
        std::uint32_t next = 1;
        for (std::uint32_t other : strategyOrder) {
            if (other != strategy) order[next++] = other;
        }
        ASSERT_EQ(trialSources(evaluation.rowFilterChoices, rows.height, order)[strategy], strategy);
        const StrategyResults own = runStrategyTrials(rows, evaluation.rowFilterChoices, groupEnds, options, StopRequest::none(), order);
        for (std::size_t g = 0; g < groupEnds.size(); ++g) {
            EXPECT_EQ(shared[strategy][g].cost, own[strategy][g].cost);
            EXPECT_EQ(shared[strategy][g].symbolCount, own[strategy][g].symbolCount);
            EXPECT_EQ(shared[strategy][g].literals, own[strategy][g].literals);
            EXPECT_EQ(shared[strategy][g].distances, own[strategy][g].distances);
        }
    }
}

TEST(PlanningPhases, RowFiltersFollowTheGroupsStrategies) {
    // Rows 0-1 strategy 2 (Up), 2-3 strategy 3 (first candidate), 4 strategy 4 (second).
    std::vector<Group> groups(3);
    groups[0].firstRow = 0, groups[0].endRow = 2, groups[0].strategy = 2;
    groups[1].firstRow = 2, groups[1].endRow = 4, groups[1].strategy = 3;
    groups[2].firstRow = 4, groups[2].endRow = 5, groups[2].strategy = 4;
    const std::vector<std::uint8_t> choices = {1, 4, 1, 4, 3, 2, 4, 1, 2, 3};
    EXPECT_EQ(finalRowFilters(groups, choices, 5), (std::vector<std::uint8_t>{2, 2, 3, 4, 3}));
}

TEST(PlanningPhases, OnlyNeighboursOfOneStrategyMerge) {
    // Four groups of the same byte mix: neighbours of one strategy merge into
    // a block, a strategy change always starts a new block.
    std::vector<Group> groups(4);
    const std::uint32_t strategies[4] = {1, 1, 2, 2};
    for (std::uint32_t g = 0; g < 4; ++g) {
        groups[g].firstRow = g;
        groups[g].endRow = g + 1;
        groups[g].size = 1000;
        groups[g].strategy = strategies[g];
        for (std::uint32_t byte = 0; byte < 64; ++byte) groups[g].chosen.literals[byte] = 15;
        groups[g].chosen.symbolCount = 960;
    }
    // A group of a wholly other byte mix does not merge even with its own strategy.
    std::vector<Group> distinct = groups;
    for (std::uint32_t byte = 0; byte < 64; ++byte) distinct[3].chosen.literals[byte] = 0;
    for (std::uint32_t byte = 128; byte < 250; ++byte) distinct[3].chosen.literals[byte] = 40;
    EXPECT_EQ(mergeSameStrategyGroups(groups), (std::vector<bool>{true, false, true, false}));
    EXPECT_EQ(groups[0].endRow, 2u);
    EXPECT_EQ(groups[0].chosen.symbolCount, 1920u);
    EXPECT_EQ(mergeSameStrategyGroups(distinct), (std::vector<bool>{true, false, true, true}));
    const BlockPlan plan = estimateBlocks(groups, {true, false, true, false}, 10);
    EXPECT_EQ(plan.blockEnds, (std::vector<std::uint32_t>{20, 40}));
}

TEST(PlanningPhases, RowsGroupWhileTheirHistogramsAgreeAndTheGroupStaysSmall) {
    struct Case { const char* name; std::vector<std::uint32_t> rowSizes; std::vector<int> mix; std::size_t groups; };
    const Case cases[] = {
        {"alike rows group", {100, 100, 100, 100}, {0, 0, 0, 0}, 1},
        {"two kinds of rows", {400, 400, 400, 400}, {0, 0, 1, 1}, 2},
        {"too large together", {20000, 20000}, {0, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchVector<std::uint32_t> histograms(286 * c.rowSizes.size(), 0);
        for (std::size_t row = 0; row < c.rowSizes.size(); ++row) {
            // Each kind of row uses its own 16 byte values, equally often.
            for (std::uint32_t value = 0; value < 16; ++value) {
                histograms[286 * row + 16 * c.mix[row] * 8 + value] = c.rowSizes[row] / 16;
            }
        }
        const std::vector<Group> groups = groupRows(c.rowSizes, histograms);
        ASSERT_EQ(groups.size(), c.groups);
        EXPECT_EQ(groups.front().firstRow, 0u);
        EXPECT_EQ(groups.back().endRow, c.rowSizes.size());
    }
}

TEST(PlanningPhases, TrialPartsStartAtGroupsLargeEnoughForAMatchToEnd) {
    // Groups of 2000 bytes but one of 100 (group 5), where no part may start:
    // a match of the part before could jump it whole.
    const std::vector<std::uint64_t> groupEnds = {2000, 4000, 6000, 8000, 10000, 10100,
                                                  12000, 14000, 16000, 18000, 20000};
    struct Case { std::uint32_t workers, partBytes; std::vector<std::uint32_t> firstGroups; };
    const Case cases[] = {
        {1, 1000, {0}},         // one thread: whole trials
        {5, 1000, {0}},         // five trials for five workers
        {10, 1000, {0, 6}},     // two parts each for ten workers
        {2, 1000, {0, 6}},      // the half lies at the short group 5: the next group
        {3, 1000, {0, 4, 8}},   // a third into the data, and two thirds
        {4, 8000, {0, 6}},      // parts of at least 8000 bytes: two
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, parts of " << c.partBytes);
        EXPECT_EQ(trialPartFirstGroups(groupEnds, 20000, c.workers, c.partBytes), c.firstGroups);
    }
}
