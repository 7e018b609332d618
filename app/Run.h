// One run of the program: one input file, one output file. The run owns the
// file names and the input stream for its whole length and undoes its own file
// work on every failure path, so that an input moved aside under its "Old"
// name is always back under its own name before the program stops.
#pragma once

#include "platform/Platform.h"

#include <cstddef>
#include <fstream>
#include <string>
#include <vector>

class Run {
public:
    // commandLine: the program name, then the arguments, in UTF-8.
    explicit Run(const std::vector<std::string>& commandLine);
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Runs the whole program and returns the exit status.
    int execute();

private:
    // Unwinds a failed run to execute() with the status it ends with.
    struct Stop {
        int status;
    };

    // File handling (FileHandling.cpp)
    void prepareFiles();
    void deriveOutputName();
    void deriveInputName();
    void moveInputAside();
    void openInput();
    void openOutput(std::ofstream& output);
    void moveBack();
    void removeOutput(std::ofstream& output);
    [[noreturn]] void failWithUsage();
    [[noreturn]] void failWithMessage(const std::string& message, int status);
    void reportFailure(const std::string& message);
    void pause();
    void writeElapsedTime();

    // Image work (RunFlow.cpp)
    int convertImage();

    std::string programName;
    std::vector<std::string> arguments;
    std::size_t optionCount = 0;
    platform::TimeOfDay startTime{};
    std::string outputName;
    std::string inputName;
    std::string readName;
    bool moved = false;
    std::ifstream input;
};
