// The few operating-system services the front end needs: files by name, the
// identity of files, a new file written in full before it takes its name, and
// interrupts. The program was designed for a system whose file names ignore
// letter case and whose plain rename never replaces a file; this layer gives
// the same behaviour on POSIX, so the front end's rules read the same
// everywhere. Names are UTF-8 on every system. One source per system
// implements it: PlatformWin32.cpp (the wide-character API, converting names
// to UTF-16 at each call, so every name the file system can hold works
// whatever the console's code page) and PlatformPosix.cpp.
#pragma once

#include <cstddef>
#include <cstdint>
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
// Console programs of the system answer "/?" with their help.
constexpr bool helpSwitchIsSlash = true;
#else
constexpr char pathSeparator = '/';
constexpr const char* pathSeparators = "/";
constexpr bool helpSwitchIsSlash = false;
#endif

// The path the C++ library's file functions (std::filesystem, file streams) take for a name.
std::filesystem::path nativePath(const std::string& name);

// Memory
// For a run on a small image: memory it frees stays with the process for its
// next allocations, instead of going back to the system and coming again a
// page fault at a time. A large image keeps the C library's own policy,
// which hands big blocks back and so keeps the peak lower. The first
// expectedBytes the run will allocate, and the free memory the heap already
// has, are mapped at once where the system can: a fault for each page costs
// several times as much.
void keepFreedMemory(std::size_t expectedBytes);
// Notes where the program's own blocks begin on the heap; call it first in
// main, before anything is allocated. Below lie the runtimes' reserves (the
// C++ runtime's memory for throwing when memory is out), which a run never
// touches, so keepFreedMemory leaves their pages unmapped.
void noteHeapStart();
// The next stackBytes of the calling thread's stack below the caller's frame
// are mapped at once where the system can, for a run that is about to go as
// deep: the same saving as above.
void mapStackAhead(std::size_t stackBytes);

// Command line and standard streams
// The program's arguments in UTF-8, the program name first. On Windows argv
// holds the names in the ANSI code page, which cannot spell every file name,
// so the wide command line is read instead.
std::vector<std::string> commandLineArguments(int argc, char** argv);

// Makes standard output and standard error show UTF-8 text correctly on a
// console (on Windows they write UTF-16 to it, leaving its code page alone);
// redirected output stays UTF-8 bytes. Call once, before the first output.
void prepareStandardStreams();

// Writes UTF-8 text to standard output or standard error and hands it on at
// once, so that lines of both streams keep their order and a progress line
// shows as it is drawn. Redirected text goes through the C library's
// streams as it is (on Windows in text mode, each line break written as
// CR LF, as the standard streams do).
void writeStandardOutput(const std::string& text);
void writeStandardError(const std::string& text);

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

// True when both names lead to the same existing file: the same spelling, a
// symbolic link to it (links are followed) or a hard link of it. POSIX compares
// device and inode numbers; Windows the volume serial number and file index.
// False when either name does not exist or cannot be examined.
bool sameFile(const std::string& first, const std::string& second);

// True when path names an existing directory. The entry itself is examined: a
// symbolic link, even to a directory, is not one.
bool isDirectory(const std::string& path);

// An open file, owned: destruction closes it (ignoring errors). The value is a
// file descriptor on POSIX and a HANDLE on Windows; -1 means none on both.
class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept : value(other.value) { other.value = -1; }
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool isOpen() const { return value != -1; }

    std::intptr_t value = -1;
};

// Writing a file in full before it gets its name. Windows refuses to delete
// or rename a file that is open, so callers close it before deleteFile or
// replaceFile.

// Creates path as a new, empty file open for reading and writing, failing
// when anything exists under that name already (a dangling symbolic link
// included), so no other file is ever opened by it. The file gets the
// permissions any new file gets (POSIX: 0666 less the umask; not inherited by
// child processes).
bool createNewFile(const std::string& path, FileHandle& file);

// Opens an existing file for reading only; false when it cannot be opened.
bool openFileForReading(const std::string& path, FileHandle& file);

// The file's size in bytes; false when the system cannot tell it.
bool fileSize(FileHandle& file, std::uint64_t& size);

// Writes all size bytes at the current end of what this handle has written,
// carrying on after partial writes and interrupted calls; false on any
// failure (disk full, size limit, I/O error).
bool writeFile(FileHandle& file, const void* data, std::size_t size);

// Reads up to size bytes starting at offset, without moving the write
// position (Windows: ReadFile at an offset moves the file pointer of a
// synchronous handle, so the write position is kept apart); the count read
// goes to bytesRead (0 at the end of the file). Carries on after interrupted
// calls; false on a failure.
bool readFile(FileHandle& file, std::uint64_t offset, void* data, std::size_t size, std::size_t& bytesRead);

// Makes everything written so far durable on the disk (POSIX fsync, Windows
// FlushFileBuffers); false when the system reports a failure.
bool syncFile(FileHandle& file);

// Closes the handle, which is empty afterwards in every case; false when the
// system reports a failure of a delayed write. Closing an empty handle is
// harmless and succeeds.
bool closeFile(FileHandle& file);

// Gives the file from the name to, replacing an existing file of that name in
// one step: at every moment the name to holds either the old or the new
// file. Both names are in the same folder. The new name is made durable
// before returning where the system allows (POSIX: the folder is synced after
// rename; Windows: MoveFileExW with MOVEFILE_REPLACE_EXISTING and
// MOVEFILE_WRITE_THROUGH). A link named to is replaced, not followed. False
// when the rename failed; an existing file to is then untouched. Windows
// refuses to replace a read-only file: callers clear its attributes and
// retry.
bool replaceFile(const std::string& from, const std::string& to);

// Interrupts: Ctrl-C and the requests to end a process (POSIX SIGINT, SIGTERM
// and SIGHUP; Windows Ctrl-C, Ctrl-Break, console close, logoff, shutdown).
// The handlers only record that an interrupt arrived, so the run stops at its
// next safe point and undoes its file work itself. A second interrupt during
// that clean-up is recorded again and changes nothing. An interrupt ends a
// wait for a key at once (POSIX: the handlers do not restart interrupted
// system calls). On POSIX a signal that was ignored when the program started
// (nohup) stays ignored; on Windows the close, logoff and shutdown handlers
// wait (the system gives a few seconds) so that the run can finish its
// clean-up before the process ends.
void installInterruptHandlers();

// 0 while no interrupt has arrived; afterwards the exit status shells expect
// from a program stopped by it: 128 + the signal number of the first one
// (SIGINT 2, SIGHUP 1, SIGTERM 15). Windows reports Ctrl-C and Ctrl-Break as
// 130 and close, logoff and shutdown as 129, so scripts see the same numbers.
int interruptStatus();

// Processors
// How many processors the program may run on: on Linux those its processor
// affinity allows (a taskset or a container's share), asked in one system
// call where the C++ library's count reads a file of the system's, a cost
// that shows on a run over an icon; 0 when the system does not tell.
unsigned processorCount();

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
