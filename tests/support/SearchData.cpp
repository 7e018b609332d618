/*
 * Builds input bytes for the match searches, either by padding given bytes with zeros or by
 * filtering the rows of a decoded image.
 */
#include "tests/support/SearchData.h"

#include "tests/support/Files.h"
#include "tests/support/LibpngReference.h"

#include <algorithm>

SearchData paddedSearchData(std::string name, std::vector<std::uint8_t> bytes, std::size_t spare) {
    // Taken before the padding, so size counts the real bytes only.
    const auto size = static_cast<std::uint32_t>(bytes.size());
    bytes.resize(bytes.size() + spare, 0);
    return {std::move(name), std::move(bytes), size};
}

std::vector<std::uint8_t> subFilteredRows(const std::string& file, std::size_t count) {
    const LibpngImage image = decodeWithLibpng(corpusPath(file));
    const std::uint32_t stride = 3 * image.width;
    std::vector<std::uint8_t> bytes;
    for (std::uint32_t row = 0; row < image.height && bytes.size() < count; ++row) {
        bytes.push_back(1);
        const std::uint8_t* pixels = image.rgb.data() + static_cast<std::size_t>(row) * stride;
        for (std::uint32_t i = 0; i < stride; ++i) {
            // The difference to the same channel one pixel back, modulo 256: 4 after 250 gives 10.
            bytes.push_back(static_cast<std::uint8_t>(pixels[i] - (i >= 3 ? pixels[i - 3] : 0)));
        }
    }
    // Whole rows are added, so the last may overshoot count; a small image yields fewer bytes.
    bytes.resize(std::min(bytes.size(), count));
    return bytes;
}
