// The run's file work: checking and deriving the names, moving an input aside
// when the output would replace it, opening the files, and putting everything
// back when the run fails.
#include "app/CommandLine.h"
#include "app/Run.h"

#include <cstdint>
#include <iostream>

Run::Run(const std::vector<std::string>& commandLine) {
    programName = commandLine.empty() ? "Tamrix" : commandLine.front();
    if (!commandLine.empty()) arguments.assign(commandLine.begin() + 1, commandLine.end());
}

int Run::execute() {
    startTime = platform::localTimeOfDay();
    try {
        prepareFiles();
        return convertImage();
    } catch (const Stop& stop) {
        return stop.status;
    }
}

void Run::prepareFiles() {
    optionCount = countOptions(arguments);
    const std::size_t fileCount = arguments.size() - optionCount;
    if (fileCount < 1 || fileCount > 2) failWithUsage();
    const std::string& firstFile = arguments[optionCount];
    if (firstFile.size() < 5 || arguments.back().size() < 5) failWithUsage();
    if (!endsWithIgnoringCase(firstFile, ".png") && !endsWithIgnoringCase(firstFile, ".bmp")) {
        failWithUsage();
    }
    deriveOutputName();
    deriveInputName();
    moveInputAside();
    openInput();
}

void Run::deriveOutputName() {
    outputName = arguments.back();
    if (const auto stored = platform::findFile(outputName)) {
        outputName = replaceFinalComponent(outputName, *stored);
    }
    const bool outputGiven = arguments.size() - optionCount == 2;
    if (outputGiven && !endsWithIgnoringCase(outputName, ".png")) failWithUsage();
    outputName.replace(outputName.size() - 3, 3, "png");
}

void Run::deriveInputName() {
    const std::string& typed = arguments[optionCount];
    const auto stored = platform::findFile(typed);
    if (!stored) failWithMessage("Input file " + typed + " not found", 1);
    inputName = replaceFinalComponent(typed, *stored);
}

void Run::moveInputAside() {
    if (!equalIgnoringCase(inputName, outputName)) {
        readName = inputName;
        return;
    }
    readName = oldName(inputName);
    if (platform::clearFileAttributes(readName)) platform::deleteFile(readName);
    if (!platform::renameFile(inputName, readName)) {
        failWithMessage("Can't rename input file " + inputName + " to " + readName, 1);
    }
    moved = true;
}

void Run::openInput() {
    input.open(platform::nativePath(readName), std::ios::binary);
    if (!input.is_open()) failWithMessage("Can't open input file " + readName, 1);
}

void Run::openOutput(std::ofstream& output) {
    if (platform::clearFileAttributes(outputName)) platform::deleteFile(outputName);
    output.open(platform::nativePath(outputName), std::ios::binary | std::ios::trunc);
    if (!output.is_open()) failWithMessage("Can't open output file " + outputName, 1);
}

void Run::moveBack() {
    if (!moved) return;
    input.close();
    if (platform::renameFile(readName, inputName)) moved = false;
}

void Run::removeOutput(std::ofstream& output) {
    output.close();
    platform::deleteFile(outputName);
}

void Run::failWithUsage() {
    // Before any name check has passed nothing has been moved, but the unknown
    // option path reaches here with files in play.
    moveBack();
    writeUsage(std::cerr, programName);
    pause();
    throw Stop{1};
}

void Run::failWithMessage(const std::string& message, int status) {
    reportFailure(message);
    throw Stop{status};
}

void Run::reportFailure(const std::string& message) {
    // The input gets its name back before the wait, so a run interrupted at the
    // prompt still leaves the user's file where it was.
    moveBack();
    std::cerr << message << '\n' << std::flush;
    pause();
}

void Run::pause() {
    std::cerr << '\n' << "Press any key for exit" << '\n' << std::flush;
    platform::waitForKey();
}

void Run::writeElapsedTime() {
    const platform::TimeOfDay end = platform::localTimeOfDay();
    // Signed 32-bit and field by field, without the date: a run across midnight
    // reports a negative value, as the time of day goes.
    const std::int32_t elapsed = (end.hours - startTime.hours) * 3600000 +
                                 (end.minutes - startTime.minutes) * 60000 +
                                 (end.seconds - startTime.seconds) * 1000 +
                                 (end.milliseconds - startTime.milliseconds);
    std::cout << '\n' << elapsed << " milliseconds " << '\n' << std::flush;
}
