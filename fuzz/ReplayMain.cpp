// Runs a fuzz target over saved inputs without libFuzzer: every file named on
// the command line, or found directly inside a named directory.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

// C linkage keeps this name unmangled, so it links to whichever fuzz target is built with this
// main.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

// Reads the whole file into memory first. An empty file reaches the target with size 0 and
// possibly a null pointer. Targets report a fault by aborting, so returning 1 means the input ran
// through.
int replayFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    int count = 0;
    for (int i = 1; i < argc; ++i) {
        struct stat info;
        if (stat(argv[i], &info) != 0) continue;
        if (!S_ISDIR(info.st_mode)) {
            count += replayFile(argv[i]);
            continue;
        }
        if (DIR* dir = opendir(argv[i])) {
            while (const dirent* entry = readdir(dir)) {
                const std::string path = std::string(argv[i]) + "/" + entry->d_name;
                // The dot test drops the "." and ".." entries along with hidden files.
                // Subdirectories are not descended into, while stat follows symbolic links to
                // regular files.
                if (entry->d_name[0] != '.' && stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
                    count += replayFile(path);
                }
            }
            closedir(dir);
        }
    }
    std::printf("replayed %d inputs\n", count);
    return 0;
}
