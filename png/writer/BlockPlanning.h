// Decides, before any output, where the deflate blocks begin and end, which
// row filters each block uses, and a first estimate of each block's code
// lengths: the PNG half of planning, which knows rows and filters; the
// compressor's trial parse prices each strategy. After the row evaluation,
// five phases, each a function below that tests can call alone:
//  1. Rows are grouped bottom-up: neighbouring rows whose byte histograms code
//     almost as cheaply together as apart are merged, up to 32 KiB a group.
//  2. The whole image is parsed greedily under each of five filter strategies;
//     each group gets a cost per strategy, including what replacing its short
//     matches by literals would save.
//  3. A shortest path over groups and strategies picks one strategy per group,
//     with a penalty for switching strategy between neighbours.
//  4. Neighbouring groups with the same strategy are merged while their joint
//     Huffman cost is close to their separate costs; the groups left are the
//     blocks.
//  5. Each block gets a type from its symbols-per-byte ratio, which tunes the
//     lazy parse, and code-length estimates from its histograms.
// Every comparison is strict and scans in a fixed order, so the first
// candidate wins a tie; that fixes the output bytes.
#pragma once

#include "deflate/BlockPlan.h"
#include "deflate/StopRequest.h"
#include "deflate/TrialParse.h"
#include "png/writer/OutputRows.h"
#include "png/writer/RowEvaluation.h"

#include <array>
#include <cstdint>
#include <vector>

// The five strategies: 0-2 filter every row of a group with None, Sub or Up;
// 3 takes each row's first candidate, 4 its second.
inline constexpr std::uint32_t strategyCount = 5;
using StrategyOrder = std::array<std::uint32_t, strategyCount>;
// Strategies are tried in this order. Each trial owns its data and its parse
// state, so neither the order nor the thread that runs a trial changes a result.
inline constexpr StrategyOrder strategyOrder = {4, 3, 2, 1, 0};

struct PlanningOptions {
    std::uint32_t searchLimit = 128;
    bool replacementAnalysis = true;
    // Threads the trials may use, the caller's own included.
    std::uint32_t threadCount = 1;
    // The least data in one part of a strategy trial: a part warms its match
    // finder over the window before it, which costs a little of a parse.
    std::uint32_t trialPartBytes = 131072;
};

// The planner's answer: the block plan, and one filter type per row.
struct PlannedBlocks {
    BlockPlan plan;
    std::vector<std::uint8_t> rowFilters;
};

// All that phases 2 to 5 take from the rows' evaluation: the groups of
// phase 1 (their rows and sizes) and each row's two candidate filters. It
// depends on the rows and the permitted filters alone, not on the search, so
// another plan of the same rows may start from it.
struct RowSpan {
    std::uint32_t firstRow = 0;
    std::uint32_t endRow = 0;  // one past the last row
    std::uint64_t size = 0;
};
struct RowGrouping {
    std::vector<std::uint8_t> rowFilterChoices;
    std::vector<RowSpan> groups;
};

// The whole plan for rows, from their evaluation, which it uses up as
// scratch. With grouping, what phase 1 found is left in it as well.
PlannedBlocks planBlocks(const OutputRows& rows, RowEvaluation evaluation, const PlanningOptions& options,
                         const StopRequest& stop, const StrategyOrder& trialOrder = strategyOrder,
                         RowGrouping* grouping = nullptr);
// The plan from phase 2 on, from a grouping of the same rows that an earlier
// plan left: the same plan as from their evaluation.
PlannedBlocks planBlocks(const OutputRows& rows, RowGrouping grouping, const PlanningOptions& options,
                         const StopRequest& stop, const StrategyOrder& trialOrder = strategyOrder);

// The plan of an unfiltered image: one block of type 1 whose literal
// estimates come from the byte frequencies of the filtered data.
BlockPlan singleBlockPlan(const std::uint8_t* filtered, std::uint32_t size);

// The phases, one by one.
// A group: its rows, and from phase 3 on its strategy and that strategy's result.
struct Group : RowSpan {
    std::uint32_t strategy = 0;
    TrialResult chosen;
};
using StrategyResults = std::array<std::vector<TrialResult>, strategyCount>;

// Phase 1: groups of neighbouring rows; uses the row histograms as scratch.
std::vector<Group> groupRows(const std::vector<std::uint32_t>& rowSizes, ScratchVector<std::uint32_t>& rowHistograms);
// Phase 2: the trial parse of each strategy, taken in trialOrder; results[s]
// holds strategy s's cost per group. With more threads than trials divide
// evenly, each trial runs in parts of at least options.trialPartBytes.
StrategyResults runStrategyTrials(const OutputRows& rows, const std::vector<std::uint8_t>& rowFilterChoices,
                                  const std::vector<std::uint64_t>& groupEnds, const PlanningOptions& options,
                                  const StopRequest& stop, const StrategyOrder& trialOrder = strategyOrder);
// Phase 2: for each strategy, the one whose trial it takes the results of:
// itself, or the first strategy tried before it (in trialOrder) that gives
// every row the same filter, and so the same trial data.
StrategyOrder trialSources(const std::vector<std::uint8_t>& rowFilterChoices, std::uint32_t rowCount,
                           const StrategyOrder& trialOrder);
// The first group of each part of one trial (the first is 0), for this many
// workers, over filtered data of dataSize bytes.
std::vector<std::uint32_t> trialPartFirstGroups(const std::vector<std::uint64_t>& groupEnds, std::uint32_t dataSize,
                                                std::uint32_t workers, std::uint32_t trialPartBytes);
// Phase 3: one strategy per group, each group taking its strategy's result.
void chooseStrategies(const StrategyResults& results, std::vector<Group>& groups);
// The filter of every row under its group's strategy.
std::vector<std::uint8_t> finalRowFilters(const std::vector<Group>& groups,
                                          const std::vector<std::uint8_t>& rowFilterChoices, std::uint32_t rows);
// Phase 4: which groups survive as blocks once same-strategy neighbours merge.
std::vector<bool> mergeSameStrategyGroups(std::vector<Group>& groups);
// Phase 5: the block type of a group from its symbols, size and strategy.
std::uint8_t blockType(std::uint64_t symbolCount, std::uint64_t size, std::uint32_t strategy);
// Phase 5: block ends, types and estimates of the surviving groups; stride is
// a row's size in the filtered image.
BlockPlan estimateBlocks(const std::vector<Group>& groups, const std::vector<bool>& alive, std::uint32_t stride);
