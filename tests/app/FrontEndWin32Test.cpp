// The Windows program run as a console user runs it: names outside the ANSI
// code page on the command line, backslash and forward slash paths, a drive
// prefix, wildcards and letter case, and a message naming such a file on
// redirected standard error. Only the Windows build has these tests; the
// program is started through CreateProcessW, the way cmd.exe starts it.
#ifdef _WIN32

#include "platform/Platform.h"
#include "tests/support/Encoding.h"
#include "tests/support/Fixtures.h"
#include "tests/support/FrontEndTexts.h"

#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string photoCyrillic = "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE";  // фото
const std::string cafe = "caf\xC3\xA9";                                // café

const std::vector<std::uint8_t>& picture() {
    static const std::vector<std::uint8_t> rgb = makeTestPicture(5, 4, 7);
    return rgb;
}

// The file the program must write for picture(), made by the encoder in process.
const std::vector<std::uint8_t>& expectedPng() {
    // Built once, on first use. The tests that compare against it pass no options, so a plain run
    // of the program must encode with the same settings as encodeToMemory.
    static const std::vector<std::uint8_t> png = encodeToMemory(makeRgbImage(5, 4, picture()));
    return png;
}

std::wstring wide(const std::string& utf8) { return platform::nativePath(utf8).wstring(); }

// Windows text streams turn each "\n" into "\r\n", while the expected texts hold bare "\n".
std::string withoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

struct Result {
    DWORD exitStatus = 0;
    std::string standardOutput;
    std::string standardError;
};

// Each test works in a fresh scratch directory with an empty "sub" folder. run() waits for the
// program to end, so its files can be checked as soon as it returns.
class FrontEndWin32 : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        // The random number keeps test processes that run at the same time out of each other's
        // directories.
        directory = fs::temp_directory_path() / ("tamrix-frontend-" + std::to_string(seed()));
        fs::create_directories(directory / "sub");
    }
    void TearDown() override {
        // With an error_code, remove_all reports a failure instead of throwing, so a file still
        // held open does not fail the test during cleanup.
        std::error_code ignored;
        fs::remove_all(directory, ignored);
    }

    // u8path takes the bytes as UTF-8. A path built straight from the string would be read in the
    // ANSI code page on Windows and name another file.
    fs::path file(const std::string& relative) const { return directory / fs::u8path(relative); }

    void writeFile(const std::string& relative, const std::vector<std::uint8_t>& bytes) const {
        std::ofstream out(file(relative), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // A missing file reads as an empty vector, so a comparison with expectedPng() simply fails.
    std::vector<std::uint8_t> readFile(const std::string& relative) const {
        std::ifstream in(file(relative), std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    bool exists(const std::string& relative) const { return fs::exists(file(relative)); }

    // Runs tamrix.exe (built beside this test) in the scratch directory with
    // standard input at end of file and both output streams captured.
    Result run(const std::vector<std::string>& arguments) const {
        std::wstring commandLine = L"tamrix.exe";
        // The quotes keep an argument with spaces in one piece. Nothing is escaped, so an argument
        // must not contain a quote or end in a backslash, which would swallow the closing quote.
        for (const std::string& argument : arguments) commandLine += L" \"" + wide(argument) + L"\"";

        // The child can use these handles only if they are marked inheritable here and
        // CreateProcessW is also told to inherit, by its fifth argument.
        SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        const fs::path outPath = directory / "stdout.txt";
        const fs::path errPath = directory / "stderr.txt";
        // Reading from NUL gives end of file at once, so the pause at exit can't leave the test
        // waiting for a key.
        const HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                                      OPEN_EXISTING, 0, nullptr);
        const HANDLE out = CreateFileW(outPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                       CREATE_ALWAYS, 0, nullptr);
        const HANDLE err = CreateFileW(errPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                       CREATE_ALWAYS, 0, nullptr);
        STARTUPINFOW startup{};
        startup.cb = sizeof(startup);
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = in;
        startup.hStdOutput = out;
        startup.hStdError = err;
        PROCESS_INFORMATION process{};
        const std::wstring program = programPath();
        const std::wstring workingDirectory = directory.wstring();
        Result result;
        // CreateProcessW may write into the command line, so it needs a modifiable buffer. The
        // program's full path is passed separately, so "tamrix.exe" in the command line is not
        // searched for and serves only as the name the program sees.
        if (CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                           workingDirectory.c_str(), &startup, &process)) {
            // The exit code is final only after the process has ended; before that
            // GetExitCodeProcess gives STILL_ACTIVE.
            WaitForSingleObject(process.hProcess, INFINITE);
            GetExitCodeProcess(process.hProcess, &result.exitStatus);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
        } else {
            // ADD_FAILURE records the failure without leaving the function, so the handles are
            // still closed. The exit status stays 0 in that case.
            ADD_FAILURE() << "cannot start " << fs::path(program).string();
        }
        // The capture files were opened without delete sharing, so they can't be removed below
        // until these handles are closed.
        CloseHandle(in);
        CloseHandle(out);
        CloseHandle(err);
        result.standardOutput = withoutCarriageReturns(readText(outPath));
        result.standardError = withoutCarriageReturns(readText(errPath));
        // Removed before returning, so a test that looks into the directory does not meet the
        // capture files.
        fs::remove(outPath);
        fs::remove(errPath);
        return result;
    }

    fs::path directory;

private:
    static std::wstring programPath() {
        std::wstring self(MAX_PATH, L'\0');
        // The call returns the length without the terminator, and the resize cuts off the unused
        // zeros, which would otherwise become part of the path.
        self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
        return (fs::path(self).parent_path() / L"tamrix.exe").wstring();
    }

    static std::string readText(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

}  // namespace

TEST_F(FrontEndWin32, NamesOutsideTheCodePageReachTheProgramIntact) {
    writeFile(photoCyrillic + ".bmp", makeBmp24(5, 4, picture()));
    const Result result = run({photoCyrillic + ".bmp"});
    EXPECT_EQ(result.exitStatus, 0u) << result.standardError;
    EXPECT_TRUE(isElapsedTimeLine(result.standardOutput)) << result.standardOutput;
    EXPECT_EQ(readFile(photoCyrillic + ".png"), expectedPng());
}

TEST_F(FrontEndWin32, PathsWithEitherSlashWildcardsAndOtherLetterCase) {
    struct Case { const char* typed; const char* output; };
    // The wildcard '?' has to match é as one character although it takes two bytes in UTF-8. The
    // output is named after the stored file, so "CAF*.BMP" still leads to café.png.
    const Case cases[] = {
        {"sub\\CAF*.BMP", "sub\\café.png"},
        {"sub/caf?.bmp", "sub\\café.png"},
        {".\\sub\\Caf\xC3\xA9.Bmp", "sub\\café.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        writeFile("sub/" + cafe + ".bmp", makeBmp24(5, 4, picture()));
        const Result result = run({c.typed});
        EXPECT_EQ(result.exitStatus, 0u) << result.standardError;
        EXPECT_EQ(readFile(c.output), expectedPng());
        // Input and output differ in extension, so the bitmap must stay where it is, with no Old
        // name.
        EXPECT_TRUE(exists("sub/" + cafe + ".bmp"));
        // Without this, the next row could pass on the file left by the one before.
        fs::remove(file(c.output));
    }
}

TEST_F(FrontEndWin32, ADrivePrefixKeepsItsDrive) {
    // Drive-relative: the named file in that drive's current directory, here the scratch directory.
    const std::string drive = directory.string().substr(0, 2);
    ASSERT_EQ(drive[1], ':');
    writeFile(photoCyrillic + ".bmp", makeBmp24(5, 4, picture()));
    const Result result = run({drive + photoCyrillic + ".BMP"});
    EXPECT_EQ(result.exitStatus, 0u) << result.standardError;
    EXPECT_EQ(readFile(photoCyrillic + ".png"), expectedPng());
}

TEST_F(FrontEndWin32, AnInputReplacedByItsOutputIsMovedAsideUnderItsStoredName) {
    // The input already holds the expected output. Encoding its pixels again gives the same bytes,
    // so the moved original and the new file can both be compared with expectedPng().
    writeFile("sub/" + cafe + ".PNG", expectedPng());
    const Result result = run({"SUB\\" + cafe + ".png"});
    EXPECT_EQ(result.exitStatus, 0u) << result.standardError;
    // The Old name keeps the stored extension .PNG although .png was typed.
    EXPECT_EQ(readFile("sub/" + cafe + "Old.PNG"), expectedPng());
    EXPECT_EQ(readFile("sub/" + cafe + ".png"), expectedPng());

    // Another spelling of the same file is found out by its identity: the
    // input is moved aside again (over the older Old file), never overwritten.
    const Result again = run({"sub/" + cafe + ".png", ".\\SUB\\" + cafe + ".png"});
    EXPECT_EQ(again.exitStatus, 0u) << again.standardError;
    EXPECT_EQ(readFile("sub/" + cafe + "Old.png"), expectedPng());
    EXPECT_EQ(readFile("sub/" + cafe + ".png"), expectedPng());
    // Two entries, the picture and one Old file: the second run must replace the earlier Old file
    // and leave nothing else behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(directory / "sub"), fs::directory_iterator()), 2);
}

TEST_F(FrontEndWin32, MessagesNameFilesInUtf8AndTheRedirectedPauseEndsAtOnce) {
    // No file is created first, so the lookup fails and the message must carry the Cyrillic name
    // as the same UTF-8 bytes.
    const Result result = run({photoCyrillic + ".bmp"});
    EXPECT_EQ(result.exitStatus, 1u);
    EXPECT_EQ(result.standardError, "Input file " + photoCyrillic + ".bmp not found\n" + exitPause);
    EXPECT_EQ(result.standardOutput, "");
}

TEST_F(FrontEndWin32, UsageNamesTheProgramAsStarted) {
    const Result result = run({"a.gif"});
    EXPECT_EQ(result.exitStatus, 1u);
    // The usage text shows the first word of the command line, not the full path the process was
    // started from.
    EXPECT_EQ(result.standardError, usageText("tamrix.exe") + exitPause);
}

#endif
