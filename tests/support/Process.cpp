/*
 * Runs a program in a forked child whose output goes to files in a temporary directory, and turns
 * its wait status into one number as a shell does. runProcess blocks until the child ends and then
 * reads the files, while BackgroundTamrix keeps the process id so that a test can poll the output,
 * send signals and collect the result later. A positive child there stands for a process not yet
 * reaped. waitForOutput and finish set it to -1 once they reap it, and waitForOutput leaves the
 * exit status in finished for finish to report.
 */
#include "tests/support/Process.h"

#include "tests/support/Files.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Forks and runs program with no standard input and both output channels
// captured into files; returns the child's process id.
pid_t startChild(const std::string& program, const std::vector<std::string>& arguments,
                 const std::string& workingDirectory, const std::string& outPath, const std::string& errPath,
                 unsigned long fileSizeLimit, const std::vector<int>& ignoredSignals, int inputDescriptor = -1) {
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        const int in = inputDescriptor >= 0 ? inputDescriptor : open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The capture files are opened before chdir, so relative paths to them still refer to the
        // caller's directory. _exit skips the exit handlers and stdio buffers copied from the
        // parent, which would otherwise run or be flushed twice.
        if (in < 0 || out < 0 || err < 0 || chdir(workingDirectory.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (fileSizeLimit != 0) {
            // Writes past the limit then fail with an error instead of a signal.
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Whatever this test run was started with (a background job ignores
        // SIGINT), the program starts as from an interactive shell, apart from
        // the signals a test asks to ignore.
        sigset_t none;
        // A blocked signal mask and ignored signals both survive execv, so each has to be reset
        // here.
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) signal(signalNumber, SIG_DFL);
        // Must follow the reset to defaults, or a SIGHUP listed here would be live again.
        for (const int ignored : ignoredSignals) signal(ignored, SIG_IGN);
        // The pointers borrow from arguments, which outlives them up to execv; the list must end
        // in a null pointer.
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    return child;
}

// Blocks until the child ends. An exit with 3 gives 3, and death by SIGKILL (9) gives 128 + 9 =
// 137.
int waitForExit(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory, unsigned long fileSizeLimit) {
    TempDirectory capture;
    const std::string outPath = capture.path() + "/stdout";
    const std::string errPath = capture.path() + "/stderr";
    const pid_t child = startChild(program, arguments, workingDirectory, outPath, errPath, fileSizeLimit, {});
    ProcessResult result;
    // The files are complete only after the exit. As they are files and not pipes, a child with
    // much output cannot stall on a full buffer while nobody reads.
    result.exitStatus = waitForExit(child);
    result.standardOutput = readTextFile(outPath);
    result.standardError = readTextFile(errPath);
    return result;
}

ProcessResult runTamrix(const std::vector<std::string>& arguments, const std::string& directory,
                        unsigned long fileSizeLimit) {
    std::vector<std::string> argv{"tamrix"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProcess(TAMRIX_BINARY, argv, directory, fileSizeLimit);
}

BackgroundTamrix::BackgroundTamrix(const std::vector<std::string>& arguments, const std::string& directory,
                                   const std::vector<int>& ignoredSignals, bool holdInput) {
    std::vector<std::string> argv{"tamrix"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    // Without holdInput the -1 stays, and startChild opens /dev/null instead.
    int pipeEnds[2] = {-1, -1};
    if (holdInput && pipe(pipeEnds) != 0) throw std::runtime_error("pipe failed");
    child = startChild(TAMRIX_BINARY, argv, directory, capture.file("stdout"), capture.file("stderr"), 0,
                       ignoredSignals, pipeEnds[0]);
    if (holdInput) {
        // Only the child needs the reading end. The writing end stays open here, as closing it
        // could give the child an end of input.
        close(pipeEnds[0]);
        inputPipe = pipeEnds[1];
    }
}

BackgroundTamrix::~BackgroundTamrix() {
    if (child > 0) {
        // SIGKILL cannot be ignored, so the wait that follows comes to an end and leaves no
        // zombie.
        kill(child, SIGKILL);
        waitForExit(child);
    }
    if (inputPipe >= 0) close(inputPipe);
}

bool BackgroundTamrix::waitForOutput(const std::string& text) {
    // Generous: a sanitizer build on a busy machine is slow to start.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        // Reads both files from the start on each poll, so text that arrives in several writes is
        // still found.
        const auto written = [&] {
            return readTextFile(capture.file("stdout")).find(text) != std::string::npos ||
                   readTextFile(capture.file("stderr")).find(text) != std::string::npos;
        };
        if (written()) return true;
        int status = 0;
        if (waitpid(child, &status, WNOHANG) == child) {
            child = -1;
            finished = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            // Looks once more, since the program may have written the text between the check above
            // and its exit.
            return written();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

void BackgroundTamrix::sendSignal(int signalNumber) {
    if (child > 0) kill(child, signalNumber);
}

ProcessResult BackgroundTamrix::finish() {
    ProcessResult result;
    if (child > 0) {
        // A program that does not stop within a minute is killed, so a hang
        // shows as exit status 137 instead of stalling the tests.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs, so the loop ends once it has
        // been reaped.
        while (waitpid(child, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > deadline) kill(child, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        child = -1;
    } else {
        result.exitStatus = finished;
    }
    result.standardOutput = readTextFile(capture.file("stdout"));
    result.standardError = readTextFile(capture.file("stderr"));
    return result;
}
