#include "png/common/Checksums.h"

std::array<std::uint32_t, 256> crc32Table{};

namespace {
bool crc32TableBuilt = false;
}

void buildCrc32Table() {
    if (crc32TableBuilt) return;
    crc32TableBuilt = true;
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        }
        crc32Table[n] = c;
    }
}

std::uint32_t crc32Update(std::uint32_t crc, const std::uint8_t* bytes, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        crc = crc32Table[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc;
}
