#include "deflate/FinalPass.h"

#include "deflate/BlockEmission.h"
#include "deflate/CodeTables.h"
#include "deflate/ParsePath.h"
#include "deflate/ReplacementAnalysis.h"
#include "deflate/StatisticsSplit.h"
#include "deflate/SymbolBuffer.h"
#include "deflate/TaskRunner.h"
#include "deflate/TwoSlotPipeline.h"

namespace {

// The steps of one batch that need nothing but the path and the data.
bool prepareBatch(const std::uint8_t* data, std::uint32_t dataSize, const BlockPlan& plan, PlanCursor& cursor,
                  ParsePath& path, const CompressOptions& options, SymbolBuffer& buffer, BatchCoders& coders) {
    coders.resetCounts();
    const bool final = gatherSymbols(data, dataSize, plan, cursor, path, buffer, coders);
    if (options.replacementAnalysis) decideReplacements(data, buffer, coders);
    coders.buildCodes();
    return final;
}

// The bits a block takes, written aside: a block's length does not depend
// on where in a byte it starts.
template <class Write>
std::uint64_t bitsOf(Write&& write) {
    VectorSink discard;
    BitWriter aside(discard);
    write(aside);
    return aside.bitsWritten();
}

void writeBatch(bool final, const std::uint8_t* data, const CompressOptions& options, const SymbolBuffer& buffer,
                BatchCoders& coders, BitWriter& writer) {
    if (options.statisticsSplit) {
        splitByStatistics(final, data, buffer, coders, writer);
        return;
    }
    if (options.fixedCodeWhenShorter) {
        const std::uint64_t dynamicBits = bitsOf([&](BitWriter& aside) {
            writeDynamicHeader(final, coders, aside);
            writeSymbols(buffer, data, coders, aside);
        });
        const std::uint64_t fixedBits = bitsOf([&](BitWriter& aside) { writeFixedBlock(final, buffer, data, aside); });
        // Strict: on a tie the batch keeps its own code.
        if (fixedBits < dynamicBits) {
            writeFixedBlock(final, buffer, data, writer);
            return;
        }
    }
    writeDynamicHeader(final, coders, writer);
    writeSymbols(buffer, data, coders, writer);
}

}  // namespace

void writeAlongPath(const std::uint8_t* data, std::uint32_t dataSize, const BlockPlan& plan, ParsePath& path,
                    const CompressOptions& options, BatchCoders& coders, BitWriter& writer,
                    const ProgressReport& progress, const StopRequest& stop) {
    SymbolBuffer buffer(options.replacementAnalysis, dataSize);
    PlanCursor cursor;
    if (progress) progress(0);
    bool pipelined = false;
    if (options.threadCount > 1 && dataSize >= sharedWorkMinimum) {
        // A batch's symbols, replacements and codes depend only on the path
        // and the data, so a second thread prepares the next batch while this
        // one writes the last; two sets of buffer and coders take turns. The
        // bytes written, and every report, stay on this thread and in batch order.
        SymbolBuffer secondBuffer(options.replacementAnalysis, dataSize);
        BatchCoders secondCoders;
        SymbolBuffer* buffers[2] = {&buffer, &secondBuffer};
        BatchCoders* batchCoders[2] = {&coders, &secondCoders};
        std::uint32_t ends[2] = {0, 0};
        pipelined = runTwoSlotPipeline(
            [&](unsigned slot) {
                stop.check();
                const bool final =
                    prepareBatch(data, dataSize, plan, cursor, path, options, *buffers[slot], *batchCoders[slot]);
                ends[slot] = cursor.position;
                return final;
            },
            [&](unsigned slot, bool final) {
                stop.check();
                writeBatch(final, data, options, *buffers[slot], *batchCoders[slot], writer);
                if (progress) progress(static_cast<std::uint64_t>(ends[slot]) * 100 / dataSize);
            });
    }
    if (!pipelined) {
        // One batch at a time: gather its symbols, decide replacements, build its codes, write it.
        bool final = false;
        while (!final) {
            stop.check();
            final = prepareBatch(data, dataSize, plan, cursor, path, options, buffer, coders);
            writeBatch(final, data, options, buffer, coders, writer);
            if (progress) progress(static_cast<std::uint64_t>(cursor.position) * 100 / dataSize);
        }
    }
    if (progress) progress(100);
}

bool gatherSymbols(const std::uint8_t* data, std::uint32_t dataSize, const BlockPlan& plan, PlanCursor& cursor,
                   ParsePath& path, SymbolBuffer& buffer, BatchCoders& coders) {
    const std::uint32_t blockEnd = plan.blockEnds[cursor.block];
    const std::uint16_t* pathStep = path.pathStep.data();
    const std::uint16_t* pathDistance = path.pathDistance.data();
    std::uint32_t pathCursor = path.pathCursor;
    std::uint32_t position = cursor.position;
    PngHuffmanEncoder& literalCoder = coders.literalCoder;
    PngHuffmanEncoder& distanceCoder = coders.distanceCoder;
    buffer.clear();
    while (!buffer.full() && position < blockEnd) {
        const std::uint32_t step = pathStep[pathCursor];
        const std::uint32_t distance = pathDistance[pathCursor];
        ++pathCursor;
        if (step == 1) {
            const std::uint8_t byte = data[position];
            buffer.addLiteral(byte);
            literalCoder.countSymbol(byte);
            ++position;
            continue;
        }
        std::uint32_t symbol, extraBits, extraValue;
        lengthCode(step, symbol, extraBits, extraValue);
        literalCoder.countSymbol(symbol);
        distanceCode(distance, symbol, extraBits, extraValue);
        distanceCoder.countSymbol(symbol);
        buffer.addMatch(step, distance, position);
        position += step;
    }
    path.pathCursor = pathCursor;
    literalCoder.countSymbol(endOfBlock);
    cursor.position = position;
    if (position == dataSize) return true;
    cursor.followPlan(plan, dataSize);
    return false;
}
