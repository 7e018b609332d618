#include "deflate/CodeTables.h"
#include "deflate/HuffmanCost.h"
#include "deflate/ReplacementRows.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

// The choice priced by Huffman costs, which passes over thresholds by their
// entropy bound, against the plain choice with the same price: the same
// threshold, price and histograms, for stretches from a few matches to
// thousands, with few and many byte values, and with matches of one length
// only, where the thresholds tie.
TEST(ReplacementRows, TheBoundPassesOverOnlyThresholdsThatCannotWin) {
    std::mt19937 random(2027);
    const auto huffmanPrice = [](const ReplacementRows::LiteralCounts& literals,
                                 const ReplacementRows::DistanceCounts& distances) {
        return static_cast<double>(histogramCost(literals.data(), literalLengthCodeCount)) +
               static_cast<double>(histogramCost(distances.data(), distanceCodeCount));
    };
    for (const std::uint32_t matches : {1u, 5u, 40u, 400u, 4000u}) {
        for (const std::uint32_t alphabet : {2u, 16u, 256u}) {
            for (const bool oneLength : {false, true}) {
                SCOPED_TRACE(testing::Message() << matches << " matches, " << alphabet << " byte values"
                                                << (oneLength ? ", one length" : ""));
                // A stretch's own literals and matches, and its short matches in the rows.
                ReplacementRows rows;
                std::vector<std::uint32_t> literals(literalLengthCodeCount, 0);
                std::vector<std::uint32_t> distances(distanceCodeCount, 0);
                for (std::uint32_t i = 0; i < matches * 3; ++i) ++literals[random() % alphabet];
                std::vector<std::uint8_t> bytes(11);
                for (std::uint32_t m = 0; m < matches; ++m) {
                    const std::uint32_t length = oneLength ? 5 : 3 + random() % 9;
                    const std::uint32_t distance = 1 + random() % (random() % 2 == 0 ? 64 : 30000);
                    std::uint32_t symbol, lengthExtra, lengthValue, code, distanceExtra, distanceValue;
                    lengthCode(length, symbol, lengthExtra, lengthValue);
                    distanceCode(distance, code, distanceExtra, distanceValue);
                    ++literals[symbol];
                    ++distances[code];
                    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(random() % alphabet);
                    rows.add(bytes.data(), length, symbol, code, lengthExtra + distanceExtra);
                }
                ReplacementRows::LiteralCounts plainLiterals{}, boundLiterals{};
                ReplacementRows::DistanceCounts plainDistances{}, boundDistances{};
                const ReplacementRows::Choice plain =
                    rows.choose(literals.data(), distances.data(), huffmanPrice, plainLiterals, plainDistances);
                const ReplacementRows::Choice bounded =
                    rows.chooseByHuffmanCost(literals.data(), distances.data(), boundLiterals, boundDistances);
                EXPECT_EQ(bounded.threshold, plain.threshold);
                EXPECT_EQ(bounded.cost, plain.cost);
                EXPECT_EQ(boundLiterals, plainLiterals);
                EXPECT_EQ(boundDistances, plainDistances);
            }
        }
    }
}
