// The platform calls behind the front end's file safety, on real files in a
// scratch directory.
#include "platform/Platform.h"
#include "tests/support/Files.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <cstdlib>
#include <vector>

TEST(SameFile, IdentityNotSpelling) {
    TempDirectory dir;
    writeBinaryFile(dir.file("a.png"), {1, 2, 3});
    writeBinaryFile(dir.file("copy.png"), {1, 2, 3});
    mkdir(dir.file("sub").c_str(), 0700);
    ASSERT_EQ(symlink("a.png", dir.file("link.png").c_str()), 0);
    ASSERT_EQ(link(dir.file("a.png").c_str(), dir.file("hard.png").c_str()), 0);
    ASSERT_EQ(symlink("gone.png", dir.file("dangling.png").c_str()), 0);
    struct Case { const char* other; bool same; };
    const Case cases[] = {
        {"a.png", true},       {"sub/../a.png", true}, {"./a.png", true},      {"link.png", true},
        {"hard.png", true},    {"copy.png", false},    {"missing.png", false}, {"dangling.png", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::sameFile(dir.file("a.png"), dir.file(c.other)), c.same) << c.other;
        EXPECT_EQ(platform::sameFile(dir.file(c.other), dir.file("a.png")), c.same) << c.other;
    }
}

TEST(IsDirectory, TheEntryItself) {
    TempDirectory dir;
    mkdir(dir.file("folder").c_str(), 0700);
    writeBinaryFile(dir.file("file"), {1});
    ASSERT_EQ(symlink("folder", dir.file("link").c_str()), 0);
    EXPECT_TRUE(platform::isDirectory(dir.file("folder")));
    EXPECT_FALSE(platform::isDirectory(dir.file("file")));
    EXPECT_FALSE(platform::isDirectory(dir.file("link")));
    EXPECT_FALSE(platform::isDirectory(dir.file("missing")));
}

TEST(CreateNewFile, NeverOpensWhatExists) {
    TempDirectory dir;
    writeBinaryFile(dir.file("taken"), {7});
    ASSERT_EQ(symlink("target", dir.file("dangling").c_str()), 0);
    for (const char* name : {"taken", "dangling"}) {
        platform::FileHandle file;
        EXPECT_FALSE(platform::createNewFile(dir.file(name), file)) << name;
        EXPECT_FALSE(file.isOpen());
    }
    EXPECT_EQ(readBinaryFile(dir.file("taken")), std::vector<std::uint8_t>{7});
    EXPECT_FALSE(fileExists(dir.file("target")));
}

TEST(FileHandle, WriteReadBackSyncClose) {
    TempDirectory dir;
    platform::FileHandle file;
    ASSERT_TRUE(platform::createNewFile(dir.file("new"), file));
    EXPECT_TRUE(platform::writeFile(file, "hello ", 6));
    EXPECT_TRUE(platform::writeFile(file, "world", 5));
    // Reading at an offset leaves the write position where it was.
    char buffer[16] = {};
    std::size_t count = 0;
    EXPECT_TRUE(platform::readFile(file, 3, buffer, sizeof buffer, count));
    EXPECT_EQ(std::string(buffer, count), "lo world");
    EXPECT_TRUE(platform::writeFile(file, "!", 1));
    EXPECT_TRUE(platform::readFile(file, 12, buffer, sizeof buffer, count));
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(platform::syncFile(file));
    EXPECT_TRUE(platform::closeFile(file));
    EXPECT_FALSE(file.isOpen());
    EXPECT_TRUE(platform::closeFile(file));  // a second close is harmless
    EXPECT_EQ(readTextFile(dir.file("new")), "hello world!");
}

TEST(ReplaceFile, OneStepOverAnOlderFile) {
    TempDirectory dir;
    writeBinaryFile(dir.file("new"), {1, 2});
    writeBinaryFile(dir.file("old"), {9});
    chmod(dir.file("old").c_str(), 0444);
    EXPECT_TRUE(platform::replaceFile(dir.file("new"), dir.file("old")));
    EXPECT_EQ(listDirectory(dir.path()), std::vector<std::string>{"old"});
    EXPECT_EQ(readBinaryFile(dir.file("old")), (std::vector<std::uint8_t>{1, 2}));
    // A link of the target's name is replaced, not written through.
    writeBinaryFile(dir.file("new"), {3});
    ASSERT_EQ(symlink("old", dir.file("link").c_str()), 0);
    EXPECT_TRUE(platform::replaceFile(dir.file("new"), dir.file("link")));
    EXPECT_EQ(readBinaryFile(dir.file("old")), (std::vector<std::uint8_t>{1, 2}));
    EXPECT_EQ(readBinaryFile(dir.file("link")), std::vector<std::uint8_t>{3});
    EXPECT_FALSE(platform::replaceFile(dir.file("missing"), dir.file("old")));
}

// The default thread count follows the processors a taskset or a container
// leaves the program, not all the machine has: a child held to one of them
// counts one.
TEST(ProcessorCount, TheProcessorsTheProgramMayRunOn) {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_EQ(platform::processorCount(), static_cast<unsigned>(CPU_COUNT(&allowed)));
    int first = 0;
    while (!CPU_ISSET(first, &allowed)) ++first;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(first, &one);
        if (sched_setaffinity(0, sizeof one, &one) != 0) _exit(100);
        _exit(static_cast<int>(platform::processorCount()));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
}

TEST(Interrupts, OnlyRecordedTheFirstSignalDecides) {
    EXPECT_EQ(platform::interruptStatus(), 0);
    platform::installInterruptHandlers();
    // The handlers record instead of ending the process.
    raise(SIGTERM);
    EXPECT_EQ(platform::interruptStatus(), 128 + SIGTERM);
    raise(SIGINT);
    EXPECT_EQ(platform::interruptStatus(), 128 + SIGTERM);
}

// An interrupt that came after the exit prompt was written but before the
// wait for a key began ends the wait at once: nobody may be there to type.
// The wait runs in a child whose input is an empty pipe that stays open.
TEST(Interrupts, OneRecordedBeforeTheWaitForAKeyEndsIt) {
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        dup2(input[0], STDIN_FILENO);
        platform::installInterruptHandlers();
        raise(SIGINT);
        platform::waitForKey();
        _exit(0);
    }
    close(input[0]);
    int status = 0;
    bool ended = false;
    for (int tenths = 0; tenths < 100 && !ended; ++tenths) {
        ended = waitpid(child, &status, WNOHANG) == child;
        if (!ended) usleep(100000);
    }
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    close(input[1]);
    EXPECT_TRUE(ended) << "the wait went on after the interrupt";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Memory below the program's first block belongs to the runtimes, and a run
// never touches it: mapping ahead for the run leaves it unmapped.
TEST(KeepFreedMemory, MapsNothingBelowTheProgramsFirstBlock) {
#if defined(__linux__) && defined(__GLIBC__)
    // Below the size that glibc maps apart from the heap: carved from its top.
    constexpr std::size_t reserveBytes = 96 * 1024;
    auto* reserve = static_cast<unsigned char*>(std::malloc(reserveBytes));
    ASSERT_NE(reserve, nullptr);
    const auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    // The reserve's whole pages past its first 8 KiB: an allocator may write
    // the start of a block it hands out (AddressSanitizer fills 4 KiB).
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(reserve) + 8192 + page - 1) & ~(page - 1);
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(reserve) + reserveBytes) & ~(page - 1);
    // Tests run before this one in the same process may have used that
    // memory: its pages are given back, as a fresh process's would be.
    ASSERT_EQ(madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED), 0);
    platform::noteHeapStart();
    platform::keepFreedMemory(1 << 20);
    std::vector<unsigned char> resident((to - from) / page);
    ASSERT_EQ(mincore(reinterpret_cast<void*>(from), to - from, resident.data()), 0);
    for (std::size_t i = 0; i < resident.size(); ++i) EXPECT_EQ(resident[i] & 1, 0) << "page " << i;
    std::free(reserve);
#endif
}
