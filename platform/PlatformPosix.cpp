#include "platform/Platform.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <pthread.h>
#include <sched.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/vfs.h>
#endif
#include <thread>
#include <vector>

namespace platform {

namespace {

char lowerCase(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// Names are UTF-8: one character is a lead byte and its continuation bytes.
const char* nextCharacter(const char* text) {
    ++text;
    while ((static_cast<unsigned char>(*text) & 0xC0) == 0x80) ++text;
    return text;
}

// Wildcard match ignoring letter case; '*' takes any run of characters, '?'
// any one character (however many bytes it has).
bool matchesPattern(const char* pattern, const char* name) {
    const char* starPattern = nullptr;
    const char* starName = nullptr;
    while (*name != '\0') {
        if (*pattern == '*') {
            starPattern = ++pattern;
            starName = name;
        } else if (*pattern == '?') {
            ++pattern;
            name = nextCharacter(name);
        } else if (*pattern != '\0' && lowerCase(*pattern) == lowerCase(*name)) {
            ++pattern;
            ++name;
        } else if (starPattern != nullptr) {
            pattern = starPattern;
            starName = nextCharacter(starName);
            name = starName;
        } else {
            return false;
        }
    }
    while (*pattern == '*') ++pattern;
    return *pattern == '\0';
}

// Whether a lookup of a name in directory finds only that exact spelling, so
// that a name found as typed is the directory's own spelling of it. Known
// only on Linux, for file systems that tell letter case apart unless a
// folder is marked to fold it; elsewhere the answer is no.
bool lookupIsExact(const std::string& directory) {
#if defined(__linux__)
    struct statfs system;
    if (statfs(directory.c_str(), &system) != 0) return false;
    constexpr unsigned long ext4 = 0xEF53;
    constexpr unsigned long tmpfs = 0x01021994;
    constexpr unsigned long btrfs = 0x9123683E;
    constexpr unsigned long overlay = 0x794C7630;
    const auto type = static_cast<unsigned long>(system.f_type);
    if (type != ext4 && type != tmpfs && type != btrfs && type != overlay) return false;
#if defined(FS_IOC_GETFLAGS) && defined(FS_CASEFOLD_FL)
    const int folder = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0) return false;
    int flags = 0;
    const bool known = ioctl(folder, FS_IOC_GETFLAGS, &flags) == 0;
    close(folder);
    return known && (flags & FS_CASEFOLD_FL) == 0;
#else
    return false;
#endif
#else
    (void)directory;
    return false;
#endif
}

// A lookup that misses costs about as much as reading this many bytes of a
// folder (ext4 and tmpfs alike: 3 to 4 us against 6 to 8 ns a byte).
constexpr std::uint64_t folderBytesPerLookup = 512;

// Whether looking up every spelling of a name with this many letters costs
// less than reading the whole folder. In a folder of thousands of files,
// reading it costs milliseconds, more than converting an icon, and a script
// converting each of them would pay that once per file.
bool spellingsCheaperThanReading(int folder, std::size_t letters) {
    if (letters >= 20) return false;
    struct stat info;
    if (fstat(folder, &info) != 0) return false;
    return (std::uint64_t{1} << letters) * folderBytesPerLookup < static_cast<std::uint64_t>(info.st_size);
}

// Where name has ASCII letters, whose case makes its spellings.
std::vector<std::size_t> letterPositions(const std::string& name) {
    std::vector<std::size_t> letters;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (std::isalpha(static_cast<unsigned char>(name[i]))) letters.push_back(i);
    }
    return letters;
}

// The first spelling of name, in byte order, that names a regular file in
// folder: the same answer as reading the folder, where lookups are exact.
// Spellings differ only in the case of the letters, so counting with the
// first letter as the highest bit, upper case as 0, lists them in byte order.
std::optional<std::string> firstSpelling(int folder, const std::string& name,
                                         const std::vector<std::size_t>& letters) {
    std::string spelling = name;
    const std::uint32_t count = std::uint32_t{1} << letters.size();
    for (std::uint32_t variant = 0; variant < count; ++variant) {
        for (std::size_t i = 0; i < letters.size(); ++i) {
            const bool lower = ((variant >> (letters.size() - 1 - i)) & 1) != 0;
            const auto c = static_cast<unsigned char>(name[letters[i]]);
            spelling[letters[i]] = static_cast<char>(lower ? std::tolower(c) : std::toupper(c));
        }
        struct stat info;
        if (fstatat(folder, spelling.c_str(), &info, 0) == 0 && S_ISREG(info.st_mode)) return spelling;
    }
    return std::nullopt;
}

}  // namespace

std::filesystem::path nativePath(const std::string& name) { return std::filesystem::path(name); }

// POSIX passes arguments as the bytes typed: UTF-8 under a UTF-8 locale.
std::vector<std::string> commandLineArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return arguments;
}

namespace {

#if defined(__linux__)
// The whole pages between from and end mapped in one call (Linux 5.14 on; an
// older kernel refuses the advice, and they come by faults as before).
void mapPagesNow(std::uintptr_t from, std::uintptr_t end) {
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t first = (from + page - 1) & ~(page - 1);
    const std::uintptr_t last = end & ~(page - 1);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE);
}
#endif

// Below this a block of the heap spans too few whole pages to be worth a call.
constexpr std::size_t smallestMappedBlock = 8192;

// The program's first block on the heap (0: not noted).
std::uintptr_t programHeapStart = 0;

}  // namespace

void keepFreedMemory(std::size_t expectedBytes) {
#ifdef __GLIBC__
    // The largest limits glibc itself would come to as big blocks come and
    // go: blocks below 32 MiB come from the heap, and its top goes back to
    // the system only past 64 MiB (by default 128 KiB, which the phases of a
    // small image cross back and forth).
    constexpr std::size_t heapBlockLimit = 32 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, heapBlockLimit);
    mallopt(M_TRIM_THRESHOLD, 64 * 1024 * 1024);
#if defined(__linux__)
    if (expectedBytes < smallestMappedBlock || expectedBytes >= heapBlockLimit) return;
    // The heap below the run's blocks is mapped as well: what decoding freed
    // there is carved first, and the parts it reserved and never wrote would
    // come a fault at a time. Pages already in memory cost the call next to
    // nothing. Not the runtimes' reserves below the program's first block,
    // though: they stay untouched, and their pages would be mapped for nothing.
    std::uintptr_t below = 0;
#if __GLIBC_PREREQ(2, 33)
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t heapStart = reinterpret_cast<std::uintptr_t>(sbrk(0)) - mallinfo2().arena;
    below = std::max(heapStart, programHeapStart & ~(page - 1));
#endif
    // A block of that size taken from the heap's top (a larger one would be
    // mapped apart from the heap), its pages mapped, and given back: it joins
    // the top again, which the limit above keeps, and the run's allocations
    // are carved from it.
    void* block = std::malloc(expectedBytes);
    if (block == nullptr) return;
    const auto blockStart = reinterpret_cast<std::uintptr_t>(block);
    const bool onHeap = below != 0 && below < blockStart && blockStart < reinterpret_cast<std::uintptr_t>(sbrk(0));
    mapPagesNow(onHeap ? below : blockStart, blockStart + expectedBytes);
    std::free(block);
#endif
#else
    (void)expectedBytes;
#endif
}

void noteHeapStart() {
#if defined(__linux__) && defined(__GLIBC__) && __GLIBC_PREREQ(2, 33)
    // The heap's top, where the next block is carved.
    programHeapStart = reinterpret_cast<std::uintptr_t>(sbrk(0)) - mallinfo2().keepcost;
#endif
}

void mapStackAhead(std::size_t stackBytes) {
#if defined(__linux__)
    // The main thread's stack is mapped well below its start (128 KiB), so
    // the range lies inside it; where it does not, the advice is refused.
    volatile char here = 0;
    const auto top = reinterpret_cast<std::uintptr_t>(&here);
    if (top > stackBytes) mapPagesNow(top - stackBytes, top);
#else
    (void)stackBytes;
#endif
}

// A terminal shows UTF-8 as it comes.
void prepareStandardStreams() {}

void writeStandardOutput(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void writeStandardError(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

std::optional<std::string> findFile(const std::string& pattern) {
    const std::size_t slash = pattern.rfind(pathSeparator);
    const std::string directory =
        slash == std::string::npos ? std::string(".") : pattern.substr(0, slash + 1);
    const std::string namePattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (namePattern.empty()) return std::nullopt;

    // A name without wildcards that is there as typed wins over every other
    // spelling; where lookups are exact, one look finds it without reading
    // the whole folder, which in a folder of thousands of files costs more
    // than converting a small image.
    const bool exact = namePattern.find_first_of("*?") == std::string::npos && lookupIsExact(directory);
    if (exact) {
        struct stat info;
        if (stat(pattern.c_str(), &info) == 0 && S_ISREG(info.st_mode)) return namePattern;
    }

    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return std::nullopt;
    if (exact) {
        const std::vector<std::size_t> letters = letterPositions(namePattern);
        if (spellingsCheaperThanReading(dirfd(dir), letters.size())) {
            std::optional<std::string> found = firstSpelling(dirfd(dir), namePattern, letters);
            closedir(dir);
            return found;
        }
    }
    const bool hiddenAllowed = namePattern[0] == '.';
    std::optional<std::string> best;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        if (name[0] == '.' && !hiddenAllowed) continue;
        if (!matchesPattern(namePattern.c_str(), name.c_str())) continue;
        struct stat info;
        const std::string path = slash == std::string::npos ? name : directory + name;
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        // Independent of the directory's own order: exact spelling first, then byte order.
        if (name == namePattern) {
            best = name;
            break;
        }
        if (!best || name < *best) best = name;
    }
    closedir(dir);
    return best;
}

bool clearFileAttributes(const std::string& path) {
    struct stat info;
    if (lstat(path.c_str(), &info) != 0) return false;
    // A link is deleted as itself; changing the permissions of whatever it
    // points to would touch a file outside the run.
    if (S_ISLNK(info.st_mode)) return true;
    return chmod(path.c_str(), info.st_mode | S_IWUSR) == 0;
}

bool deleteFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool renameFile(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
#endif
    // File systems without an atomic no-replace rename: test first.
    struct stat info;
    if (lstat(to.c_str(), &info) == 0) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool sameFile(const std::string& first, const std::string& second) {
    struct stat firstInfo, secondInfo;
    if (stat(first.c_str(), &firstInfo) != 0 || stat(second.c_str(), &secondInfo) != 0) return false;
    return firstInfo.st_dev == secondInfo.st_dev && firstInfo.st_ino == secondInfo.st_ino;
}

bool isDirectory(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool createNewFile(const std::string& path, FileHandle& file) {
    closeFile(file);
    // O_EXCL also refuses a symbolic link of that name, dangling or not.
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (descriptor < 0) return false;
    file.value = descriptor;
    return true;
}

bool openFileForReading(const std::string& path, FileHandle& file) {
    closeFile(file);
    int descriptor;
    do {
        descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) return false;
    file.value = descriptor;
    return true;
}

bool fileSize(FileHandle& file, std::uint64_t& size) {
    struct stat info;
    if (fstat(static_cast<int>(file.value), &info) != 0 || info.st_size < 0) return false;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

bool writeFile(FileHandle& file, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t written = write(static_cast<int>(file.value), bytes, size);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool readFile(FileHandle& file, std::uint64_t offset, void* data, std::size_t size, std::size_t& bytesRead) {
    bytesRead = 0;
    ssize_t count;
    do {
        count = pread(static_cast<int>(file.value), data, size, static_cast<off_t>(offset));
    } while (count < 0 && errno == EINTR);
    if (count < 0) return false;
    bytesRead = static_cast<std::size_t>(count);
    return true;
}

bool syncFile(FileHandle& file) {
    int result;
    do {
        result = fsync(static_cast<int>(file.value));
    } while (result != 0 && errno == EINTR);
    return result == 0;
}

bool closeFile(FileHandle& file) {
    if (!file.isOpen()) return true;
    const int result = close(static_cast<int>(file.value));
    file.value = -1;
    // Linux releases the descriptor even when close is interrupted.
    return result == 0 || errno == EINTR;
}

bool replaceFile(const std::string& from, const std::string& to) {
    if (std::rename(from.c_str(), to.c_str()) != 0) return false;
    // The new name is only durable once the folder holding it is on disk too.
    const std::size_t slash = to.rfind(pathSeparator);
    const std::string folder = slash == std::string::npos ? std::string(".") : to.substr(0, slash + 1);
    const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0) {
        fsync(descriptor);
        close(descriptor);
    }
    return true;
}

namespace {

volatile std::sig_atomic_t firstInterrupt = 0;

extern "C" void recordInterrupt(int signalNumber) {
    if (firstInterrupt == 0) firstInterrupt = signalNumber;
}

}  // namespace

void installInterruptHandlers() {
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction previous;
        if (sigaction(signalNumber, nullptr, &previous) != 0) continue;
        // A signal ignored by whoever started us (nohup, a background job)
        // stays ignored, as they meant.
        if (previous.sa_handler == SIG_IGN) continue;
        struct sigaction action {};
        action.sa_handler = recordInterrupt;
        sigemptyset(&action.sa_mask);
        // No SA_RESTART: a blocking wait returns at once with EINTR.
        action.sa_flags = 0;
        sigaction(signalNumber, &action, nullptr);
    }
}

int interruptStatus() { return firstInterrupt == 0 ? 0 : 128 + firstInterrupt; }

unsigned processorCount() {
#if defined(__linux__)
    // A machine of more processors than the set holds refuses the call, and
    // the library's count follows.
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
        const int count = CPU_COUNT(&allowed);
        if (count > 0) return static_cast<unsigned>(count);
    }
#endif
    return std::thread::hardware_concurrency();
}

TimeOfDay localTimeOfDay() {
    timeval now;
    gettimeofday(&now, nullptr);
    const std::time_t seconds = now.tv_sec;
    std::tm local;
    localtime_r(&seconds, &local);
    return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec / 1000)};
}

void waitForKey() {
    // An interrupt that came after the prompt was written but before the read
    // began would be recorded, and the read would then wait for a key that
    // nobody types. So the interrupt signals are held back while the flag is
    // checked, and let in only by the wait itself, which pselect makes one step.
    sigset_t interrupts;
    sigemptyset(&interrupts);
    for (const int signalNumber : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&interrupts, signalNumber);
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &interrupts, &previous);
    bool keyWaiting = false;
    if (firstInterrupt == 0) {
        fd_set input;
        FD_ZERO(&input);
        FD_SET(STDIN_FILENO, &input);
        // Readable: a key, or the end of the input, where the read below
        // returns at once. An input that is not there fails the wait: no key
        // can come.
        keyWaiting = pselect(STDIN_FILENO + 1, &input, nullptr, nullptr, nullptr, &previous) > 0;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (keyWaiting) std::getchar();
}

}  // namespace platform
