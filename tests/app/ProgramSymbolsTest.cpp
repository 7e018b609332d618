// The built program must take no logarithm from the C library: C libraries,
// and the variants glibc picks per processor, differ in the last bit, and the
// compressor's choices, so the output bytes, hang on those bits. The check
// reads the program's symbol table (imports and, for a static link, its own
// code) with the toolchain's nm. The same table shows whether the program
// includes the standard streams, which would cost every run their set-up.
#include "tests/support/Files.h"
#include "tests/support/Process.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

namespace {

// The symbol names in nm's output, without glibc's version suffix.
std::set<std::string> symbolNames(const std::string& nmOutput) {
    std::set<std::string> names;
    std::istringstream lines(nmOutput);
    std::string line;
    while (std::getline(lines, line)) {
        const std::size_t start = line.find_last_of(' ');
        std::string name = line.substr(start == std::string::npos ? 0 : start + 1);
        name = name.substr(0, name.find('@'));
        if (!name.empty()) names.insert(name);
    }
    return names;
}

// Every C library logarithm: log, logf, logl, log2, log10, log1p and their
// float, long double and internal (__log_finite, __logl...) forms.
std::set<std::string> cLibraryLogarithms(const std::set<std::string>& names) {
    static const std::regex logarithm("_*log(2|10|1p)?(f|l|f128|f64|f32x)?(_finite)?");
    std::set<std::string> found;
    for (const std::string& name : names) {
        if (std::regex_match(name, logarithm)) found.insert(name);
    }
    return found;
}

TEST(ProgramSymbolsTest, LogarithmCheckFindsEveryForm) {
    const std::string sample =
        "                 U log@GLIBC_2.29\n"
        "                 U logf@GLIBC_2.27\n"
        "                 U __log_finite@GLIBC_2.15\n"
        "0000000000401000 T log2l\n"
        "                 U log1p\n"
        "0000000000402000 T _Z10naturalLogd\n"
        "                 U blog\n"
        "                 U logb\n"
        "                 U __libc_start_main@GLIBC_2.34\n";
    const std::set<std::string> expected{"log", "logf", "__log_finite", "log2l", "log1p"};
    EXPECT_EQ(cLibraryLogarithms(symbolNames(sample)), expected);
}

// The program's symbol names as nm lists them; empty when nm failed.
std::set<std::string> programSymbols() {
    TempDirectory directory;
    const ProcessResult nm = runProcess(TAMRIX_NM, {"nm", TAMRIX_BINARY}, directory.path());
    EXPECT_EQ(nm.exitStatus, 0) << nm.standardError;
    return symbolNames(nm.standardOutput);
}

TEST(ProgramSymbolsTest, ProgramTakesNoLogarithmFromTheCLibrary) {
    const std::set<std::string> names = programSymbols();
    // Proof that nm read the program's symbols: its entry point is among them.
    ASSERT_TRUE(names.count("main")) << "no symbol table read from " << TAMRIX_BINARY;
    EXPECT_EQ(cLibraryLogarithms(names), std::set<std::string>{});
}

TEST(ProgramSymbolsTest, ProgramSetsUpNoStandardStreams) {
    // Setting up the standard streams and their locale takes a millisecond of
    // every run, more than converting a small image takes.
    const std::set<std::string> names = programSymbols();
    ASSERT_TRUE(names.count("main")) << "no symbol table read from " << TAMRIX_BINARY;
    EXPECT_EQ(names.count("_ZNSt8ios_base4InitC1Ev") + names.count("_ZNSt8ios_base4InitC2Ev"), 0u)
        << "the program includes <iostream>";
}

}  // namespace
