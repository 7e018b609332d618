// Decides, before any output, where the deflate blocks begin and end, which
// row filters each block uses, and a first estimate of each block's code
// lengths: the PNG half of planning, which knows rows and filters; the
// compressor's trial parse prices each strategy. Five phases:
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
#include "deflate/CodeLengthEstimates.h"
#include "deflate/CodeTables.h"
#include "deflate/HuffmanCost.h"
#include "deflate/MatchTree.h"
#include "deflate/TrialParse.h"
#include "png/writer/PngEncoder.h"
#include "png/writer/PngWrite.h"
#include "png/writer/WorkerThreads.h"

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <tuple>
#include <vector>

namespace {

// Phase 1 groups stay below this many bytes.
constexpr std::uint64_t groupSizeLimit = 32768;
// Rows merge while coding them together costs fewer extra bits than this.
constexpr std::int64_t rowMergeLimit = 250;
// Groups with the same strategy merge while the extra cost is below this.
constexpr std::int64_t groupMergeLimit = 1000;
// Strategies are tried in this order. Each trial owns its data and its parse
// state, so neither the order nor the thread that runs a trial changes a result.
constexpr std::array<std::uint32_t, 5> strategyOrder = {4, 3, 2, 1, 0};
// Rows evaluated per task on the threads: enough work to pay for taking a task.
constexpr std::uint32_t rowEvaluationTaskBytes = 65536;
// The strategy whose trial data equal each row's first candidate filter.
constexpr std::uint32_t firstCandidateStrategy = 3;
// Bits charged when a group uses strategy c (column) after strategy p (row):
// leaving "no filter" is dear, since unfiltered and filtered data share few matches.
constexpr std::int64_t switchPenalty[5][5] = {
    {0, 2000, 2000, 1800, 1800},
    {7000, 0, 1500, 1300, 1300},
    {7000, 1500, 0, 1300, 1300},
    {7000, 1500, 1500, 0, 1300},
    {7000, 1500, 1500, 1300, 0},
};
struct Group {
    std::uint32_t firstRow = 0;
    std::uint32_t endRow = 0;  // one past the last row
    std::uint64_t size = 0;
    std::uint32_t strategy = 0;
    TrialResult chosen;
};

// Repeatedly merges the neighbouring pair with the smallest cost below limit
// (the leftmost on ties). pairCost gives the cost of merging item a with its
// right neighbour b, or nothing when the pair may not merge; merge folds b into
// a. Returns which items survive.
std::vector<bool> mergeNeighbours(std::uint32_t count, std::int64_t limit,
                                  const std::function<std::optional<std::int64_t>(std::uint32_t, std::uint32_t)>& pairCost,
                                  const std::function<void(std::uint32_t, std::uint32_t)>& merge) {
    std::vector<std::uint32_t> next(count);
    std::vector<std::uint32_t> previous(count);
    std::vector<std::uint32_t> version(count, 0);
    std::vector<bool> alive(count, true);
    for (std::uint32_t i = 0; i < count; ++i) {
        next[i] = i + 1;
        previous[i] = i == 0 ? count : i - 1;
    }
    using Entry = std::tuple<std::int64_t, std::uint32_t, std::uint32_t>;  // cost, left item, version
    std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> queue;
    const auto offer = [&](std::uint32_t left) {
        ++version[left];
        if (next[left] >= count) return;
        const std::optional<std::int64_t> cost = pairCost(left, next[left]);
        if (cost && *cost < limit) queue.emplace(*cost, left, version[left]);
    };
    for (std::uint32_t i = 0; i + 1 < count; ++i) offer(i);
    while (!queue.empty()) {
        const auto [cost, left, entryVersion] = queue.top();
        queue.pop();
        if (!alive[left] || entryVersion != version[left] || next[left] >= count) continue;
        const std::uint32_t right = next[left];
        merge(left, right);
        alive[right] = false;
        next[left] = next[right];
        if (next[right] < count) previous[next[right]] = left;
        offer(left);
        if (previous[left] < count) offer(previous[left]);
    }
    return alive;
}

// The cost of a merge: what coding both histograms with one code adds. It is
// never negative, so 32-bit arithmetic gives it exactly even when the joint
// cost itself has wrapped past 32 bits.
std::int64_t mergeCost(const std::uint32_t* a, const std::uint32_t* b, std::uint32_t n, std::uint32_t costA,
                       std::uint32_t costB) {
    return static_cast<std::uint32_t>(mergedHistogramCost(a, b, n) - costA - costB);
}

std::uint8_t blockType(std::uint64_t symbolCount, std::uint64_t size, std::uint32_t strategy) {
    // Symbols per byte, in ranges below 1/8, 1/4, 1/2 and above: few symbols
    // mean long matches, many mean mostly literals.
    std::uint32_t range = 3;
    if (8 * symbolCount < size) {
        range = 0;
    } else if (4 * symbolCount < size) {
        range = 1;
    } else if (2 * symbolCount < size) {
        range = 2;
    }
    static const std::uint8_t firstCandidateTypes[4] = {0, 1, 4, 5};
    return strategy == firstCandidateStrategy ? firstCandidateTypes[range] : static_cast<std::uint8_t>(range);
}

// Phase 1b: neighbouring rows whose histograms code almost as cheaply
// together as apart become groups below groupSizeLimit bytes. Uses the row
// histograms as scratch.
std::vector<Group> groupRows(const std::vector<std::uint32_t>& rowSizes, std::vector<std::uint32_t>& rowHistograms) {
    const auto rows = static_cast<std::uint32_t>(rowSizes.size());
    std::vector<std::uint64_t> rowGroupSize(rowSizes.begin(), rowSizes.end());
    std::vector<std::uint32_t> rowGroupEnd(rows);
    std::vector<std::uint32_t> rowGroupCost(rows);
    const auto rowHistogram = [&rowHistograms](std::uint32_t row) {
        return &rowHistograms[286 * static_cast<std::size_t>(row)];
    };
    for (std::uint32_t row = 0; row < rows; ++row) {
        rowGroupEnd[row] = row + 1;
        rowGroupCost[row] = histogramCost(rowHistogram(row), 256);
    }
    const std::vector<bool> rowAlive = mergeNeighbours(
        rows, rowMergeLimit,
        [&](std::uint32_t a, std::uint32_t b) -> std::optional<std::int64_t> {
            if (rowGroupSize[a] + rowGroupSize[b] >= groupSizeLimit) return std::nullopt;
            return mergeCost(rowHistogram(a), rowHistogram(b), 256, rowGroupCost[a], rowGroupCost[b]);
        },
        [&](std::uint32_t a, std::uint32_t b) {
            rowGroupSize[a] += rowGroupSize[b];
            rowGroupEnd[a] = rowGroupEnd[b];
            std::uint32_t* target = rowHistogram(a);
            const std::uint32_t* source = rowHistogram(b);
            for (std::uint32_t i = 0; i < 256; ++i) target[i] += source[i];
            rowGroupCost[a] = histogramCost(target, 256);
        });
    std::vector<Group> groups;
    for (std::uint32_t row = 0; row < rows; ++row) {
        if (!rowAlive[row]) continue;
        Group group;
        group.firstRow = row;
        group.endRow = rowGroupEnd[row];
        group.size = rowGroupSize[row];
        groups.push_back(group);
    }
    return groups;
}

// Phase 3: the cheapest path over groups x strategies with the switch
// penalties, first minimum kept; each group takes its strategy's result.
void chooseStrategies(const std::array<std::vector<TrialResult>, 5>& results, std::vector<Group>& groups) {
    const auto groupCount = static_cast<std::uint32_t>(groups.size());
    std::vector<std::array<std::int64_t, 5>> totals(groupCount);
    std::vector<std::array<std::uint8_t, 5>> predecessors(groupCount);
    for (std::uint32_t s = 0; s < 5; ++s) totals[0][s] = results[s][0].cost;
    for (std::uint32_t g = 1; g < groupCount; ++g) {
        for (std::uint32_t c = 0; c < 5; ++c) {
            std::uint32_t bestPrevious = 0;
            std::int64_t bestTotal = totals[g - 1][0] + switchPenalty[0][c];
            for (std::uint32_t p = 1; p < 5; ++p) {
                const std::int64_t total = totals[g - 1][p] + switchPenalty[p][c];
                if (total < bestTotal) {
                    bestTotal = total;
                    bestPrevious = p;
                }
            }
            totals[g][c] = results[c][g].cost + bestTotal;
            predecessors[g][c] = static_cast<std::uint8_t>(bestPrevious);
        }
    }
    std::uint32_t strategy = 0;
    for (std::uint32_t s = 1; s < 5; ++s) {
        if (totals[groupCount - 1][s] < totals[groupCount - 1][strategy]) strategy = s;
    }
    for (std::uint32_t g = groupCount; g-- > 0;) {
        groups[g].strategy = strategy;
        groups[g].chosen = results[strategy][g];
        strategy = predecessors[g][strategy];
    }
}

// The filter of every row under its group's strategy: strategies 0-2 are
// filter types, 3 takes the row's first candidate, 4 its second.
std::vector<std::uint8_t> finalRowFilters(const std::vector<Group>& groups,
                                          const std::vector<std::uint8_t>& rowFilterChoices, std::uint32_t rows) {
    std::vector<std::uint8_t> filters(rows, 0);
    for (const Group& group : groups) {
        for (std::uint32_t row = group.firstRow; row < group.endRow; ++row) {
            const std::uint8_t* choice = &rowFilterChoices[2 * static_cast<std::size_t>(row)];
            filters[row] = group.strategy <= 2 ? static_cast<std::uint8_t>(group.strategy) : choice[group.strategy - 3];
        }
    }
    return filters;
}

// Phase 4: neighbours that chose the same strategy merge while coding them
// with one code costs little more; there is no size limit here. Returns
// which groups survive as blocks.
std::vector<bool> mergeSameStrategyGroups(std::vector<Group>& groups) {
    const auto groupCount = static_cast<std::uint32_t>(groups.size());
    std::vector<std::uint32_t> groupCost(groupCount);
    for (std::uint32_t g = 0; g < groupCount; ++g) groupCost[g] = histogramCost(groups[g].chosen.literals.data(), 286);
    return mergeNeighbours(
        groupCount, groupMergeLimit,
        [&](std::uint32_t a, std::uint32_t b) -> std::optional<std::int64_t> {
            if (groups[a].strategy != groups[b].strategy) return std::nullopt;
            return mergeCost(groups[a].chosen.literals.data(), groups[b].chosen.literals.data(), 286, groupCost[a],
                             groupCost[b]);
        },
        [&](std::uint32_t a, std::uint32_t b) {
            Group& target = groups[a];
            const Group& source = groups[b];
            target.endRow = source.endRow;
            target.size += source.size;
            target.chosen.symbolCount += source.chosen.symbolCount;
            for (std::uint32_t i = 0; i < 286; ++i) target.chosen.literals[i] += source.chosen.literals[i];
            for (std::uint32_t i = 0; i < 30; ++i) target.chosen.distances[i] += source.chosen.distances[i];
            groupCost[a] = histogramCost(target.chosen.literals.data(), 286);
        });
}

// Phase 5: block ends, types and code-length estimates of the surviving groups.
void estimateBlocks(const std::vector<Group>& groups, const std::vector<bool>& alive, std::uint32_t stride,
                    BlockPlan& plan) {
    plan.blockEnds.clear();
    plan.blockTypes.clear();
    plan.blockLiteralLengths.clear();
    plan.blockDistanceLengths.clear();
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (!alive[g]) continue;
        const Group& block = groups[g];
        plan.blockEnds.push_back(block.endRow * stride);
        plan.blockTypes.push_back(blockType(block.chosen.symbolCount, block.size, block.strategy));
        std::array<std::uint32_t, 286> literals = block.chosen.literals;
        literals[256] = 1;
        const std::size_t literalOffset = plan.blockLiteralLengths.size();
        plan.blockLiteralLengths.resize(literalOffset + 286);
        estimateLiteralLengths(literals.data(), &plan.blockLiteralLengths[literalOffset]);
        const std::size_t distanceOffset = plan.blockDistanceLengths.size();
        plan.blockDistanceLengths.resize(distanceOffset + 30);
        estimateDistanceLengths(block.chosen.distances.data(), 0, &plan.blockDistanceLengths[distanceOffset]);
    }
}

}  // namespace

void PngWrite::evaluateRows() {
    const std::uint32_t rows = imageHeight;
    rowHistograms.assign(286 * static_cast<std::size_t>(rows), 0);
    rowSizes.assign(rows, 0);
    rowFilterChoices.assign(2 * static_cast<std::size_t>(rows), 0);
    // Rows are independent (each empties the quick LZ table first), so runs of
    // rows go to the threads; each worker keeps its own scratch.
    const std::uint32_t rowsPerTask = std::max<std::uint32_t>(1, rowEvaluationTaskBytes / (rowBytes + 1));
    const std::uint32_t taskCount = (rows + rowsPerTask - 1) / rowsPerTask;
    const std::uint32_t workers = workerCountFor(encoder.threadCount, taskCount);
    std::vector<RowFilterScratch> scratch(workers - 1);
    std::vector<std::uint8_t> prepared(workers, 0);
    runTasks(encoder.threadCount, taskCount, [&](std::uint32_t worker, std::uint32_t task) {
        RowFilterScratch& own = worker == 0 ? rowScratch : scratch[worker - 1];
        if (worker > 0 && !prepared[worker]) {
            prepareRowScratch(own);
            prepared[worker] = 1;
        }
        const std::uint32_t first = task * rowsPerTask;
        const std::uint32_t end = std::min(rows, first + rowsPerTask);
        for (std::uint32_t row = first; row < end; ++row) evaluateRowFilters(own, row);
    });
}

void PngWrite::runStrategyTrials(const std::vector<std::uint64_t>& groupEnds,
                                 const std::array<std::uint32_t, 5>& trialOrder,
                                 std::array<std::vector<TrialResult>, 5>& results) {
    // Each trial is a pure function of the raster and the rows' candidates:
    // it builds its own trial data and parses them with its own finder. A
    // worker reuses one buffer and one finder over the tasks it takes, and
    // builds only the rows a task reads; the calling thread's are filteredData
    // and the compressor's finder, so one thread needs no more memory than a
    // serial planner.
    DeflateCompressor& compressor = encoder.compressor;
    const std::uint32_t searchLimit = compressor.searchLimit;
    const bool replacementAnalysis = encoder.replacementAnalysis;
    const std::vector<std::uint32_t> partFirstGroups =
        trialPartFirstGroups(groupEnds, encoder.threadCount == 0 ? 1 : encoder.threadCount);
    const auto partCount = static_cast<std::uint32_t>(partFirstGroups.size());
    std::array<std::vector<TrialPart>, 5> parts;
    for (std::uint32_t s = 0; s < 5; ++s) {
        results[s].assign(groupEnds.size(), TrialResult());
        parts[s].resize(partCount);
        for (std::uint32_t j = 0; j < partCount; ++j) {
            parts[s][j].firstGroup = partFirstGroups[j];
            parts[s][j].endGroup =
                j + 1 < partCount ? partFirstGroups[j + 1] : static_cast<std::uint32_t>(groupEnds.size());
        }
    }
    const auto partStart = [&groupEnds](const TrialPart& part) {
        return part.firstGroup == 0 ? 0u : static_cast<std::uint32_t>(groupEnds[part.firstGroup - 1]);
    };
    const auto readEnd = [this](std::uint64_t end) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(dataSize, end + TrialParse::lookAhead));
    };

    // With no search limit the trials search with the maximal search's
    // finders, chosen once here: the walk's parse loop stays as it is.
    const bool maximal = searchLimit == MatchTree::searchLimit;
    std::unique_ptr<MatchTree> ownTree;
    struct TrialWorker {
        std::vector<std::uint8_t> trialData;
        std::unique_ptr<MatchFinder> finder;
        std::unique_ptr<MatchTree> tree;
    };
    std::vector<TrialWorker> trialWorkers(workerCountFor(encoder.threadCount, 5 * partCount));
    runTasks(encoder.threadCount, 5 * partCount, [&](std::uint32_t worker, std::uint32_t task) {
        const std::uint32_t strategy = trialOrder[task / partCount];
        TrialPart& part = parts[strategy][task % partCount];
        std::uint8_t* trialData = filteredData.data();
        MatchFinder* finder = nullptr;
        std::unique_ptr<MatchTree>* tree = &ownTree;
        if (worker == 0) {
            if (!maximal) finder = &compressor.matchFinderFor(trialData, dataSize);
        } else {
            TrialWorker& own = trialWorkers[worker];
            if (own.trialData.empty()) {
                own.trialData.assign(static_cast<std::size_t>(dataSize) + filteredDataSpare, 0);
                if (!maximal) own.finder = std::make_unique<MatchFinder>(own.trialData.data(), dataSize, searchLimit);
            }
            trialData = own.trialData.data();
            finder = own.finder.get();
            tree = &own.tree;
        }
        if (maximal && !*tree) *tree = std::make_unique<MatchTree>(trialData, dataSize);
        const std::uint32_t start = partStart(part);
        buildStrategyRows(strategy, start > MatchFinder::windowSize ? start - MatchFinder::windowSize : 0,
                          readEnd(groupEnds[part.endGroup - 1]), trialData);
        const TrialParse trial(trialData, dataSize, searchLimit, replacementAnalysis);
        if (maximal) {
            trial.runPart(groupEnds, part, **tree, results[strategy]);
        } else {
            trial.runPart(groupEnds, part, *finder, results[strategy]);
        }
    });

    // Each part takes over where the trial's parse before it really ended,
    // in order, on this thread with its buffer and finder.
    if (partCount == 1) return;
    std::uint8_t* ownData = filteredData.data();
    MatchFinder* ownFinder = maximal ? nullptr : &compressor.matchFinderFor(ownData, dataSize);
    if (maximal && !ownTree) ownTree = std::make_unique<MatchTree>(ownData, dataSize);
    const TrialParse trial(ownData, dataSize, searchLimit, replacementAnalysis);
    for (std::uint32_t strategy = 0; strategy < 5; ++strategy) {
        const auto prepare = [this, strategy, ownData](std::uint32_t from, std::uint32_t to) {
            buildStrategyRows(strategy, from, to, ownData);
        };
        for (std::uint32_t j = 1; j < partCount; ++j) {
            if (maximal) {
                trial.joinPart(groupEnds, parts[strategy][j - 1].end, parts[strategy][j], *ownTree, prepare,
                               results[strategy]);
            } else {
                trial.joinPart(groupEnds, parts[strategy][j - 1].end, parts[strategy][j], *ownFinder, prepare,
                               results[strategy]);
            }
        }
    }
}

std::vector<std::uint32_t> PngWrite::trialPartFirstGroups(const std::vector<std::uint64_t>& groupEnds,
                                                          std::uint32_t workers) const {
    // Parts per trial so that the trials' parts divide evenly among the
    // workers: workers / gcd(workers, 5), at least trialPartBytes each.
    std::uint32_t parts = workers % 5 == 0 ? workers / 5 : workers;
    const std::uint32_t largest = std::max<std::uint32_t>(1, dataSize / std::max<std::uint32_t>(1, trialPartBytes));
    parts = std::min(parts, largest);
    // Each part begins at the first group boundary at or past its share of the
    // data whose group is long enough to hold a match that runs into it.
    std::vector<std::uint32_t> firstGroups(1, 0);
    const auto groupCount = static_cast<std::uint32_t>(groupEnds.size());
    std::uint32_t g = 1;
    for (std::uint32_t j = 1; j < parts; ++j) {
        const std::uint64_t target = static_cast<std::uint64_t>(dataSize) * j / parts;
        while (g < groupCount &&
               (groupEnds[g - 1] < target || groupEnds[g] - groupEnds[g - 1] < TrialParse::leadGroupMinimum)) {
            ++g;
        }
        if (g >= groupCount) break;
        firstGroups.push_back(g);
        ++g;
    }
    return firstGroups;
}

std::uint32_t PngWrite::planBlocks() { return planBlocks(strategyOrder); }

std::uint32_t PngWrite::planBlocks(const std::array<std::uint32_t, 5>& trialOrder) {
    // Phase 1: row evaluation and grouping.
    evaluateRows();
    std::vector<Group> groups = groupRows(rowSizes, rowHistograms);
    rowHistograms = std::vector<std::uint32_t>();
    rowSizes = std::vector<std::uint32_t>();

    // Phase 2: a greedy parse of the whole image under each strategy.
    const std::uint64_t stride = rowBytes + 1;
    std::vector<std::uint64_t> groupEnds(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) groupEnds[g] = groups[g].endRow * stride;
    std::array<std::vector<TrialResult>, 5> results;
    runStrategyTrials(groupEnds, trialOrder, results);

    // Phase 3: one strategy per group; the rows' filters follow from it, and
    // the candidates are not needed after this.
    chooseStrategies(results, groups);
    results = std::array<std::vector<TrialResult>, 5>();
    rowFinalFilters = finalRowFilters(groups, rowFilterChoices, imageHeight);
    rowFilterChoices = std::vector<std::uint8_t>();

    // Phases 4 and 5: the blocks, their types and estimates.
    const std::vector<bool> blockAlive = mergeSameStrategyGroups(groups);
    estimateBlocks(groups, blockAlive, static_cast<std::uint32_t>(stride), plan);
    return static_cast<std::uint32_t>(plan.blockEnds.size());
}
