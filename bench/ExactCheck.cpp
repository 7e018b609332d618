// Tells whether two PNG files hold the same image at full precision, for
// bench/exact-corpus, which runs it on every input and our -L output of it.
// The files are read by libpng, not by our reader, so that a fault shared by
// our reader and writer cannot hide itself: palettes are expanded, tRNS
// becomes alpha, grey is copied to red, green and blue, and every sample is
// put at the 16-bit scale (an 8-bit v as 257 v, opaque alpha where the file
// has none). Two files are equal when these samples are, whatever format
// each file stores them in.
//
// Usage: ExactCheck EXPECTED ACTUAL
// Exit status 0 when every sample is equal, 1 when one differs (the first
// difference is named on standard error), 2 when libpng refuses a file.
#include "tests/support/LibpngReference.h"

#include <cstdio>
#include <stdexcept>

namespace {

constexpr int exitEqual = 0;
constexpr int exitDifferent = 1;
constexpr int exitUnreadable = 2;

const char* const channelNames[] = {"red", "green", "blue", "alpha"};

int compareFiles(const char* expectedPath, const char* actualPath) {
    LibpngExactImage expected;
    LibpngExactImage actual;
    try {
        expected = decodeWithLibpngExact(std::string(expectedPath));
        actual = decodeWithLibpngExact(std::string(actualPath));
    } catch (const std::runtime_error& error) {
        std::fprintf(stderr, "ExactCheck: %s\n", error.what());
        return exitUnreadable;
    }
    if (expected.width != actual.width || expected.height != actual.height) {
        std::fprintf(stderr, "ExactCheck: %s is %ux%u, %s is %ux%u\n", expectedPath, expected.width,
                     expected.height, actualPath, actual.width, actual.height);
        return exitDifferent;
    }
    for (std::size_t i = 0; i < expected.samples.size(); ++i) {
        if (expected.samples[i] == actual.samples[i]) continue;
        const std::size_t pixel = i / 4;
        std::fprintf(stderr, "ExactCheck: pixel (%zu, %zu) %s: %u in %s, %u in %s\n", pixel % expected.width,
                     pixel / expected.width, channelNames[i % 4], expected.samples[i], expectedPath,
                     actual.samples[i], actualPath);
        return exitDifferent;
    }
    return exitEqual;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ExactCheck EXPECTED.png ACTUAL.png\n");
        return exitUnreadable;
    }
    return compareFiles(argv[1], argv[2]);
}
