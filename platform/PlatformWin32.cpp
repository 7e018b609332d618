// The platform layer on Windows, through the wide-character API: every name
// is converted from UTF-8 to UTF-16 at the call, so names outside the ANSI
// code page (фото.bmp, café.png) work in any console.
#include "platform/Platform.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <shellapi.h>

#include <conio.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <thread>

namespace platform {

namespace {

std::wstring toWide(const std::string& text) {
    if (text.empty() || text.size() > INT_MAX) return std::wstring();
    const int size = static_cast<int>(text.size());
    const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), size, nullptr, 0);
    std::wstring result(static_cast<std::size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), size, result.data(), count);
    return result;
}

std::string toUtf8(const wchar_t* text, std::size_t length) {
    if (length == 0 || length > INT_MAX) return std::string();
    const int size = static_cast<int>(length);
    const int count = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
    std::string result(static_cast<std::size_t>(count), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, size, result.data(), count, nullptr, nullptr);
    return result;
}

std::string toUtf8(const wchar_t* text) { return toUtf8(text, std::wcslen(text)); }

// The length of the longest prefix of text that ends on a whole UTF-8
// character; the rest waits for the bytes that complete it.
std::size_t completeUtf8Prefix(const std::string& text) {
    const std::size_t size = text.size();
    // A character is at most four bytes, so its lead byte is among the last four.
    for (std::size_t back = 1; back <= 4 && back <= size; ++back) {
        const unsigned char byte = static_cast<unsigned char>(text[size - back]);
        if ((byte & 0xC0) == 0x80) continue;  // continuation byte: look further back
        const std::size_t length = byte < 0x80 ? 1 : (byte & 0xE0) == 0xC0 ? 2 : (byte & 0xF0) == 0xE0 ? 3
                                 : (byte & 0xF8) == 0xF0 ? 4 : 1;
        return length > back ? size - back : size;
    }
    return size;
}

bool isConsole(HANDLE handle) {
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Writes UTF-8 text to a console as UTF-16, so that it shows the same
// characters whatever code page the console has; carriage returns and line
// breaks act on the console as usual, which keeps the progress line in place.
// A character cut at the end of one text waits for the rest in pending.
void writeConsole(HANDLE console, std::string& pending, const std::string& text) {
    pending += text;
    const std::size_t complete = completeUtf8Prefix(pending);
    if (complete == 0) return;
    const std::wstring wide = toWide(pending.substr(0, complete));
    pending.erase(0, complete);
    std::size_t written = 0;
    while (written < wide.size()) {
        // Consoles have taken only limited amounts per call on some versions.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(wide.size() - written, 8192));
        DWORD done = 0;
        if (!WriteConsoleW(console, wide.data() + written, chunk, &done, nullptr) || done == 0) return;
        written += done;
    }
}

// Which standard streams are consoles, found once before the first output.
struct StandardStream {
    StandardStream(DWORD which, std::FILE* redirected) : which(which), redirected(redirected) {}

    DWORD which;
    std::FILE* redirected;
    bool known = false;
    HANDLE console = nullptr;
    std::string pending;
};

StandardStream standardOutput(STD_OUTPUT_HANDLE, stdout);
StandardStream standardError(STD_ERROR_HANDLE, stderr);

void prepare(StandardStream& stream) {
    if (stream.known) return;
    const HANDLE handle = GetStdHandle(stream.which);
    stream.console = isConsole(handle) ? handle : nullptr;
    stream.known = true;
}

void writeStandard(StandardStream& stream, const std::string& text) {
    prepare(stream);
    if (stream.console != nullptr) {
        writeConsole(stream.console, stream.pending, text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stream.redirected);
    std::fflush(stream.redirected);
}

struct LocalFreeDeleter {
    void operator()(LPWSTR* block) const { LocalFree(block); }
};

}  // namespace

std::filesystem::path nativePath(const std::string& name) { return std::filesystem::path(toWide(name)); }

std::vector<std::string> commandLineArguments(int argc, char** argv) {
    int count = 0;
    const std::unique_ptr<LPWSTR, LocalFreeDeleter> wideArguments(
        CommandLineToArgvW(GetCommandLineW(), &count));
    std::vector<std::string> arguments;
    if (wideArguments) {
        for (int i = 0; i < count; ++i) arguments.push_back(toUtf8(wideArguments.get()[i]));
        return arguments;
    }
    // Without the wide command line the ANSI one is still better than nothing.
    for (int i = 0; i < argc; ++i) arguments.emplace_back(argv[i] != nullptr ? argv[i] : "");
    return arguments;
}

void keepFreedMemory(std::size_t) {
    // The Windows heap keeps freed blocks for the process by itself.
}

void noteHeapStart() {
    // Nothing is mapped ahead on Windows.
}

void mapStackAhead(std::size_t) {
    // A thread's stack grows a guard page at a time; nothing maps it ahead.
}

void prepareStandardStreams() {
    prepare(standardOutput);
    prepare(standardError);
}

void writeStandardOutput(const std::string& text) { writeStandard(standardOutput, text); }

void writeStandardError(const std::string& text) { writeStandard(standardError, text); }

std::optional<std::string> findFile(const std::string& pattern) {
    if (pattern.empty()) return std::nullopt;
    WIN32_FIND_DATAW entry;
    const HANDLE search = FindFirstFileW(toWide(pattern).c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return std::nullopt;
    constexpr DWORD skipped = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY;
    std::optional<std::string> found;
    do {
        if ((entry.dwFileAttributes & skipped) == 0) {
            found = toUtf8(entry.cFileName);
            break;
        }
    } while (FindNextFileW(search, &entry));
    FindClose(search);
    return found;
}

bool clearFileAttributes(const std::string& path) {
    return SetFileAttributesW(toWide(path).c_str(), FILE_ATTRIBUTE_NORMAL) != 0;
}

bool deleteFile(const std::string& path) { return DeleteFileW(toWide(path).c_str()) != 0; }

// MoveFileW fails when the target exists.
bool renameFile(const std::string& from, const std::string& to) {
    return MoveFileW(toWide(from).c_str(), toWide(to).c_str()) != 0;
}

namespace {

// The volume and the file index name a file whatever path leads to it.
bool fileIdentity(const std::string& path, BY_HANDLE_FILE_INFORMATION& identity) {
    // No access asked, so a file others hold open still answers; directories
    // need the backup flag to be opened at all. Links are followed.
    const HANDLE file = CreateFileW(toWide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileInformationByHandle(file, &identity) != 0;
    CloseHandle(file);
    return known;
}

HANDLE handleOf(const FileHandle& file) { return reinterpret_cast<HANDLE>(file.value); }

}  // namespace

bool sameFile(const std::string& first, const std::string& second) {
    BY_HANDLE_FILE_INFORMATION firstIdentity, secondIdentity;
    if (!fileIdentity(first, firstIdentity) || !fileIdentity(second, secondIdentity)) return false;
    return firstIdentity.dwVolumeSerialNumber == secondIdentity.dwVolumeSerialNumber &&
           firstIdentity.nFileIndexHigh == secondIdentity.nFileIndexHigh &&
           firstIdentity.nFileIndexLow == secondIdentity.nFileIndexLow;
}

bool isDirectory(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(toWide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return false;
    // A symbolic link or junction to a folder carries the reparse-point flag.
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

bool createNewFile(const std::string& path, FileHandle& file) {
    closeFile(file);
    // CREATE_NEW fails on any existing entry of that name, links included.
    // Others may read the file meanwhile but not change it; the handle is
    // not inherited by child processes.
    const HANDLE handle = CreateFileW(toWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    file.value = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

bool openFileForReading(const std::string& path, FileHandle& file) {
    closeFile(file);
    // Others may read and write the file meanwhile, as with the C library's
    // fopen; the handle is not inherited by child processes.
    const HANDLE handle = CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    file.value = reinterpret_cast<std::intptr_t>(handle);
    return true;
}

bool fileSize(FileHandle& file, std::uint64_t& size) {
    LARGE_INTEGER length;
    if (!GetFileSizeEx(handleOf(file), &length) || length.QuadPart < 0) return false;
    size = static_cast<std::uint64_t>(length.QuadPart);
    return true;
}

bool writeFile(FileHandle& file, const void* data, std::size_t size) {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // WriteFile takes a 32-bit count.
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handleOf(file), bytes, chunk, &written, nullptr) || written == 0) return false;
        bytes += written;
        size -= written;
    }
    return true;
}

bool readFile(FileHandle& file, std::uint64_t offset, void* data, std::size_t size, std::size_t& bytesRead) {
    bytesRead = 0;
    const HANDLE handle = handleOf(file);
    // A read at an offset moves the file pointer of a synchronous handle, and
    // writes carry on from that pointer: put it back afterwards.
    LARGE_INTEGER writePosition;
    const LARGE_INTEGER here{};
    if (!SetFilePointerEx(handle, here, &writePosition, FILE_CURRENT)) return false;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
    DWORD count = 0;
    const bool read = ReadFile(handle, data, wanted, &count, &at) != 0 || GetLastError() == ERROR_HANDLE_EOF;
    const bool restored = SetFilePointerEx(handle, writePosition, nullptr, FILE_BEGIN) != 0;
    if (!read || !restored) return false;
    bytesRead = count;
    return true;
}

bool syncFile(FileHandle& file) { return FlushFileBuffers(handleOf(file)) != 0; }

bool closeFile(FileHandle& file) {
    if (!file.isOpen()) return true;
    const bool closed = CloseHandle(handleOf(file)) != 0;
    file.value = -1;
    return closed;
}

bool replaceFile(const std::string& from, const std::string& to) {
    // Replaces the entry named to (a link itself, not what it leads to) and
    // returns once the rename is on the disk.
    return MoveFileExW(toWide(from).c_str(), toWide(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

namespace {

volatile LONG firstInterrupt = 0;
// Set by the first interrupt, so that a wait for a key ends at once.
HANDLE interruptEvent = nullptr;
// The thread that may sit in a blocking read of redirected input.
HANDLE mainThread = nullptr;
// Set while that thread is about to read redirected input or reading it: an
// interrupt that came just before the read began had nothing to cancel yet.
volatile LONG readingInput = 0;

// Runs on a thread of its own that the system starts for each event.
BOOL WINAPI recordInterrupt(DWORD event) {
    LONG status;
    switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: status = 130; break;  // as a shell reports SIGINT
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: status = 129; break;  // as SIGHUP
    default: return FALSE;
    }
    InterlockedCompareExchange(&firstInterrupt, status, 0);
    if (interruptEvent != nullptr) SetEvent(interruptEvent);
    if (mainThread != nullptr) {
        CancelSynchronousIo(mainThread);
        // The reader sets its flag before it looks at the status, and this
        // thread set the status before it looks at the flag: either the
        // reader sees the interrupt and never reads, or its read is
        // cancelled here, once it has begun, however late that is.
        while (InterlockedCompareExchange(&readingInput, 0, 0) != 0) {
            CancelSynchronousIo(mainThread);
            Sleep(1);
        }
    }
    if (status == 129) {
        // The process ends as soon as this handler returns: wait instead, so
        // the run puts its files back and exits by itself (the system allows
        // a few seconds before it ends the process anyway).
        Sleep(INFINITE);
    }
    return TRUE;
}

}  // namespace

void installInterruptHandlers() {
    if (interruptEvent == nullptr) interruptEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (mainThread == nullptr) {
        DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &mainThread, 0, FALSE,
                        DUPLICATE_SAME_ACCESS);
    }
    // A process started with Ctrl-C disabled gets no Ctrl-C events, so that
    // choice of whoever started it stands, as an ignored signal does on POSIX.
    SetConsoleCtrlHandler(recordInterrupt, TRUE);
}

int interruptStatus() { return static_cast<int>(firstInterrupt); }

unsigned processorCount() {
    return std::thread::hardware_concurrency();
}

TimeOfDay localTimeOfDay() {
    SYSTEMTIME now;
    GetLocalTime(&now);
    return TimeOfDay{now.wHour, now.wMinute, now.wSecond, now.wMilliseconds};
}

void waitForKey() {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == nullptr || input == INVALID_HANDLE_VALUE || interruptStatus() != 0) return;
    if (!isConsole(input)) {
        // Redirected: one byte, straight from the handle; a closed or empty
        // input returns at once, and an interrupt cancels the read.
        InterlockedExchange(&readingInput, 1);
        if (interruptStatus() == 0) {
            char byte = 0;
            DWORD count = 0;
            ReadFile(input, &byte, 1, &count, nullptr);
        }
        InterlockedExchange(&readingInput, 0);
        return;
    }
    // A console: wait for a key or an interrupt, whichever comes first.
    const HANDLE events[] = {input, interruptEvent};
    const DWORD eventCount = interruptEvent != nullptr ? 2 : 1;
    for (;;) {
        if (_kbhit()) {
            _getwch();
            return;
        }
        // The console also signals mouse, focus and key-release events, which
        // are no key: they are dropped and the wait goes on.
        DWORD pending = 0;
        if (GetNumberOfConsoleInputEvents(input, &pending) && pending > 0) {
            std::vector<INPUT_RECORD> records(pending);
            DWORD dropped = 0;
            ReadConsoleInputW(input, records.data(), pending, &dropped);
        }
        if (WaitForMultipleObjects(eventCount, events, FALSE, INFINITE) != WAIT_OBJECT_0) return;
    }
}

}  // namespace platform
