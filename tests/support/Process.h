// Runs a program the way a script would, with no standard input, and captures
// everything it says.
#pragma once

#include "tests/support/Files.h"

#include <sys/types.h>

#include <string>
#include <vector>

struct ProcessResult {
    int exitStatus = -1;
    std::string standardOutput;
    std::string standardError;
};

// arguments[0] is what the program sees as its name; program is the file run.
// A non-zero fileSizeLimit makes writes beyond that many bytes fail, as on a
// full disk.
ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory, unsigned long fileSizeLimit = 0);

// The built tamrix, run in directory with the given arguments (argv[0] "tamrix").
ProcessResult runTamrix(const std::vector<std::string>& arguments, const std::string& directory,
                        unsigned long fileSizeLimit = 0);

// The built tamrix started in the background, for tests that signal it in
// the middle of a run. Destruction kills a run that is still going.
class BackgroundTamrix {
public:
    // ignoredSignals are ignored when the program starts, as nohup does.
    // With holdInput, standard input is a pipe that stays open and empty, like
    // a console nobody types at; otherwise it is at its end from the start.
    BackgroundTamrix(const std::vector<std::string>& arguments, const std::string& directory,
                     const std::vector<int>& ignoredSignals = {}, bool holdInput = false);
    ~BackgroundTamrix();
    BackgroundTamrix(const BackgroundTamrix&) = delete;
    BackgroundTamrix& operator=(const BackgroundTamrix&) = delete;

    // Waits until standard output or standard error holds text; false when
    // the program ended without writing it, or after a minute.
    bool waitForOutput(const std::string& text);
    void sendSignal(int signalNumber);
    // Waits for the end of the run (a minute at most, then kills it).
    ProcessResult finish();

private:
    TempDirectory capture;
    pid_t child = -1;
    int finished = -1;
    int inputPipe = -1;  // the writing end, held open by the test
};
