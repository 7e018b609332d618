// Runs a program the way a script would, with no standard input, and captures
// everything it says.
#pragma once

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
