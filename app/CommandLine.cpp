/*
 * Decides what command-line arguments and file names mean by string work alone, and builds the
 * texts the program prints about itself. The option scan accepts leading arguments by their shape,
 * not by whether the letter is known, and shares its digit test with the function that extracts a
 * thread count. The name functions build new strings and leave their arguments unchanged. Nothing
 * here keeps state between calls.
 */
#include "app/CommandLine.h"

#include "platform/Platform.h"

#include <cctype>

namespace {

// Both file names must hold at least a one-letter name and a four-letter extension.
constexpr std::size_t finalComponentGuard = 5;

// std::tolower is undefined for negative values other than EOF, so where char is signed, bytes
// above 127 have to go through unsigned char first.
char lowerCase(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

std::size_t countOptions(const std::vector<std::string>& arguments) {
    std::size_t count = 0;
    // Written as count + 1 because size() - 1 would wrap for an empty list. With -F -T8 a.bmp the
    // result is 2, which is also the index of the first file name.
    while (count + 1 < arguments.size() &&
           ((arguments[count].size() == 2 && arguments[count][0] == '-') || isThreadOption(arguments[count]))) {
        ++count;
    }
    return count;
}

bool isThreadOption(const std::string& argument) {
    if (argument.size() < 3 || argument.compare(0, 2, "-T") != 0) return false;
    for (std::size_t i = 2; i < argument.size(); ++i) {
        if (argument[i] < '0' || argument[i] > '9') return false;
    }
    return true;
}

std::uint32_t threadCountOf(const std::string& argument) {
    if (!isThreadOption(argument)) return 0;
    std::uint32_t count = 0;
    for (std::size_t i = 2; i < argument.size(); ++i) {
        // count is at most 64 before this step, so the new value is at most 649 and cannot
        // overflow. -T65 goes through 6 to 65 and returns 0; -T008 gives 8.
        count = count * 10 + static_cast<std::uint32_t>(argument[i] - '0');
        // Stops before the value could wrap around to something in range.
        if (count > maxThreadCount) return 0;
    }
    return count;
}

bool equalIgnoringCase(const std::string& left, const std::string& right) {
    if (left.size() != right.size()) return false;
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (lowerCase(left[i]) != lowerCase(right[i])) return false;
    }
    return true;
}

bool endsWithIgnoringCase(const std::string& name, const std::string& suffix) {
    // The size test has to come first: for a name shorter than the suffix the subtraction would
    // wrap.
    return name.size() >= suffix.size() &&
           equalIgnoringCase(name.substr(name.size() - suffix.size()), suffix);
}

std::string replaceFinalComponent(const std::string& name, const std::string& storedName) {
    // For dir/a.png, nine characters long, the search runs back from index 3 and finds the slash
    // there, giving dir/ plus the stored name. The size test keeps the unsigned subtraction below
    // from wrapping.
    if (name.size() > finalComponentGuard) {
        const std::size_t searchEnd = name.size() - finalComponentGuard - 1;
        const std::size_t separator = name.find_last_of(platform::pathSeparators, searchEnd);
        if (separator != std::string::npos) return name.substr(0, separator + 1) + storedName;
    }
    return storedName;
}

std::string oldName(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    // photo.v2.png becomes photo.v2Old.png, while .png becomes .pngOld.
    if (dot == std::string::npos || dot == 0) return name + "Old";
    return name.substr(0, dot) + "Old" + name.substr(dot);
}

std::string temporaryName(const std::string& outputName, std::uint32_t number) {
    // Room for the 20 bytes added, well inside any file system's name limit.
    constexpr std::size_t longestKept = 200;
    const std::size_t separator = outputName.find_last_of(std::string("/") + platform::pathSeparator);
    const std::size_t componentStart = separator == std::string::npos ? 0 : separator + 1;
    std::size_t end = outputName.size();
    // Only the final component is measured; the folder part is kept whole. After the cut,
    // outputName[end] is the first byte dropped: if a three-byte character starts at offset 199 of
    // the component, offset 200 holds a continuation byte, so end steps back to 199 and the whole
    // character goes.
    if (end - componentStart > longestKept) {
        end = componentStart + longestKept;
        // Never cut a UTF-8 sequence: back up over continuation bytes.
        while (end > componentStart && (static_cast<unsigned char>(outputName[end]) & 0xC0) == 0x80) --end;
    }
    static const char hexDigits[] = "0123456789abcdef";
    std::string suffix = ".tamrix-";
    // Highest four bits first and always eight digits, so 0x1A becomes 0000001a.
    for (int shift = 28; shift >= 0; shift -= 4) suffix += hexDigits[(number >> shift) & 0xF];
    return outputName.substr(0, end) + suffix + ".tmp";
}

std::string usageMessage(const std::string& programName) {
    return "Usage: " + programName + " [-I -F -M -P -R -S] inputFile [outputFile]\n"
           "inputFile - file type and extension BMP or PNG\n"
           "outputFile - file type and extension PNG\n"
           " -I - information of process\n"
           " -F - fasted LZ-compression\n"
           " -M - maximal LZ-compression\n"
           " -P - no use predictory\n"
           " -R - no analize replacement LZ-blocks (DEFLATE)\n"
           " -S - statistics analize LZ-block (DEFLATE)\n";
}

// TAMRIX_VERSION must expand to a string literal, since it is joined to its neighbours by literal
// concatenation. The range 1 to 64 is typed out in the text and has to follow maxThreadCount if
// that changes.
std::string helpMessage(const std::string& programName) {
    return "Tamrix " TAMRIX_VERSION " - writes a BMP or PNG image as a small PNG file\n"
           "\n"
           "Usage: " + programName + " [-I -F -M -P -R -S -L] [-T<n>] inputFile [outputFile]\n"
           "inputFile - file type and extension BMP or PNG; * and ? may stand in its name\n"
           "outputFile - file type and extension PNG; by default the input's name with\n"
           "             the extension png (an input of that name is kept as nameOld.png)\n"
           " -I - show the progress of each compression pass\n"
           " -F - fastest match search\n"
           " -M - maximal match search\n"
           " -P - no row prediction (filter None on every row)\n"
           " -R - no per-match replacement analysis\n"
           " -S - split blocks where their symbol statistics change\n"
           " -L - exact: keep every sample (alpha, 16-bit, palette) and the metadata,\n"
           "      in the smallest exact format; a PNG input is never made larger\n"
           " -T<n> - use n threads, 1 to 64 (by default one per processor core);\n"
           "         every count gives the same bytes\n"
           " --help, -h - this text; --version - the version\n"
           "\n"
           "Without -L the output is 8-bit RGB: alpha is blended onto the background,\n"
           "16-bit samples keep their high byte and ancillary chunks are dropped.\n"
           "Exit status: 0 after a successful run, 1 after a failure, 128 + the signal\n"
           "number after an interrupt.\n";
}

std::string versionLine() { return std::string("Tamrix ") + TAMRIX_VERSION + "\n"; }
