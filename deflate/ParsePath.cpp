#include "deflate/ParsePath.h"

void ParsePath::traceBack(std::uint32_t dataSize) {
    // The chosen steps are read from the last byte backwards and written,
    // back to front, into entries the walk has already passed: entry free is
    // never before entry i, so nothing unread is overwritten.
    std::int64_t i = static_cast<std::int64_t>(dataSize) - 1;
    std::int64_t free = i;
    while (i >= 0) {
        const std::uint16_t step = pathStep[i];
        // A literal's distance entry was never written: it gets a defined value.
        pathDistance[free] = step == 1 ? 0 : pathDistance[i];
        pathStep[free] = step;
        pathCursor = static_cast<std::uint32_t>(free);
        --free;
        i -= step;
    }
}
