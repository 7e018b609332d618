// The platform layer against real files in a scratch directory, on each
// system through its own source: lookup with wildcards and letter case, the
// entries lookup must skip, a rename that never replaces, attribute clearing,
// and names outside ASCII all the way from UTF-8 to the file system and back.
#include "platform/Platform.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace fs = std::filesystem;

namespace {

// Non-ASCII names, written as UTF-8 bytes as the program holds them.
const std::string photoCyrillic = "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBE.bmp";  // фото.bmp
const std::string cafe = "caf\xC3\xA9.png";                                // café.png

class FilesByName : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device seed;
        directory = (fs::temp_directory_path() / ("tamrix-platform-" + std::to_string(seed()))).string();
        fs::create_directories(platform::nativePath(directory));
    }
    void TearDown() override {
        std::error_code ignored;
        // Read-only files left by a failed test must not keep the directory.
        for (const auto& entry : fs::recursive_directory_iterator(platform::nativePath(directory), ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
        fs::remove_all(platform::nativePath(directory), ignored);
    }

    // A path in the scratch directory, joined with the system's own separator.
    std::string path(const std::string& name) const { return directory + platform::pathSeparator + name; }

    void write(const std::string& name, const std::string& content) const {
        std::ofstream out(platform::nativePath(path(name)), std::ios::binary);
        out << content;
        ASSERT_TRUE(out.good()) << name;
    }

    std::optional<std::string> read(const std::string& name) const {
        std::ifstream in(platform::nativePath(path(name)), std::ios::binary);
        if (!in.is_open()) return std::nullopt;
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    // A file that lookup must not see: hidden by its attribute on Windows, by
    // its leading dot on POSIX. Returns the name it got.
    std::string writeHidden(const std::string& name) const {
#ifdef _WIN32
        write(name, "hidden");
        SetFileAttributesW(platform::nativePath(path(name)).c_str(), FILE_ATTRIBUTE_HIDDEN);
        return name;
#else
        write("." + name, "hidden");
        return "." + name;
#endif
    }

    std::string directory;
};

}  // namespace

TEST_F(FilesByName, LookupResolvesWildcardsAndLetterCaseToTheStoredName) {
    write("Photo.PNG", "1");
    write("other.bmp", "2");
    struct Case { const char* pattern; std::optional<std::string> found; };
    const Case cases[] = {
        {"Photo.PNG", "Photo.PNG"},
        {"photo.png", "Photo.PNG"},
        {"PHOTO.PNG", "Photo.PNG"},
        {"ph?to.png", "Photo.PNG"},
        {"P*", "Photo.PNG"},
        {"*.BMP", "other.bmp"},
        {"o*r.b?p", "other.bmp"},
        {"photo.bmp", std::nullopt},
        {"*.gif", std::nullopt},
        {"ph?o.png", std::nullopt},  // '?' stands for exactly one character
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::findFile(path(c.pattern)), c.found) << c.pattern;
    }
}

#ifndef _WIN32
TEST_F(FilesByName, AnExactSpellingWinsOverTheOtherSpellingsOfAName) {
    // Where letter case tells names apart, several spellings can be there at
    // once: the one typed wins when it is there, else the first in byte
    // order. Typed exactly, a dot name and a link to a file are found too,
    // a link to a folder is not.
    write("photo.png", "1");
    write("PHOTO.png", "2");
    write(".dot.png", "3");
    fs::create_directory(platform::nativePath(path("folder")));
    fs::create_symlink(platform::nativePath(path("photo.png")), platform::nativePath(path("link.png")));
    fs::create_directory_symlink(platform::nativePath(path("folder")), platform::nativePath(path("dir.png")));
    struct Case { const char* pattern; std::optional<std::string> found; };
    const Case cases[] = {
        {"photo.png", "photo.png"},
        {"PHOTO.png", "PHOTO.png"},
        {"Photo.png", "PHOTO.png"},
        {"PHOTO.PNG", "PHOTO.png"},
        {".dot.png", ".dot.png"},
        {".DOT.png", ".dot.png"},
        {"link.png", "link.png"},
        {"dir.png", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(platform::findFile(path(c.pattern)), c.found) << c.pattern;
    }
}
#endif

#ifndef _WIN32
TEST_F(FilesByName, AFolderOfThousandsOfFilesGivesTheSameSpellings) {
    // A large folder is not read for a short name: each spelling is looked
    // up in byte order. The answers must be those of reading the folder,
    // asked first while it is small.
    write("ab.png", "1");
    write("AB.png", "2");
    write("aB.Png", "3");
    write(".d.png", "4");
    write("q.PNG", "5");
    fs::create_directory(platform::nativePath(path("Q.png")));
    fs::create_directory(platform::nativePath(path("folder")));
    fs::create_symlink(platform::nativePath(path("ab.png")), platform::nativePath(path("l.png")));
    fs::create_directory_symlink(platform::nativePath(path("folder")), platform::nativePath(path("dd.png")));
    struct Case { const char* pattern; std::optional<std::string> found; };
    const Case cases[] = {
        {"ab.png", "ab.png"}, {"AB.png", "AB.png"}, {"Ab.png", "AB.png"}, {"ab.PNG", "AB.png"},
        {"aB.Png", "aB.Png"}, {".D.png", ".d.png"}, {"L.PNG", "l.png"},  {"q.png", "q.PNG"},
        {"DD.png", std::nullopt}, {"zz.png", std::nullopt}, {"a?.png", "AB.png"},
    };
    for (const bool large : {false, true}) {
        if (large) {
            for (int i = 0; i < 3000; ++i) write("filler" + std::to_string(i), "");
        }
        for (const Case& c : cases) {
            EXPECT_EQ(platform::findFile(path(c.pattern)), c.found) << c.pattern << (large ? " (large)" : "");
        }
    }
}
#endif

TEST_F(FilesByName, LookupSkipsHiddenEntriesAndDirectories) {
    const std::string hidden = writeHidden("hidden.png");
    fs::create_directory(platform::nativePath(path("folder.png")));
#ifdef _WIN32
    write("system.png", "system");
    SetFileAttributesW(platform::nativePath(path("system.png")).c_str(), FILE_ATTRIBUTE_SYSTEM);
    EXPECT_EQ(platform::findFile(path("system.png")), std::nullopt);
#endif
    EXPECT_EQ(platform::findFile(path("*.png")), std::nullopt);
    EXPECT_EQ(platform::findFile(path("folder.png")), std::nullopt);
    EXPECT_EQ(platform::findFile(path("hidden.png")), std::nullopt);

    // A visible file among them is found, whatever the directory's order.
    write("visible.png", "v");
    EXPECT_EQ(platform::findFile(path("*.png")), "visible.png");
    EXPECT_TRUE(read(hidden).has_value());
}

TEST_F(FilesByName, LookupInAMissingDirectoryFindsNothing) {
    write("a.png", "a");
    EXPECT_EQ(platform::findFile(path(std::string("missing") + platform::pathSeparator + "a.png")), std::nullopt);
    EXPECT_EQ(platform::findFile(""), std::nullopt);
}

TEST_F(FilesByName, RenameNeverReplacesAnExistingFile) {
    write("a.png", "first");
    write("b.png", "second");
    EXPECT_FALSE(platform::renameFile(path("a.png"), path("b.png")));
    EXPECT_EQ(read("a.png"), "first");
    EXPECT_EQ(read("b.png"), "second");

    EXPECT_TRUE(platform::renameFile(path("a.png"), path("aOld.png")));
    EXPECT_EQ(read("a.png"), std::nullopt);
    EXPECT_EQ(read("aOld.png"), "first");
    EXPECT_FALSE(platform::renameFile(path("a.png"), path("c.png")));  // the source is gone
}

TEST_F(FilesByName, ClearingAttributesMakesAReadOnlyFileDeletable) {
    write("locked.png", "data");
    fs::permissions(platform::nativePath(path("locked.png")), fs::perms::owner_read | fs::perms::group_read |
                                                                  fs::perms::others_read);
#ifdef _WIN32
    // Windows refuses to delete a read-only file; that is why the attributes are cleared first.
    EXPECT_FALSE(platform::deleteFile(path("locked.png")));
#endif
    EXPECT_TRUE(platform::clearFileAttributes(path("locked.png")));
    const fs::perms after = fs::status(platform::nativePath(path("locked.png"))).permissions();
    EXPECT_NE(after & fs::perms::owner_write, fs::perms::none);
    EXPECT_TRUE(platform::deleteFile(path("locked.png")));
    EXPECT_EQ(read("locked.png"), std::nullopt);

    EXPECT_FALSE(platform::clearFileAttributes(path("locked.png")));
    EXPECT_FALSE(platform::deleteFile(path("locked.png")));
}

TEST_F(FilesByName, NamesOutsideAsciiKeepTheirSpellingThroughEveryCall) {
    write(photoCyrillic, "photo");
    write(cafe, "cafe");
    // The lookup gives the stored spelling back as UTF-8, by exact name and by wildcard.
    EXPECT_EQ(platform::findFile(path(photoCyrillic)), photoCyrillic);
    EXPECT_EQ(platform::findFile(path("*.bmp")), photoCyrillic);
    EXPECT_EQ(platform::findFile(path("caf?.png")), cafe);  // é is one character, not two bytes
    EXPECT_EQ(platform::findFile(path("CAF*.PNG")), cafe);

    const std::string moved = "\xD1\x84\xD0\xBE\xD1\x82\xD0\xBEOld.bmp";  // фотоOld.bmp
    EXPECT_TRUE(platform::renameFile(path(photoCyrillic), path(moved)));
    EXPECT_EQ(read(moved), "photo");
    EXPECT_EQ(platform::findFile(path(photoCyrillic)), std::nullopt);
    EXPECT_TRUE(platform::clearFileAttributes(path(cafe)));
    EXPECT_TRUE(platform::deleteFile(path(cafe)));
    EXPECT_EQ(read(cafe), std::nullopt);

    // The file system holds the name itself, not its bytes read in some code page.
    bool seen = false;
    for (const auto& entry : fs::directory_iterator(platform::nativePath(directory))) {
        seen = seen || entry.path().filename() == fs::u8path(moved);
    }
    EXPECT_TRUE(seen);
}

#ifdef _WIN32
TEST_F(FilesByName, BothSlashesSeparateDirectories) {
    fs::create_directory(platform::nativePath(path("sub")));
    write("sub\\Inner.png", "inner");
    const std::string forward = directory + "/sub/inner.png";
    EXPECT_EQ(platform::findFile(forward), "Inner.png");
    EXPECT_TRUE(platform::renameFile(forward, directory + "/sub/moved.png"));
    EXPECT_EQ(read("sub\\moved.png"), "inner");
}
#endif
