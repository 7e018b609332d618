/*
 * Gives tests a temporary directory that removes itself, plus small helpers to read, write and
 * list files and to find corpus inputs. Failures are treated by need: binary reads and writes
 * throw, while a missing text file or directory comes back empty.
 */
#include "tests/support/Files.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void removeTree(const std::string& path) {
    struct stat info;
    // lstat does not follow links, so a symbolic link is unlinked itself and its target stays
    // untouched.
    if (lstat(path.c_str(), &info) != 0) return;
    if (S_ISDIR(info.st_mode)) {
        // A test may have taken away its directory's permissions; without them the entries could
        // not be listed or deleted.
        chmod(path.c_str(), 0700);
        for (const std::string& name : listDirectory(path)) removeTree(path + "/" + name);
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// One read of the whole file: this code is built unoptimised under the
// sanitizers, where a stream iterator's call per byte made the corpus tests'
// start-up read their inputs at a few megabytes a second.
template <typename Bytes>
Bytes readWhole(std::ifstream& in) {
    Bytes bytes;
    in.seekg(0, std::ios::end);
    // tellg gives -1 on failure, which the size check below turns into an empty result.
    const std::streamoff size = in.tellg();
    in.seekg(0, std::ios::beg);
    if (size > 0) {
        bytes.resize(static_cast<std::size_t>(size));
        in.read(reinterpret_cast<char*>(&bytes[0]), size);
        // Cuts the buffer to what was really read, in case the read came up short.
        bytes.resize(static_cast<std::size_t>(in.gcount()));
    }
    return bytes;
}

}  // namespace

TempDirectory::TempDirectory() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/tamrix-test-XXXXXX";
    // mkdtemp writes the final name over the X's in pattern, so it needs a writable buffer.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    directory = pattern;
}

TempDirectory::~TempDirectory() { removeTree(directory); }

std::vector<std::uint8_t> readBinaryFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path);
    return readWhole<std::vector<std::uint8_t>>(in);
}

std::string readTextFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::string();
    return readWhole<std::string>(in);
}

void writeBinaryFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

bool fileExists(const std::string& path) {
    struct stat info;
    // A symbolic link counts as existing even when its target does not.
    return lstat(path.c_str(), &info) == 0;
}

std::vector<std::string> listDirectory(const std::string& path) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(path.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(dir);
    }
    // readdir promises no order; sorting keeps test runs repeatable.
    std::sort(names.begin(), names.end());
    return names;
}

std::string corpusPath(const std::string& relative) { return std::string(TAMRIX_CORPUS_DIR) + "/" + relative; }

std::vector<std::string> corpusFiles(const std::string& folder, const std::string& extension) {
    std::vector<std::string> paths;
    for (const std::string& name : listDirectory(corpusPath(folder))) {
        // The length check comes first because the subtraction would wrap for a name shorter than
        // the extension. This is a plain suffix match, so an empty extension accepts every entry.
        if (name.size() >= extension.size() &&
            name.compare(name.size() - extension.size(), extension.size(), extension) == 0) {
            paths.push_back(corpusPath(folder) + "/" + name);
        }
    }
    return paths;
}
