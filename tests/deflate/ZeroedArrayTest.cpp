// Arrays that start as zeros without being cleared: whatever part of them is
// mapped ahead of use, every entry reads zero until written, and renewal
// takes back every write.
#include "deflate/ZeroPages.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// The first entry that is not zero, or size() when all are.
template <typename T>
std::size_t firstNonZero(const ZeroedArray<T>& array) {
    for (std::size_t i = 0; i < array.size(); ++i) {
        if (array[i] != 0) return i;
    }
    return array.size();
}

TEST(ZeroedArray, EntriesReadZeroWhateverPartIsMappedAhead) {
    // Sizes below, at and across page bounds; mapped ahead: nothing, a part,
    // all, and more than the array holds (clipped to it).
    const std::size_t sizes[] = {1, 1000, 1024, 32768, 40000};
    for (const std::size_t size : sizes) {
        for (const std::size_t ahead : {std::size_t{0}, size / 3, size, size * 2 + 4096}) {
            SCOPED_TRACE(testing::Message() << size << " entries, " << ahead << " mapped ahead");
            ZeroedArray<std::uint32_t> array(size);
            array.prefault(ahead);
            EXPECT_EQ(firstNonZero(array), size);
            array[size - 1] = 7;
            array[0] = 9;
            EXPECT_EQ(array[0], 9u);
            EXPECT_EQ(array[size - 1], size == 1 ? 9u : 7u);
        }
    }
}

TEST(ZeroedArray, RenewalTakesBackEveryWrite) {
    ZeroedArray<std::uint16_t> array(70000);
    array.prefault(array.size());
    for (std::size_t i = 0; i < array.size(); i += 997) array[i] = static_cast<std::uint16_t>(i | 1);
    ASSERT_EQ(firstNonZero(array), 0u);
    array.renew();
    EXPECT_EQ(array.size(), 70000u);
    EXPECT_EQ(firstNonZero(array), array.size());
}

}  // namespace
