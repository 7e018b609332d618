// The calls behind the front end's file safety on Windows, on real files in a
// scratch directory: identity by volume and file index, the exclusive new
// file with its separate read and write positions, the replacing rename and
// its refusal of a read-only target, and the console control handler. The
// POSIX side has its own tests.
#ifdef _WIN32

#include "platform/Platform.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>

namespace fs = std::filesystem;

namespace {

class FileSafetyWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        directory = (fs::temp_directory_path() / ("tamrix-safety-" + std::to_string(seed()))).u8string();
        fs::create_directories(fs::u8path(directory) / "sub");
    }
    void TearDown() override {
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(fs::u8path(directory), ignored)) {
            SetFileAttributesW(entry.path().c_str(), FILE_ATTRIBUTE_NORMAL);
        }
        fs::remove_all(fs::u8path(directory), ignored);
    }

    std::string path(const std::string& name) const { return directory + "\\" + name; }

    void write(const std::string& name, const std::string& content) const {
        std::ofstream out(fs::u8path(path(name)), std::ios::binary);
        out << content;
    }

    std::string read(const std::string& name) const {
        std::ifstream in(fs::u8path(path(name)), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    std::string directory;
};

}  // namespace

TEST_F(FileSafetyWin32, IdentityIsTheFileNotItsSpelling) {
    write("a.png", "a");
    write("copy.png", "a");
    ASSERT_TRUE(CreateHardLinkW(fs::u8path(path("hard.png")).c_str(), fs::u8path(path("a.png")).c_str(), nullptr));
    struct Case { std::string other; bool same; };
    const Case cases[] = {
        {path("a.png"), true},
        {path("A.PNG"), true},                   // letter case
        {directory + "/a.png", true},            // forward slash
        {path("sub\\..\\a.png"), true},
        {path("hard.png"), true},
        {path("copy.png"), false},
        {path("missing.png"), false},
        {path("sub"), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::sameFile(path("a.png"), c.other), c.same) << c.other;
        EXPECT_EQ(platform::sameFile(c.other, path("a.png")), c.same) << c.other;
    }
}

TEST_F(FileSafetyWin32, IsDirectoryOnlyForAFolder) {
    write("file.png", "f");
    EXPECT_TRUE(platform::isDirectory(path("sub")));
    EXPECT_TRUE(platform::isDirectory(directory + "/sub/"));
    EXPECT_FALSE(platform::isDirectory(path("file.png")));
    EXPECT_FALSE(platform::isDirectory(path("missing")));
}

TEST_F(FileSafetyWin32, ANewFileNeverOpensWhatExists) {
    write("taken.png", "keep");
    platform::FileHandle file;
    EXPECT_FALSE(platform::createNewFile(path("taken.png"), file));
    EXPECT_FALSE(file.isOpen());
    EXPECT_FALSE(platform::createNewFile(path("sub"), file));
    EXPECT_EQ(read("taken.png"), "keep");

    const std::string name = "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE.png.tmp";  // фото.png.tmp
    ASSERT_TRUE(platform::createNewFile(path(name), file));
    EXPECT_TRUE(platform::closeFile(file));
    EXPECT_TRUE(fs::exists(fs::u8path(path(name))));
}

TEST_F(FileSafetyWin32, ReadingBackLeavesTheWritePositionAtTheEnd) {
    platform::FileHandle file;
    ASSERT_TRUE(platform::createNewFile(path("new.png"), file));
    EXPECT_TRUE(platform::writeFile(file, "hello ", 6));
    EXPECT_TRUE(platform::writeFile(file, "world", 5));
    char buffer[16] = {};
    std::size_t count = 0;
    EXPECT_TRUE(platform::readFile(file, 3, buffer, sizeof buffer, count));
    EXPECT_EQ(std::string(buffer, count), "lo world");
    // The next write goes to the end, not to where the read stopped.
    EXPECT_TRUE(platform::writeFile(file, "!", 1));
    EXPECT_TRUE(platform::readFile(file, 0, buffer, 2, count));
    EXPECT_EQ(std::string(buffer, count), "he");
    EXPECT_TRUE(platform::writeFile(file, "?", 1));
    EXPECT_TRUE(platform::readFile(file, 13, buffer, sizeof buffer, count));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(platform::syncFile(file));
    // Windows keeps an open file from being replaced or deleted.
    EXPECT_FALSE(platform::deleteFile(path("new.png")));
    EXPECT_TRUE(platform::closeFile(file));
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(platform::closeFile(file));
    EXPECT_EQ(read("new.png"), "hello world!?");
}

TEST_F(FileSafetyWin32, ReplaceTakesTheOlderNameInOneStep) {
    write("new.png", "new");
    write("old.png", "old");
    EXPECT_TRUE(platform::replaceFile(path("new.png"), path("old.png")));
    EXPECT_EQ(read("old.png"), "new");
    EXPECT_FALSE(fs::exists(fs::u8path(path("new.png"))));

    write("new.png", "newer");
    SetFileAttributesW(fs::u8path(path("old.png")).c_str(), FILE_ATTRIBUTE_READONLY);
    // Windows refuses a read-only target (Wine does not); refused, it is
    // untouched, and the front end clears its attributes and tries again.
    if (!platform::replaceFile(path("new.png"), path("old.png"))) {
        EXPECT_EQ(read("old.png"), "new");
        EXPECT_TRUE(platform::clearFileAttributes(path("old.png")));
        EXPECT_TRUE(platform::replaceFile(path("new.png"), path("old.png")));
    }
    EXPECT_EQ(read("old.png"), "newer");
    EXPECT_FALSE(fs::exists(fs::u8path(path("new.png"))));

    EXPECT_FALSE(platform::replaceFile(path("missing.png"), path("old.png")));
    EXPECT_EQ(read("old.png"), "newer");
}

// The wait for a key on redirected input that stays open and empty (a pipe
// nobody writes to) ends when Ctrl-C comes, whether it came before the read
// began or during it. In a child process: an interrupt stays for the process.
// A watchdog ends a child whose wait went on, so a failure cannot hang the run.
TEST(InterruptsWin32DeathTest, CtrlCEndsTheWaitOnRedirectedInput) {
    FreeConsole();
    const bool console = AllocConsole() != 0;
    FreeConsole();
    if (!console) GTEST_SKIP() << "no console to send Ctrl-C to";
    for (const DWORD delayMs : {0u, 1u, 200u}) {
        EXPECT_EXIT(
            {
                std::thread([] {
                    Sleep(10000);
                    ExitProcess(3);
                }).detach();
                FreeConsole();
                if (!AllocConsole()) ExitProcess(6);
                HANDLE readEnd = nullptr;
                HANDLE writeEnd = nullptr;
                if (!CreatePipe(&readEnd, &writeEnd, nullptr, 0)) ExitProcess(4);
                SetStdHandle(STD_INPUT_HANDLE, readEnd);
                platform::installInterruptHandlers();
                std::thread sender([delayMs] {
                    Sleep(delayMs);
                    GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0);
                });
                platform::waitForKey();
                sender.join();
                ExitProcess(platform::interruptStatus() == 130 ? 0 : 5);
            },
            ::testing::ExitedWithCode(0), "")
            << "Ctrl-C after " << delayMs << " ms";
    }
}

// Last in this file: an interrupt, once recorded, stays for the process.
TEST(InterruptsWin32, CtrlCIsRecordedAndEndsTheWaitForAKey) {
    EXPECT_EQ(platform::interruptStatus(), 0);
    platform::installInterruptHandlers();
    // A console of our own, so the event reaches this process alone.
    FreeConsole();
    if (!AllocConsole() || !GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0)) {
        GTEST_SKIP() << "no console to send Ctrl-C to";
    }
    // The handler runs on a thread the system starts for it.
    for (int i = 0; i < 500 && platform::interruptStatus() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(platform::interruptStatus(), 130);
    GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(platform::interruptStatus(), 130);  // the first one decides
    platform::waitForKey();                        // returns at once
    FreeConsole();
}

#endif
