// The few operating-system services the front end needs, by file name. The
// program was designed for a system whose file names ignore letter case and
// whose rename never replaces a file; this layer gives the same behaviour on
// POSIX, so the front end's rules read the same everywhere.
#pragma once

#include <optional>
#include <string>

namespace platform {

// Separates directories in a path.
constexpr char pathSeparator = '/';

// Finds a regular file matching the final component of pattern ('*' and '?'
// allowed, letter case ignored) and returns its name as stored, without the
// directory part. Hidden entries match only when the pattern's name starts
// with '.'. Among several matches an exact spelling wins, then the first in
// byte order.
std::optional<std::string> findFile(const std::string& pattern);

// Lets the owner write the file; false when it does not exist. A symbolic
// link is left as it is (and its target untouched).
bool clearFileAttributes(const std::string& path);

bool deleteFile(const std::string& path);

// Moves a file; never replaces an existing target.
bool renameFile(const std::string& from, const std::string& to);

struct TimeOfDay {
    int hours;
    int minutes;
    int seconds;
    int milliseconds;
};

TimeOfDay localTimeOfDay();

// Waits for one character of standard input; end of input ends the wait.
void waitForKey();

}  // namespace platform
