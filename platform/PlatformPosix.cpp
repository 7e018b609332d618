#include "platform/Platform.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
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

}  // namespace

std::filesystem::path nativePath(const std::string& name) { return std::filesystem::path(name); }

// POSIX passes arguments as the bytes typed: UTF-8 under a UTF-8 locale.
std::vector<std::string> commandLineArguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return arguments;
}

// A terminal shows UTF-8 as it comes.
void prepareStandardStreams() {}

std::optional<std::string> findFile(const std::string& pattern) {
    const std::size_t slash = pattern.rfind(pathSeparator);
    const std::string directory =
        slash == std::string::npos ? std::string(".") : pattern.substr(0, slash + 1);
    const std::string namePattern = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
    if (namePattern.empty()) return std::nullopt;

    DIR* dir = opendir(directory.c_str());
    if (dir == nullptr) return std::nullopt;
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

TimeOfDay localTimeOfDay() {
    timeval now;
    gettimeofday(&now, nullptr);
    const std::time_t seconds = now.tv_sec;
    std::tm local;
    localtime_r(&seconds, &local);
    return TimeOfDay{local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(now.tv_usec / 1000)};
}

void waitForKey() { std::getchar(); }

}  // namespace platform
