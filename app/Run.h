// One run of the program: one input file, one output file. The run owns the
// file names, the input file and the output file for its whole length and
// undoes its own file work on every failure path and on an interrupt, so that
// an input moved aside under its "Old" name is always back under its own name
// before the program stops, and an older output is only ever replaced in one
// step by a complete, checked file.
#pragma once

#include "image/BitmapImage.h"
#include "image/ByteInput.h"
#include "image/ByteOutput.h"
#include "platform/Platform.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class PngEncoder;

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
    // --help, --version (and /? on Windows) as the only argument: answered on
    // standard output; true when the argument was one of them.
    bool answerInformationRequest();
    void prepareFiles();
    // Under -L an animation is refused before any file is touched.
    void refuseAnimation();
    void deriveOutputName();
    void deriveInputName();
    void moveInputAside();
    void openInput();
    // The output is written under a temporary name in its folder and takes
    // its own name only once complete, checked and on disk.
    void openOutput();
    void moveBack();
    void removeOutput();
    // Checks the written output with check (which reads it back and throws
    // on a difference), syncs and closes it and gives it the output's name;
    // returns the failure message, empty on success.
    std::string commitOutput(const std::function<void(ByteInput&)>& check);
    // The input's own bytes as the output, when no exact output is smaller.
    std::string copyInputToOutput();
    // Safe points: an interrupt that has arrived ends the run there.
    void stopIfInterrupted();
    [[noreturn]] void stopInterrupted();
    [[noreturn]] void failWithUsage();
    [[noreturn]] void failWithMessage(const std::string& message, int status);
    void reportFailure(const std::string& message);
    void pause();
    void writeElapsedTime();

    // Image work (RunFlow.cpp)
    int convertImage();
    // The exact mode (-L): every sample kept, the smallest exact format.
    int convertExact();
    // The options (refused with the usage text, files undone), the progress
    // line and the interrupt check, on the encoder of either mode.
    void configureEncoder(PngEncoder& encoder);
    // Runs write on the output file; the failure message, empty on success.
    std::string writeOutput(const std::function<void(ByteOutput&)>& write);

    std::string programName;
    std::vector<std::string> arguments;
    std::size_t optionCount = 0;
    // -L among the options.
    bool exactMode = false;
    platform::TimeOfDay startTime{};
    std::string outputName;
    std::string inputName;
    std::string readName;
    bool moved = false;
    platform::FileHandle inputFile;
    platform::FileHandle outputFile;
    // Empty when no temporary output exists.
    std::string temporaryOutputName;
};
