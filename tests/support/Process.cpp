#include "tests/support/Process.h"

#include "tests/support/Files.h"

#include <csignal>
#include <fcntl.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

ProcessResult runProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& workingDirectory, unsigned long fileSizeLimit) {
    TempDirectory capture;
    const std::string outPath = capture.path() + "/stdout";
    const std::string errPath = capture.path() + "/stderr";
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        const int in = open("/dev/null", O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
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
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ProcessResult result;
    result.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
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
