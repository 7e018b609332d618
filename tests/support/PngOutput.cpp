/*
 * Takes a PNG file apart and checks its structure. splitChunks cuts the file into chunks and tests
 * their CRCs, idatStream joins the image data, and listDeflateBlocks walks that zlib stream block
 * by block, keeping the block headers but not the decoded bytes. expectWellFormedOutput chains the
 * three and reports through GoogleTest, while the helpers throw std::runtime_error on malformed
 * input. decodeRgbPng is the separate path to the pixels, which it leaves to libpng once the
 * header has been accepted.
 */
#include "tests/support/PngOutput.h"

#include "tests/support/LibpngReference.h"

#include <zlib.h>

#include <cstring>
#include <stdexcept>

namespace {

// The casts come first because a byte promotes to int, where a shift by 24 could reach the sign
// bit. The bytes 0, 0, 1, 2 give 258.
std::uint32_t bigEndian(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

}  // namespace

RgbImage decodeRgbPng(const std::vector<std::uint8_t>& file) {
    const std::vector<PngChunk> chunks = splitChunks(file);
    // A file that ends right after its signature has no chunks, and at() then throws
    // std::out_of_range.
    const std::vector<std::uint8_t>& header = chunks.at(0).data;
    // 8 bits per sample, truecolour, not interlaced: then libpng's samples are the pixels.
    if (chunks[0].type != "IHDR" || header.size() != 13 || header[8] != 8 || header[9] != 2 || header[12] != 0) {
        throw std::runtime_error("not an 8-bit RGB non-interlaced PNG");
    }
    const LibpngImage decoded = decodeWithLibpng(file);
    return RgbImage{decoded.width, decoded.height, decoded.rgb};
}

// Throws when the signature or a chunk's extent is wrong, but only records a CRC mismatch in
// crcValid, so the caller can report which chunk it was. Order and types of chunks are left to the
// caller.
std::vector<PngChunk> splitChunks(const std::vector<std::uint8_t>& file) {
    static const std::uint8_t signature[8] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};
    if (file.size() < 8 || std::memcmp(file.data(), signature, 8) != 0) throw std::runtime_error("no PNG signature");
    std::vector<PngChunk> chunks;
    std::size_t offset = 8;
    while (offset < file.size()) {
        // Each chunk has 12 bytes around its data: length, type and CRC, four each.
        if (offset + 12 > file.size()) throw std::runtime_error("truncated chunk");
        const std::uint32_t length = bigEndian(&file[offset]);
        if (offset + 12 + length > file.size()) throw std::runtime_error("truncated chunk data");
        PngChunk chunk;
        chunk.type.assign(reinterpret_cast<const char*>(&file[offset + 4]), 4);
        chunk.data.assign(file.begin() + static_cast<std::ptrdiff_t>(offset + 8),
                          file.begin() + static_cast<std::ptrdiff_t>(offset + 8 + length));
        const std::uint32_t stored = bigEndian(&file[offset + 8 + length]);
        // The CRC covers the type and the data but not the length field, hence the start at offset
        // + 4 and the 4 extra bytes.
        chunk.crcValid = crc32(0, &file[offset + 4], length + 4) == stored;
        chunks.push_back(std::move(chunk));
        // An IHDR at offset 8 with 13 bytes of data puts the next chunk at 33.
        offset += 12 + length;
    }
    return chunks;
}

namespace {

// A deliberately plain deflate walker, independent of the product's inflate:
// bit by bit, canonical codes decoded by counting, output discarded.
class BitReader {
public:
    // Holds a reference, so the bytes must outlive the reader. The position is kept in bits,
    // counted from the start of the vector.
    explicit BitReader(const std::vector<std::uint8_t>& bytes, std::size_t start) : data(bytes), bit(start * 8) {}
    // Deflate fills bytes from the low bit and sends numbers low bit first: from the byte 5
    // (binary 101), bits(1) gives 1 and then bits(2) gives 2. A count of 0 reads nothing and
    // returns 0.
    std::uint32_t bits(unsigned count) {
        std::uint32_t value = 0;
        for (unsigned i = 0; i < count; ++i) {
            if (bit / 8 >= data.size()) throw std::runtime_error("deflate data ends early");
            value |= static_cast<std::uint32_t>((data[bit / 8] >> (bit % 8)) & 1) << i;
            ++bit;
        }
        return value;
    }
    // Rounds a partly read byte up: after 17 bits the position is 3, after 16 it is 2.
    std::size_t bytePosition() const { return (bit + 7) / 8; }

private:
    const std::vector<std::uint8_t>& data;
    std::size_t bit;
};

// A canonical Huffman code without the code words: how many symbols have each length, and the
// symbols sorted by length, then by number. That is enough to decode.
struct Code {
    std::vector<unsigned> countPerLength = std::vector<unsigned>(16, 0);
    std::vector<unsigned> symbolsInOrder;
};

// Lengths must be below 16. The lengths 2, 1, 0, 2 give the order 1, 0, 3, with one code of 1 bit
// and two of 2 bits.
Code makeCode(const std::vector<unsigned>& lengths) {
    Code code;
    for (unsigned length : lengths) ++code.countPerLength[length];
    // Length 0 marks a symbol that does not occur, so it must not count as a code.
    code.countPerLength[0] = 0;
    for (unsigned length = 1; length < 16; ++length) {
        for (unsigned symbol = 0; symbol < lengths.size(); ++symbol) {
            if (lengths[symbol] == length) code.symbolsInOrder.push_back(symbol);
        }
    }
    return code;
}

// Huffman codes arrive high bit first, so they are read one bit at a time. first is the lowest
// code of the current length and index the place of its symbol. With the lengths 2, 1, 0, 2, the
// bits 1, 0 fail at length 1; then first is 2, index is 1 and value is 2, which selects symbol 0.
unsigned decode(BitReader& reader, const Code& code) {
    int value = 0, first = 0, index = 0;
    for (unsigned length = 1; length < 16; ++length) {
        value |= static_cast<int>(reader.bits(1));
        const int count = static_cast<int>(code.countPerLength[length]);
        if (value - first < count) return code.symbolsInOrder[static_cast<std::size_t>(index + value - first)];
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    throw std::runtime_error("bad Huffman code");
}

// Extra bits after each length symbol, from 257 on, and after each distance symbol. Only the
// counts are needed, as the values are discarded.
const unsigned lengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const unsigned distanceExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

}  // namespace

std::vector<DeflateBlockInfo> listDeflateBlocks(const std::vector<std::uint8_t>& zlibStream) {
    if (zlibStream.size() < 6) throw std::runtime_error("zlib stream too short");
    // Skips the two-byte zlib header.
    BitReader reader(zlibStream, 2);
    std::vector<DeflateBlockInfo> blocks;
    bool final = false;
    while (!final) {
        DeflateBlockInfo info;
        info.final = reader.bits(1) != 0;
        info.type = reader.bits(2);
        final = info.final;
        // Stored before the body is read, so that symbolCount can be counted in place through
        // blocks.back().
        blocks.push_back(info);
        if (info.type == 0) {
            // Stored blocks are not expected from our writer; skip them whole.
            throw std::runtime_error("stored block");
        }
        // The 32 distance lengths of 5 are those of the fixed code; a dynamic block replaces both
        // tables.
        std::vector<unsigned> literalLengths(288, 0), distanceLengths(32, 5);
        if (info.type == 1) {
            for (unsigned i = 0; i < 288; ++i) literalLengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
        } else if (info.type == 2) {
            const unsigned literalCount = reader.bits(5) + 257;
            const unsigned distanceCount = reader.bits(5) + 1;
            const unsigned codeLengthCount = reader.bits(4) + 4;
            static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
            std::vector<unsigned> codeLengthLengths(19, 0);
            // The lengths come in this fixed order, and those not sent stay 0: a count of 4 sets
            // only symbols 16, 17, 18 and 0.
            for (unsigned i = 0; i < codeLengthCount; ++i) codeLengthLengths[order[i]] = reader.bits(3);
            const Code codeLengthCode = makeCode(codeLengthLengths);
            std::vector<unsigned> lengths;
            // Literal and distance lengths form one sequence, and a repeat may run from the first
            // table into the second, so they are split only after all are read.
            while (lengths.size() < literalCount + distanceCount) {
                const unsigned symbol = decode(reader, codeLengthCode);
                if (symbol < 16) {
                    lengths.push_back(symbol);
                } else if (symbol == 16) {
                    if (lengths.empty()) throw std::runtime_error("repeat without a length");
                    const unsigned repeat = 3 + reader.bits(2);
                    lengths.insert(lengths.end(), repeat, lengths.back());
                } else {
                    const unsigned repeat = symbol == 17 ? 3 + reader.bits(3) : 11 + reader.bits(7);
                    lengths.insert(lengths.end(), repeat, 0);
                }
            }
            // A repeat can overshoot: with 258 lengths wanted and 250 read, a run of 11 zeros
            // makes 261.
            if (lengths.size() != literalCount + distanceCount) throw std::runtime_error("code lengths overrun");
            literalLengths.assign(lengths.begin(), lengths.begin() + literalCount);
            distanceLengths.assign(lengths.begin() + literalCount, lengths.end());
            info.literalLengths = literalLengths;
            info.distanceLengths = distanceLengths;
            blocks.back() = info;
        } else {
            throw std::runtime_error("reserved block type");
        }
        const Code literalCode = makeCode(literalLengths);
        const Code distanceCode = makeCode(distanceLengths);
        for (;;) {
            const unsigned symbol = decode(reader, literalCode);
            if (symbol == 256) break;
            // Counts a literal as one and a length with its distance as one; the end-of-block
            // symbol 256 is not counted.
            ++blocks.back().symbolCount;
            if (symbol < 256) continue;
            // The fixed code also has code words for 286 and 287, which stand for no length;
            // distances 30 and 31 are refused below for the same reason.
            if (symbol > 285) throw std::runtime_error("bad length symbol");
            reader.bits(lengthExtra[symbol - 257]);
            const unsigned distance = decode(reader, distanceCode);
            if (distance > 29) throw std::runtime_error("bad distance code");
            reader.bits(distanceExtra[distance]);
        }
    }
    // After the last block, rounded up to a whole byte, exactly the four bytes of the zlib
    // checksum must remain.
    if (reader.bytePosition() + 4 != zlibStream.size()) throw std::runtime_error("bytes after the deflate data");
    return blocks;
}

// PNG may cut the zlib stream at any byte, even inside a block, so the pieces are joined in file
// order before decoding.
std::vector<std::uint8_t> idatStream(const std::vector<PngChunk>& chunks) {
    std::vector<std::uint8_t> stream;
    for (const PngChunk& chunk : chunks) {
        if (chunk.type == "IDAT") stream.insert(stream.end(), chunk.data.begin(), chunk.data.end());
    }
    return stream;
}

#include <gtest/gtest.h>

// compressionLevel indexes levelFlags and must be 0 to 3. The ASSERT checks return from this
// function only; the calling test goes on.
void expectWellFormedOutput(const std::vector<std::uint8_t>& file, std::uint32_t width, std::uint32_t height,
                            int compressionLevel) {
    const std::vector<PngChunk> chunks = splitChunks(file);
    ASSERT_GE(chunks.size(), 3u);
    EXPECT_EQ(chunks.front().type, "IHDR");
    const std::vector<std::uint8_t> header = {
        static_cast<std::uint8_t>(width >> 24),  static_cast<std::uint8_t>(width >> 16),
        static_cast<std::uint8_t>(width >> 8),   static_cast<std::uint8_t>(width),
        static_cast<std::uint8_t>(height >> 24), static_cast<std::uint8_t>(height >> 16),
        static_cast<std::uint8_t>(height >> 8),  static_cast<std::uint8_t>(height),
        8, 2, 0, 0, 0};
    EXPECT_EQ(chunks.front().data, header);
    EXPECT_EQ(chunks.back().type, "IEND");
    EXPECT_TRUE(chunks.back().data.empty());
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        EXPECT_TRUE(chunks[i].crcValid) << "chunk " << i;
        if (i == 0 || i + 1 == chunks.size()) continue;
        EXPECT_EQ(chunks[i].type, "IDAT") << "chunk " << i;
        // True for every IDAT but the last. With five chunks, 1 and 2 must hold 65536 bytes each,
        // and 3 at least one.
        if (i + 2 < chunks.size()) {
            EXPECT_EQ(chunks[i].data.size(), 65536u) << "IDAT chunk " << i << " is not the last";
        } else {
            EXPECT_GE(chunks[i].data.size(), 1u);
        }
    }
    const std::vector<std::uint8_t> stream = idatStream(chunks);
    // The second zlib header byte, by level. Together with 0x78 each makes a multiple of 31, as
    // zlib requires: 0x789C is 30876 = 31 * 996.
    static const std::uint8_t levelFlags[4] = {0x01, 0x5E, 0x9C, 0xDA};
    ASSERT_GE(stream.size(), 2u);
    EXPECT_EQ(stream[0], 0x78);
    EXPECT_EQ(stream[1], levelFlags[compressionLevel]);
    std::vector<DeflateBlockInfo> blocks;
    // Turned into a test failure here, so that the reason is reported together with the checks
    // above.
    try {
        blocks = listDeflateBlocks(stream);
    } catch (const std::exception& error) {
        ADD_FAILURE() << "deflate stream: " << error.what();
        return;
    }
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        EXPECT_EQ(blocks[i].type, 2u) << "block " << i;
        EXPECT_EQ(blocks[i].final, i + 1 == blocks.size()) << "block " << i;
    }
}
