#include "app/ProgressLine.h"

#include "platform/Platform.h"

#include <string>

std::uint32_t overallPercent(std::uint32_t pass, std::uint32_t passCount, std::uint32_t percent) {
    // Each quotient is rounded down on its own.
    return ((pass - 1) * 100) / passCount + percent / passCount;
}

void printProgress(BitmapImageCoder&, void*, std::uint32_t pass, std::uint32_t passCount, std::uint32_t percent,
                   bool&) {
    // Sixteen spaces wipe out whatever a longer earlier line left on the console.
    platform::writeStandardOutput(std::to_string(overallPercent(pass, passCount, percent)) + "%                \r");
}
