// The run's file work: checking and deriving the names, moving an input aside
// when the output would replace it, opening the input, writing the output under
// a temporary name and giving it its own name in one step, and putting
// everything back when the run fails or is interrupted.
#include "app/CommandLine.h"
#include "app/HandleBytes.h"
#include "app/Run.h"
#include "png/reader/AnimationProbe.h"

#include <cstdint>
#include <exception>
#include <random>
#include <string>

namespace {

// Different for every run, so that runs side by side pick different names.
std::uint32_t randomNumber() {
    std::uint32_t number = 0;
    try {
        std::random_device device;
        number = device();
    } catch (const std::exception&) {
        // No random source: the clock and the stack address still differ between runs.
    }
    const platform::TimeOfDay now = platform::localTimeOfDay();
    const auto stackAddress = reinterpret_cast<std::uintptr_t>(&number);
    return number ^ static_cast<std::uint32_t>(now.milliseconds * 1000003 + now.seconds * 7919) ^
           static_cast<std::uint32_t>(stackAddress >> 4);
}

}  // namespace

Run::Run(const std::vector<std::string>& commandLine) {
    programName = commandLine.empty() ? "Tamrix" : commandLine.front();
    if (!commandLine.empty()) arguments.assign(commandLine.begin() + 1, commandLine.end());
}

int Run::execute() {
    // First of all: from here on an interrupt only raises a flag.
    platform::installInterruptHandlers();
    startTime = platform::localTimeOfDay();
    if (answerInformationRequest()) return 0;
    try {
        prepareFiles();
        stopIfInterrupted();
        return convertImage();
    } catch (const Stop& stop) {
        // An interrupt that ended the exit pause decides the status as well.
        const int interrupted = platform::interruptStatus();
        return interrupted != 0 ? interrupted : stop.status;
    } catch (const std::exception& error) {
        // Between the steps that report their own failures only a lack of
        // memory can strike; the files are put back all the same.
        removeOutput();
        reportFailure(error.what());
        const int interrupted = platform::interruptStatus();
        return interrupted != 0 ? interrupted : 1;
    }
}

bool Run::answerInformationRequest() {
    if (arguments.size() != 1) return false;
    const std::string& argument = arguments[0];
    if (argument == "--version") {
        platform::writeStandardOutput(versionLine());
        return true;
    }
    if (argument == "--help" || argument == "-h" || (platform::helpSwitchIsSlash && argument == "/?")) {
        platform::writeStandardOutput(helpMessage(programName));
        return true;
    }
    return false;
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
    // A thread count the program cannot honour is refused before any file is
    // touched, unlike the letters, which are checked after decoding.
    for (std::size_t i = 0; i < optionCount; ++i) {
        if (isThreadOption(arguments[i]) && threadCountOf(arguments[i]) == 0) {
            failWithMessage("Thread count " + arguments[i] + " out of range (1 to " +
                                std::to_string(maxThreadCount) + ")",
                            1);
        }
    }
    for (std::size_t i = 0; i < optionCount; ++i) {
        if (arguments[i] == "-L") exactMode = true;
    }
    deriveOutputName();
    deriveInputName();
    if (exactMode) refuseAnimation();
    moveInputAside();
    openInput();
}

void Run::refuseAnimation() {
    if (!endsWithIgnoringCase(inputName, ".png")) return;
    platform::FileHandle file;
    // A file that cannot be opened or read fails later, where it always has.
    if (!platform::openFileForReading(inputName, file)) return;
    HandleInput probe(file);
    if (isAnimatedPng(probe)) {
        failWithMessage("Animated PNG files are not supported; file left as it is", 1);
    }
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
    // Another spelling of the same file (./a.png, a full path, a link) would
    // be replaced just the same, so identity counts as much as the name.
    if (!equalIgnoringCase(inputName, outputName) && !platform::sameFile(inputName, outputName)) {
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
    if (!platform::openFileForReading(readName, inputFile)) failWithMessage("Can't open input file " + readName, 1);
}

void Run::openOutput() {
    // A folder could never be replaced by the output; refuse before the work.
    if (platform::isDirectory(outputName)) failWithMessage("Can't open output file " + outputName, 1);
    // A name already taken, by a user's file or a parallel run, is never
    // opened; another number is tried instead.
    constexpr int attempts = 16;
    std::uint32_t number = randomNumber();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const std::string name = temporaryName(outputName, number);
        if (platform::createNewFile(name, outputFile)) {
            temporaryOutputName = name;
            return;
        }
        // Golden-ratio steps spread the numbers tried over the whole range.
        number += 0x9E3779B9u;
    }
    failWithMessage("Can't open output file " + outputName, 1);
}

std::string Run::commitOutput(const std::function<void(ByteInput&)>& check) {
    const std::string writeFailure = "Can't write output file " + outputName;
    try {
        HandleInput written(outputFile);
        check(written);
    } catch (const std::exception& error) {
        return error.what();
    }
    stopIfInterrupted();
    if (!platform::syncFile(outputFile) || !platform::closeFile(outputFile)) return writeFailure;
    stopIfInterrupted();
    if (!platform::replaceFile(temporaryOutputName, outputName)) {
        // Some systems refuse to replace a read-only file; the older output
        // loses its attributes only when that is what stood in the way.
        if (!platform::clearFileAttributes(outputName) || !platform::replaceFile(temporaryOutputName, outputName)) {
            return writeFailure;
        }
    }
    temporaryOutputName.clear();
    return "";
}

std::string Run::copyInputToOutput() {
    // A fresh temporary file: what the encoder wrote there goes.
    removeOutput();
    openOutput();
    HandleInput input(inputFile);
    HandleOutput output(outputFile);
    std::vector<std::uint8_t> piece(1 << 16);
    std::uint64_t copied = 0;
    for (;;) {
        const std::size_t count = input.read(piece.data(), piece.size());
        output.write(piece.data(), count);
        copied += count;
        if (count < piece.size()) break;
    }
    // Short of the file's size, a read failed rather than ended.
    std::uint64_t size = 0;
    if (!platform::fileSize(inputFile, size) || copied != size || !output.flush()) {
        return "Can't write output file " + outputName;
    }
    return "";
}

void Run::moveBack() {
    if (!moved) return;
    platform::closeFile(inputFile);
    if (platform::renameFile(readName, inputName)) moved = false;
}

void Run::removeOutput() {
    platform::closeFile(outputFile);
    if (!temporaryOutputName.empty()) platform::deleteFile(temporaryOutputName);
    temporaryOutputName.clear();
}

void Run::stopIfInterrupted() {
    if (platform::interruptStatus() != 0) stopInterrupted();
}

void Run::stopInterrupted() {
    removeOutput();
    moveBack();
    // No exit pause: whoever interrupted wants the program gone.
    platform::writeStandardError("Interrupted - files left as they were\n");
    throw Stop{platform::interruptStatus()};
}

void Run::failWithUsage() {
    // Before any name check has passed nothing has been moved, but the unknown
    // option path reaches here with files in play.
    moveBack();
    platform::writeStandardError(usageMessage(programName));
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
    platform::writeStandardError(message + '\n');
    pause();
}

void Run::pause() {
    if (platform::interruptStatus() != 0) return;
    platform::writeStandardError("\nPress any key for exit\n");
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
    platform::writeStandardOutput('\n' + std::to_string(elapsed) + " milliseconds \n");
}
