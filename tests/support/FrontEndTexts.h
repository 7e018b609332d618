// The front end's fixed texts as a user sees them, written out once for the
// tests that check its output exactly.
#pragma once

#include <regex>
#include <string>

// The empty line and the prompt that follow every failure message.
inline const std::string exitPause = "\nPress any key for exit\n";

inline std::string usageText(const std::string& program) {
    return "Usage: " + program + " [-I -F -M -P -R -S] inputFile [outputFile]\n"
           "inputFile - file type and extension BMP or PNG\n"
           "outputFile - file type and extension PNG\n"
           " -I - information of process\n"
           " -F - fasted LZ-compression\n"
           " -M - maximal LZ-compression\n"
           " -P - no use predictory\n"
           " -R - no analize replacement LZ-blocks (DEFLATE)\n"
           " -S - statistics analize LZ-block (DEFLATE)\n";
}

// A line break, the elapsed milliseconds (negative across midnight), " milliseconds ", a line break.
inline bool isElapsedTimeLine(const std::string& text) {
    return std::regex_match(text, std::regex("\n-?[0-9]+ milliseconds \n"));
}
