// Reading back what our writer produced, with code that shares nothing with
// it: libpng decodes the pixels, and a small walker lists the chunks and the
// deflate blocks so tests can check the stream's structure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct RgbImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgb;  // top row first, red, green, blue
};

// Decodes an 8-bit RGB PNG held in memory with libpng; throws std::runtime_error
// on anything else or on a libpng error.
RgbImage decodeRgbPng(const std::vector<std::uint8_t>& file);

struct PngChunk {
    std::string type;
    std::vector<std::uint8_t> data;
    bool crcValid = false;
};

// Splits a PNG file into its chunks after checking the signature.
std::vector<PngChunk> splitChunks(const std::vector<std::uint8_t>& file);

struct DeflateBlockInfo {
    bool final = false;
    unsigned type = 0;
    unsigned symbolCount = 0;  // literals and matches, end-of-block not counted
    std::vector<unsigned> literalLengths;   // dynamic blocks: as sent (HLIT + 257 entries)
    std::vector<unsigned> distanceLengths;  // dynamic blocks: as sent (HDIST + 1 entries)
};

// Walks the deflate blocks of a complete zlib stream (header, blocks, Adler-32
// trailer) and describes each; throws std::runtime_error on a malformed stream
// or on bytes between the last block and the trailer.
std::vector<DeflateBlockInfo> listDeflateBlocks(const std::vector<std::uint8_t>& zlibStream);

// The zlib stream carried by a PNG file's IDAT chunks, concatenated.
std::vector<std::uint8_t> idatStream(const std::vector<PngChunk>& chunks);

// Checks, with gtest assertions, everything our writer promises about a file:
// only IHDR, IDAT and IEND, valid CRCs, an 8-bit RGB non-interlaced header of
// the given size, IDAT chunks of exactly 65536 bytes but the last, the zlib
// header of the compression level, dynamic blocks only and the final flag on
// the last block only.
void expectWellFormedOutput(const std::vector<std::uint8_t>& file, std::uint32_t width, std::uint32_t height,
                            int compressionLevel);
