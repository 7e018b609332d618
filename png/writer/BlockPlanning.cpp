#include "png/writer/BlockPlanning.h"

#include "deflate/CodeLengthEstimates.h"
#include "deflate/CountSums.h"
#include "deflate/HuffmanCost.h"
#include "deflate/Log2.h"
#include "deflate/MatchFinder.h"
#include "deflate/MatchTree.h"
#include "deflate/TaskRunner.h"
#include "png/writer/FilteredImage.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <queue>
#include <tuple>

namespace {

// Phase 1 groups stay below this many bytes.
constexpr std::uint64_t groupSizeLimit = 32768;
// Rows merge while coding them together costs fewer extra bits than this.
constexpr std::int64_t rowMergeLimit = 250;
// Groups with the same strategy merge while the extra cost is below this.
constexpr std::int64_t groupMergeLimit = 1000;
// The strategy whose trial data equal each row's first candidate filter.
constexpr std::uint32_t firstCandidateStrategy = 3;
// Bits charged when a group uses strategy c (column) after strategy p (row):
// leaving "no filter" is dear, since unfiltered and filtered data share few matches.
constexpr std::int64_t switchPenalty[strategyCount][strategyCount] = {
    {0, 2000, 2000, 1800, 1800},
    {7000, 0, 1500, 1300, 1300},
    {7000, 1500, 0, 1300, 1300},
    {7000, 1500, 1500, 0, 1300},
    {7000, 1500, 1500, 1300, 0},
};
// The single block of an unfiltered image is parsed as type 1 (see the lazy parse).
constexpr std::uint8_t singleBlockType = 1;
// Its literal estimates start from 3 bits; length symbols and distance codes get fixed guesses.
constexpr double singleBlockBaseBits = 3.0;
constexpr std::uint8_t singleBlockLengthEstimate = 6;
constexpr std::uint8_t singleBlockDistanceEstimate = 5;

// The filter of row under strategy: 0-2 are filter types, 3 and 4 take the
// row's first and second candidate (rowFilterChoices, two per row).
std::uint32_t strategyFilter(const std::vector<std::uint8_t>& rowFilterChoices, std::uint32_t strategy,
                             std::uint32_t row) {
    return strategy <= 2 ? strategy : rowFilterChoices[2 * static_cast<std::size_t>(row) + (strategy - 3)];
}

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

}  // namespace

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

std::vector<Group> groupRows(const std::vector<std::uint32_t>& rowSizes, ScratchVector<std::uint32_t>& rowHistograms) {
    const auto rows = static_cast<std::uint32_t>(rowSizes.size());
    std::vector<std::uint64_t> rowGroupSize(rowSizes.begin(), rowSizes.end());
    std::vector<std::uint32_t> rowGroupEnd(rows);
    std::vector<std::uint32_t> rowGroupCost(rows);
    const auto rowHistogram = [&rowHistograms](std::uint32_t row) {
        return &rowHistograms[literalLengthCodeCount * static_cast<std::size_t>(row)];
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
            addCounts(target, source, 256, target);
            rowGroupCost[a] = histogramCost(target, 256);
        });
    // Groups are large (a trial result each): room for all at once, so that
    // none is copied as the list grows.
    std::vector<Group> groups;
    groups.reserve(static_cast<std::size_t>(std::count(rowAlive.begin(), rowAlive.end(), true)));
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

void chooseStrategies(const StrategyResults& results, std::vector<Group>& groups) {
    // The cheapest path over groups x strategies with the switch penalties,
    // first minimum kept.
    const auto groupCount = static_cast<std::uint32_t>(groups.size());
    std::vector<std::array<std::int64_t, strategyCount>> totals(groupCount);
    std::vector<std::array<std::uint8_t, strategyCount>> predecessors(groupCount);
    for (std::uint32_t s = 0; s < strategyCount; ++s) totals[0][s] = results[s][0].cost;
    for (std::uint32_t g = 1; g < groupCount; ++g) {
        for (std::uint32_t c = 0; c < strategyCount; ++c) {
            std::uint32_t bestPrevious = 0;
            std::int64_t bestTotal = totals[g - 1][0] + switchPenalty[0][c];
            for (std::uint32_t p = 1; p < strategyCount; ++p) {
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
    for (std::uint32_t s = 1; s < strategyCount; ++s) {
        if (totals[groupCount - 1][s] < totals[groupCount - 1][strategy]) strategy = s;
    }
    for (std::uint32_t g = groupCount; g-- > 0;) {
        groups[g].strategy = strategy;
        groups[g].chosen = results[strategy][g];
        strategy = predecessors[g][strategy];
    }
}

std::vector<std::uint8_t> finalRowFilters(const std::vector<Group>& groups,
                                          const std::vector<std::uint8_t>& rowFilterChoices, std::uint32_t rows) {
    std::vector<std::uint8_t> filters(rows, 0);
    for (const Group& group : groups) {
        for (std::uint32_t row = group.firstRow; row < group.endRow; ++row) {
            filters[row] = static_cast<std::uint8_t>(strategyFilter(rowFilterChoices, group.strategy, row));
        }
    }
    return filters;
}

std::vector<bool> mergeSameStrategyGroups(std::vector<Group>& groups) {
    // Neighbours that chose the same strategy merge while coding them with
    // one code costs little more; there is no size limit here.
    const auto groupCount = static_cast<std::uint32_t>(groups.size());
    std::vector<std::uint32_t> groupCost(groupCount);
    for (std::uint32_t g = 0; g < groupCount; ++g) groupCost[g] = histogramCost(groups[g].chosen.literals.data(), literalLengthCodeCount);
    return mergeNeighbours(
        groupCount, groupMergeLimit,
        [&](std::uint32_t a, std::uint32_t b) -> std::optional<std::int64_t> {
            if (groups[a].strategy != groups[b].strategy) return std::nullopt;
            return mergeCost(groups[a].chosen.literals.data(), groups[b].chosen.literals.data(), literalLengthCodeCount, groupCost[a],
                             groupCost[b]);
        },
        [&](std::uint32_t a, std::uint32_t b) {
            Group& target = groups[a];
            const Group& source = groups[b];
            target.endRow = source.endRow;
            target.size += source.size;
            target.chosen.symbolCount += source.chosen.symbolCount;
            addCounts(target.chosen.literals.data(), source.chosen.literals.data(), literalLengthCodeCount,
                      target.chosen.literals.data());
            addCounts(target.chosen.distances.data(), source.chosen.distances.data(), distanceCodeCount,
                      target.chosen.distances.data());
            groupCost[a] = histogramCost(target.chosen.literals.data(), literalLengthCodeCount);
        });
}

BlockPlan estimateBlocks(const std::vector<Group>& groups, const std::vector<bool>& alive, std::uint32_t stride) {
    BlockPlan plan;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (!alive[g]) continue;
        const Group& block = groups[g];
        plan.blockEnds.push_back(block.endRow * stride);
        plan.blockTypes.push_back(blockType(block.chosen.symbolCount, block.size, block.strategy));
        std::array<std::uint32_t, literalLengthCodeCount> literals = block.chosen.literals;
        literals[endOfBlock] = 1;
        const std::size_t literalOffset = plan.blockLiteralLengths.size();
        plan.blockLiteralLengths.resize(literalOffset + literalLengthCodeCount);
        estimateLiteralLengths(literals.data(), &plan.blockLiteralLengths[literalOffset]);
        const std::size_t distanceOffset = plan.blockDistanceLengths.size();
        plan.blockDistanceLengths.resize(distanceOffset + distanceCodeCount);
        estimateDistanceLengths(block.chosen.distances.data(), 0, &plan.blockDistanceLengths[distanceOffset]);
    }
    return plan;
}

StrategyOrder trialSources(const std::vector<std::uint8_t>& rowFilterChoices, std::uint32_t rowCount,
                           const StrategyOrder& trialOrder) {
    StrategyOrder sources = {0, 1, 2, 3, 4};
    for (std::uint32_t i = 0; i < strategyCount; ++i) {
        const std::uint32_t strategy = trialOrder[i];
        for (std::uint32_t j = 0; j < i; ++j) {
            const std::uint32_t earlier = trialOrder[j];
            if (sources[earlier] != earlier) continue;
            std::uint32_t row = 0;
            while (row < rowCount && strategyFilter(rowFilterChoices, strategy, row) ==
                                         strategyFilter(rowFilterChoices, earlier, row)) {
                ++row;
            }
            if (row == rowCount) {
                sources[strategy] = earlier;
                break;
            }
        }
    }
    return sources;
}

StrategyResults runStrategyTrials(const OutputRows& rows, const std::vector<std::uint8_t>& rowFilterChoices,
                                  const std::vector<std::uint64_t>& groupEnds, const PlanningOptions& options,
                                  const StopRequest& stop, const StrategyOrder& trialOrder) {
    // Each trial is a pure function of the rows and their candidates: it
    // builds its own trial data and parses them with its own finder. A worker
    // reuses one buffer and one finder over the tasks it takes, and builds
    // only the rows a task reads.
    const auto dataSize = static_cast<std::uint32_t>(rows.filteredSize());
    const std::uint32_t threads = options.threadCount == 0 || dataSize < sharedWorkMinimum ? 1 : options.threadCount;
    const std::vector<std::uint32_t> partFirstGroups =
        trialPartFirstGroups(groupEnds, dataSize, threads, options.trialPartBytes);
    const auto partCount = static_cast<std::uint32_t>(partFirstGroups.size());
    StrategyResults results;
    std::array<std::vector<TrialPart>, strategyCount> parts;
    for (std::uint32_t s = 0; s < strategyCount; ++s) {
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
    const auto readEnd = [dataSize](std::uint64_t end) {
        return static_cast<std::uint32_t>(std::min<std::uint64_t>(dataSize, end + TrialParse::lookAhead));
    };
    const auto filterOf = [&rowFilterChoices](std::uint32_t strategy) {
        return [&rowFilterChoices, strategy](std::uint32_t row) {
            return strategyFilter(rowFilterChoices, strategy, row);
        };
    };
    // A trial's data follow from its rows' filters alone, so a strategy that
    // gives every row the same filter as one tried before it (a one-pixel
    // image, or rows whose candidates are all Sub) takes that one's results
    // instead of a parse of its own.
    const StrategyOrder sources = trialSources(rowFilterChoices, rows.height, trialOrder);
    std::vector<std::uint32_t> tried;
    for (std::uint32_t strategy : trialOrder) {
        if (sources[strategy] == strategy) tried.push_back(strategy);
    }
    const auto triedCount = static_cast<std::uint32_t>(tried.size());

    // With no search limit the trials search with the maximal search's
    // finder, chosen once here: the walk's parse loop stays as it is.
    const bool maximal = options.searchLimit == MatchTree::searchLimit;
    struct TrialWorker {
        std::vector<std::uint8_t> trialData;
        std::unique_ptr<MatchFinder> finder;
        std::unique_ptr<MatchTree> tree;
    };
    std::vector<TrialWorker> trialWorkers(workerCountFor(threads, triedCount * partCount));
    const auto workerOf = [&](std::uint32_t worker) -> TrialWorker& {
        TrialWorker& own = trialWorkers[worker];
        if (own.trialData.empty()) {
            own.trialData.assign(static_cast<std::size_t>(dataSize) + filteredDataSpare, 0);
            if (maximal) {
                own.tree = std::make_unique<MatchTree>(own.trialData.data(), dataSize);
            } else {
                own.finder = std::make_unique<MatchFinder>(own.trialData.data(), dataSize, options.searchLimit);
            }
        }
        return own;
    };
    runTasks(
        threads, triedCount * partCount,
        [&](std::uint32_t worker, std::uint32_t task) {
            const std::uint32_t strategy = tried[task / partCount];
            TrialPart& part = parts[strategy][task % partCount];
            TrialWorker& own = workerOf(worker);
            const std::uint32_t start = partStart(part);
            filterRowsInto(rows, filterOf(strategy), start > MatchFinder::windowSize ? start - MatchFinder::windowSize : 0,
                           readEnd(groupEnds[part.endGroup - 1]), own.trialData.data());
            const TrialParse trial(own.trialData.data(), dataSize, options.searchLimit, options.replacementAnalysis,
                                   stop);
            if (maximal) {
                trial.runPart(groupEnds, part, *own.tree, results[strategy]);
            } else {
                trial.runPart(groupEnds, part, *own.finder, results[strategy]);
            }
        },
        stop);

    // Each part takes over where the trial's parse before it really ended,
    // in order, on this thread with its buffer and finder.
    if (partCount > 1) {
        TrialWorker& own = workerOf(0);
        std::uint8_t* ownData = own.trialData.data();
        const TrialParse trial(ownData, dataSize, options.searchLimit, options.replacementAnalysis, stop);
        for (std::uint32_t strategy : tried) {
            const auto prepare = [&rows, &filterOf, strategy, ownData](std::uint32_t from, std::uint32_t to) {
                filterRowsInto(rows, filterOf(strategy), from, to, ownData);
            };
            for (std::uint32_t j = 1; j < partCount; ++j) {
                if (maximal) {
                    trial.joinPart(groupEnds, parts[strategy][j - 1].end, parts[strategy][j], *own.tree, prepare,
                                   results[strategy]);
                } else {
                    trial.joinPart(groupEnds, parts[strategy][j - 1].end, parts[strategy][j], *own.finder, prepare,
                                   results[strategy]);
                }
            }
        }
    }
    for (std::uint32_t strategy = 0; strategy < strategyCount; ++strategy) {
        if (sources[strategy] != strategy) results[strategy] = results[sources[strategy]];
    }
    return results;
}

std::vector<std::uint32_t> trialPartFirstGroups(const std::vector<std::uint64_t>& groupEnds, std::uint32_t dataSize,
                                                std::uint32_t workers, std::uint32_t trialPartBytes) {
    // Parts per trial so that the trials' parts divide evenly among the
    // workers: workers / gcd(workers, 5), at least trialPartBytes each.
    std::uint32_t parts = workers % strategyCount == 0 ? workers / strategyCount : workers;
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

namespace {

// Phases 2 to 5, on the groups of phase 1.
PlannedBlocks planGroups(const OutputRows& rows, std::vector<Group> groups, std::vector<std::uint8_t> rowFilterChoices,
                         const PlanningOptions& options, const StopRequest& stop, const StrategyOrder& trialOrder) {
    // Phase 2: a greedy parse of the whole image under each strategy.
    const std::uint64_t stride = static_cast<std::uint64_t>(rows.rowBytes) + 1;
    std::vector<std::uint64_t> groupEnds(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) groupEnds[g] = groups[g].endRow * stride;
    StrategyResults results = runStrategyTrials(rows, rowFilterChoices, groupEnds, options, stop, trialOrder);

    // Phase 3: one strategy per group; the rows' filters follow from it, and
    // the candidates are not needed after this.
    chooseStrategies(results, groups);
    results = StrategyResults();
    PlannedBlocks planned;
    planned.rowFilters = finalRowFilters(groups, rowFilterChoices, rows.height);
    rowFilterChoices = std::vector<std::uint8_t>();

    // Phases 4 and 5: the blocks, their types and estimates.
    const std::vector<bool> blockAlive = mergeSameStrategyGroups(groups);
    planned.plan = estimateBlocks(groups, blockAlive, static_cast<std::uint32_t>(stride));
    return planned;
}

}  // namespace

PlannedBlocks planBlocks(const OutputRows& rows, RowEvaluation evaluation, const PlanningOptions& options,
                         const StopRequest& stop, const StrategyOrder& trialOrder, RowGrouping* grouping) {
    // Phase 1: groups of rows.
    std::vector<Group> groups = groupRows(evaluation.rowSizes, evaluation.rowHistograms);
    evaluation.rowHistograms = ScratchVector<std::uint32_t>();
    evaluation.rowSizes = std::vector<std::uint32_t>();
    stop.check();
    if (grouping != nullptr) {
        grouping->rowFilterChoices = evaluation.rowFilterChoices;
        grouping->groups.assign(groups.begin(), groups.end());
    }
    return planGroups(rows, std::move(groups), std::move(evaluation.rowFilterChoices), options, stop, trialOrder);
}

PlannedBlocks planBlocks(const OutputRows& rows, RowGrouping grouping, const PlanningOptions& options,
                         const StopRequest& stop, const StrategyOrder& trialOrder) {
    // Groups are large (a trial result each): room for all at once.
    std::vector<Group> groups(grouping.groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) static_cast<RowSpan&>(groups[g]) = grouping.groups[g];
    return planGroups(rows, std::move(groups), std::move(grouping.rowFilterChoices), options, stop, trialOrder);
}

BlockPlan singleBlockPlan(const std::uint8_t* filtered, std::uint32_t size) {
    BlockPlan plan;
    plan.blockEnds.assign(1, size);
    plan.blockTypes.assign(1, singleBlockType);
    std::vector<std::uint8_t>& blockLiteralLengths = plan.blockLiteralLengths;
    std::vector<std::uint8_t>& blockDistanceLengths = plan.blockDistanceLengths;
    blockLiteralLengths.assign(literalLengthCodeCount, 0);
    blockDistanceLengths.assign(distanceCodeCount, 0);
    std::uint32_t counts[256] = {};
    for (std::uint32_t i = 0; i < size; ++i) ++counts[filtered[i]];
    const double total = size;
    for (std::uint32_t value = 0; value < 256; ++value) {
        if (counts[value] == 0) continue;
        const double bits = singleBlockBaseBits - log2Of(counts[value] / total);
        blockLiteralLengths[value] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(bits));
    }
    // End of block is never priced from these tables and stays 0.
    for (std::uint32_t symbol = firstLengthSymbol; symbol < literalLengthCodeCount; ++symbol) {
        blockLiteralLengths[symbol] = singleBlockLengthEstimate;
    }
    for (std::uint32_t code = 0; code < distanceCodeCount; ++code) blockDistanceLengths[code] = singleBlockDistanceEstimate;
    return plan;
}
