// The few operating-system services the front end needs, by file name. The
// program was designed for a system whose file names ignore letter case and
// whose rename never replaces a file; this layer gives the same behaviour on
// POSIX, so the front end's rules read the same everywhere. One source per
// system implements it: PlatformWin32.cpp (the wide-character API) and
// PlatformPosix.cpp.
//
// Names are UTF-8 throughout the program; the Windows layer converts them to
// UTF-16 at each system call, so every name the file system can hold works
// whatever the console's code page.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Paths
#ifdef _WIN32
// Separates directories in a path, as the system writes it.
constexpr char pathSeparator = '\\';
// Every character after which a path's final component may start: both
// slashes, which Windows accepts alike, and the colon of a drive prefix
// (C:photo.bmp names photo.bmp in drive C's current directory).
constexpr const char* pathSeparators = "\\/:";
#else
constexpr char pathSeparator = '/';
constexpr const char* pathSeparators = "/";
#endif

// The path to open a named file as a stream with.
std::filesystem::path nativePath(const std::string& name);

// Command line and standard streams
// The program's arguments in UTF-8, the program name first. On Windows argv
// holds the names in the ANSI code page, which cannot spell every file name,
// so the wide command line is read instead.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Makes standard output and standard error show UTF-8 text correctly on a
// console (on Windows they write UTF-16 to it, leaving its code page alone);
// redirected output stays UTF-8 bytes. Call once, before the first output.
void prepareStandardStreams();

// Files by name
// Finds a regular file matching the final component of pattern ('*' and '?'
// allowed, letter case ignored) and returns its name as stored, without the
// directory part. Hidden entries (and on Windows system entries) never
// match; on POSIX a name starting with '.' is hidden unless the pattern's
// name starts with '.' too. Among several matches Windows gives the first
// the directory lists; POSIX takes an exact spelling, then the first in
// byte order.
std::optional<std::string> findFile(const std::string& pattern);

// Lets the owner write the file; false when it does not exist. A symbolic
// link is left as it is (and its target untouched).
bool clearFileAttributes(const std::string& path);

bool deleteFile(const std::string& path);

// Moves a file; never replaces an existing target.
bool renameFile(const std::string& from, const std::string& to);

// Time and the console
struct TimeOfDay {
    int hours;
    int minutes;
    int seconds;
    int milliseconds;
};

TimeOfDay localTimeOfDay();

// Waits for one key on a console, or for one byte when standard input is
// redirected; end of input ends the wait.
void waitForKey();

}  // namespace platform
