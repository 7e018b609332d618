// Small file helpers for tests: a scratch directory that removes itself, and
// whole-file reads and writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class TempDirectory {
public:
    TempDirectory();
    ~TempDirectory();
    TempDirectory(const TempDirectory&) = delete;
    TempDirectory& operator=(const TempDirectory&) = delete;
    const std::string& path() const { return directory; }
    std::string file(const std::string& name) const { return directory + "/" + name; }

private:
    std::string directory;
};

std::vector<std::uint8_t> readBinaryFile(const std::string& path);
std::string readTextFile(const std::string& path);
void writeBinaryFile(const std::string& path, const std::vector<std::uint8_t>& bytes);
bool fileExists(const std::string& path);
// Names of the entries of a directory, sorted, without "." and "..".
std::vector<std::string> listDirectory(const std::string& path);
// Path of a file in the shared corpus, e.g. corpusPath("bmpsuite/good/pal8.bmp").
std::string corpusPath(const std::string& relative);
// Sorted paths of the files in a corpus folder whose names end in extension.
std::vector<std::string> corpusFiles(const std::string& folder, const std::string& extension);
