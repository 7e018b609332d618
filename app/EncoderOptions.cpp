/*
 * Turns the counted option arguments into encoder settings, one at a time and in order, and picks
 * a thread count from the processor count when none was given.
 */
#include "app/EncoderOptions.h"

#include "app/CommandLine.h"
#include "platform/Platform.h"

#include <algorithm>

std::uint32_t defaultThreadCount() {
    const unsigned processors = platform::processorCount();
    // 0 becomes 1 and 128 becomes 64.
    return std::clamp<std::uint32_t>(processors, 1, maxThreadCount);
}

bool applyOption(const std::string& option, PngEncoder& encoder, bool& showProgress) {
    if (isThreadOption(option)) {
        const std::uint32_t count = threadCountOf(option);
        if (count == 0) return false;
        encoder.threadCount = count;
        return true;
    }
    // Reading option[1] relies on the two-character shape the scan requires. Case matters, so -f
    // is refused; -F and -M set the same level, so the later one wins.
    switch (option[1]) {
    case 'F': encoder.setCompressionLevel(0); return true;
    case 'M': encoder.setCompressionLevel(3); return true;
    case 'P': encoder.setUseFilters(false); return true;
    case 'I': showProgress = true; return true;
    case 'R': encoder.replacementAnalysis = false; return true;
    case 'S': encoder.statisticsSplit = true; return true;
    // The exact mode chose the reader and the writer before decoding.
    case 'L': return true;
    default: return false;
    }
}

bool applyOptions(const std::vector<std::string>& arguments, std::size_t optionCount, PngEncoder& encoder,
                  bool& showProgress) {
    bool threadsGiven = false;
    for (std::size_t i = 0; i < optionCount; ++i) {
        // Settings made by earlier options stay in place when a later one is refused.
        if (!applyOption(arguments[i], encoder, showProgress)) return false;
        threadsGiven = threadsGiven || isThreadOption(arguments[i]);
    }
    if (!threadsGiven) encoder.threadCount = defaultThreadCount();
    return true;
}
