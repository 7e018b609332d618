// The reference for the reader's inflate: the plain form, one bit and one
// byte at a time, that fetches the next IDAT chunk only when it needs a bit of
// it. It shares no code with the reader. The reader's table-driven inflate
// must give the same bytes and, for a damaged stream, the same first fault,
// wherever the chunk boundaries fall.
//
// It inflates the image data of a non-interlaced 8-bit greyscale image of
// width x height, whose rows are a filter byte and width bytes; a filter byte
// above 4 is refused once its row is complete, as the reader refuses it.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace pngtest {

// What follows the last IDAT chunk: IEND (none), an IDAT chunk with a bad
// CRC, another chunk, or the end of the file.
enum class ChunkFault { none, badCrc, foreignChunk, endOfFile };

// On a fault, bytes keeps what was delivered before it; an empty error means the whole image and
// its trailer were accepted.
struct PlainOutcome {
    std::string error;
    std::vector<std::uint8_t> bytes;  // inflated bytes delivered to the rows
};

// Input is pulled from the bottom up: nextByte asks for symbols, decode for bits, readBits for
// bytes, and readByte alone moves on to another chunk. One object serves one run, since the
// position, window and checksum are not reset. The chunk list must hold at least one entry, though
// an entry may be empty.
class PlainInflate {
public:
    // chunks: the IDAT data fields in file order; after the last one comes `after`.
    PlainInflate(std::vector<std::vector<std::uint8_t>> chunks, ChunkFault after, std::uint32_t width,
                 std::uint32_t height)
        : chunks(std::move(chunks)), after(after), width(width), height(height) {}

    PlainOutcome run() {
        PlainOutcome outcome;
        try {
            inflateImage(outcome.bytes);
            // With the image complete, the chunk loop goes on to the next chunk.
            if (index + 1 < chunks.size()) fail("Image Contains Multiple Data Segments");
            // Once the image is complete, a foreign chunk or the end of the file is no fault here;
            // a bad CRC still is.
            if (after == ChunkFault::badCrc) fail("Invalid CRC");
        } catch (const std::runtime_error& error) {
            outcome.error = error.what();
        }
        return outcome;
    }

private:
    using Code = std::map<std::pair<unsigned, std::uint32_t>, std::uint32_t>;  // (length, code) -> symbol

    [[noreturn]] static void fail(const char* message) { throw std::runtime_error(message); }

    std::uint8_t readByte() {
        // A loop rather than a single test, so that empty chunks are passed over. The chunk is
        // left only when another byte is wanted, not when its last byte is taken.
        while (position >= chunks[index].size()) {
            if (index + 1 == chunks.size()) {
                // IEND or any other chunk is not IDAT.
                if (after == ChunkFault::badCrc) fail("Invalid CRC");
                if (after == ChunkFault::endOfFile) fail("Premature End-Of-File");
                fail("IDAT Block Expected");
            }
            ++index;
            position = 0;
        }
        // Drops the unread bits of the current byte, which aligns stored block lengths and the
        // trailer to a byte. readBits sets the position back to 0 after its own call.
        bitPosition = 8;
        return chunks[index][position++];
    }

    // The first bit read becomes the lowest bit of the result. From the byte 0x05, readBits(1)
    // gives 1 and readBits(2) then gives 2: a final block of type 2.
    std::uint32_t readBits(unsigned count) {
        std::uint32_t bits = 0;
        for (unsigned i = 0; i < count; ++i) {
            if (bitPosition == 8) {
                current = readByte();
                bitPosition = 0;
            }
            bits |= static_cast<std::uint32_t>((current >> bitPosition) & 1) << i;
            ++bitPosition;
        }
        return bits;
    }

    // Canonical codes (RFC 1951, 3.2.2): by length, then by symbol value.
    static Code buildCode(const std::uint8_t* lengths, std::uint32_t count) {
        // Lengths 2, 1, 3, 3 for symbols 0 to 3 give the codes 10, 0, 110 and 111. A length of 0
        // gives no code. An incomplete set is accepted here; an unused pattern fails only when
        // decode meets it.
        Code code;
        std::uint32_t next = 0;
        for (unsigned length = 1; length <= 15; ++length) {
            next <<= 1;
            for (std::uint32_t symbol = 0; symbol < count; ++symbol) {
                if (lengths[symbol] == length) code[{length, next++}] = symbol;
            }
        }
        return code;
    }

    std::uint32_t decode(const Code& code) {
        std::uint32_t value = 0;
        for (unsigned length = 1; length <= 15; ++length) {
            // Code bits arrive highest first, unlike the numbers from readBits. The length is part
            // of the key because 0 and 00 are different codes. All 15 bits are read before giving
            // up, so running out of input among them is reported first.
            value = value * 2 + readBits(1);
            const auto found = code.find({length, value});
            if (found != code.end()) return found->second;
        }
        fail("Bad Huffman Code Length");
    }

    void readBlockHeader() {
        finalBlock = readBits(1) == 1;
        const std::uint32_t type = readBits(2);
        if (type == 0) {
            stored = true;
            // The first readByte skips the rest of the byte that held the three header bits.
            std::uint32_t length = readByte();
            length |= static_cast<std::uint32_t>(readByte()) << 8;
            std::uint32_t complement = readByte();
            complement |= static_cast<std::uint32_t>(readByte()) << 8;
            // The mask removes the high ones that ~ makes in 32 bits: complement 0xFFFA gives 5.
            if (length != (~complement & 0xFFFF)) fail("Invalid Literal Count");
            storedLeft = length;
        } else if (type == 1) {
            std::uint8_t lengths[288];
            // Symbols 286 and 287 are never valid, but they take part in the code so that the
            // 9-bit codes start at the right value. nextByte refuses them, as it does distance
            // symbols 30 and 31.
            for (int i = 0; i < 288; ++i) lengths[i] = i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8;
            literals = buildCode(lengths, 288);
            std::uint8_t distanceLengths[32];
            for (auto& length : distanceLengths) length = 5;
            distances = buildCode(distanceLengths, 32);
            stored = false;
        } else if (type == 2) {
            const std::uint32_t literalCount = readBits(5) + 257;
            const std::uint32_t distanceCount = readBits(5) + 1;
            const std::uint32_t lengthCount = readBits(4) + 4;
            static const std::uint8_t order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
            // Lengths that are not sent stay 0, so their symbols get no code.
            std::uint8_t codeLengthLengths[19] = {};
            for (std::uint32_t i = 0; i < lengthCount; ++i) codeLengthLengths[order[i]] = static_cast<std::uint8_t>(readBits(3));
            const Code codeLengths = buildCode(codeLengthLengths, 19);
            // Both sets of lengths share one list because a run may cross from the literal lengths
            // into the distance lengths.
            std::vector<std::uint8_t> lengths(literalCount + distanceCount, 0);
            std::uint32_t i = 0;
            while (i < lengths.size()) {
                const std::uint32_t symbol = decode(codeLengths);
                if (symbol < 16) {
                    lengths[i++] = static_cast<std::uint8_t>(symbol);
                    continue;
                }
                // The runs are 3 to 6 for symbol 16, 3 to 10 for 17 and 11 to 138 for 18. The
                // extra bits are read before the range is checked.
                const std::uint32_t run = symbol == 16 ? 3 + readBits(2) : symbol == 17 ? 3 + readBits(3) : 11 + readBits(7);
                for (std::uint32_t k = 0; k < run; ++k) {
                    if (i >= lengths.size()) fail("Length Command Out of Range");
                    if (symbol == 16 && i == 0) fail("Invalid Length Repeat");
                    lengths[i] = symbol == 16 ? lengths[i - 1] : 0;
                    ++i;
                }
            }
            literals = buildCode(lengths.data(), literalCount);
            distances = buildCode(lengths.data() + literalCount, distanceCount);
            stored = false;
        } else {
            fail("Invalid Compression Type");
        }
    }

    // Every output byte passes through here, so window, checksum and output stay in step. After
    // the bytes 0 and 20, s1 is 21 and s2 is 22.
    void deliver(std::uint8_t byte, std::vector<std::uint8_t>& out) {
        window[windowPosition] = byte;
        windowPosition = (windowPosition + 1) % 32768;
        s1 = (s1 + byte) % 65521;
        s2 = (s2 + s1) % 65521;
        out.push_back(byte);
    }

    // Delivers exactly one byte or throws. A copy or stored block left part way is resumed by the
    // next call, even in another row, and a new block header is read only when a byte is still
    // wanted.
    void nextByte(std::vector<std::uint8_t>& out) {
        for (;;) {
            if (stored) {
                if (storedLeft > 0) {
                    --storedLeft;
                    deliver(readByte(), out);
                    return;
                }
                if (finalBlock) fail("Premature End-Of-File");
                readBlockHeader();
                continue;
            }
            if (copyLeft > 0) {
                // Read before deliver writes: at distance 32768 both use the same slot. Going byte
                // by byte also lets a copy overlap its own output, so distance 1 repeats the last
                // byte.
                const std::uint8_t byte = window[copyFrom];
                copyFrom = (copyFrom + 1) % 32768;
                --copyLeft;
                deliver(byte, out);
                return;
            }
            const std::uint32_t symbol = decode(literals);
            if (symbol < 256) {
                deliver(static_cast<std::uint8_t>(symbol), out);
                return;
            }
            if (symbol == 256) {
                if (finalBlock) fail("Premature End-Of-File");
                readBlockHeader();
                continue;
            }
            if (symbol > 285) fail("Invalid Huffman Literal Value");
            static const std::uint16_t lengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10,  11,  13,  15,  17,  19,  23, 27,
                                                         31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
            static const std::uint16_t distanceBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                                           33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                                           1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
            const std::uint32_t lengthIndex = symbol - 257;
            // Symbol 271 has index 14: base 27 and 14 / 4 - 1 = 2 extra bits, so lengths 27 to 30.
            // Index 28 is the fixed length 258.
            const unsigned lengthBits = lengthIndex < 8 || lengthIndex == 28 ? 0 : lengthIndex / 4 - 1;
            std::uint32_t length = lengthBase[lengthIndex];
            if (lengthBits > 0) length += readBits(lengthBits);
            const std::uint32_t distanceSymbol = decode(distances);
            if (distanceSymbol > 29) fail("Invalid Huffman Distance Value");
            // Symbol 29 has 13 extra bits, which reach from 24577 to 32768.
            const unsigned distanceBits = distanceSymbol < 4 ? 0 : distanceSymbol / 2 - 1;
            std::uint32_t distance = distanceBase[distanceSymbol];
            if (distanceBits > 0) distance += readBits(distanceBits);
            // Adding 32768 first keeps the difference from going below zero. With one byte
            // written, distance 3 gives slot 32766, still zero from the start.
            copyFrom = (windowPosition + 32768 - distance) % 32768;
            copyLeft = length;
        }
    }

    void inflateImage(std::vector<std::uint8_t>& out) {
        const std::uint32_t cmf = readByte();
        const std::uint32_t flg = readByte();
        // The order of these checks decides which message a header with several faults gets. Both
        // bytes are read before the first check, so missing input comes ahead of them all.
        if ((cmf & 15) != 8) fail("Invalid Compression Method - Not (8) Deflate");
        if ((cmf * 256 + flg) % 31 != 0) fail("Invalid IDAT flags");
        if ((cmf >> 4) > 7) fail("Invalid Compression Window");
        if ((flg & 0x20) != 0) fail("Preset dictionary flag set");
        readBlockHeader();
        for (std::uint32_t row = 0; row < height; ++row) {
            const std::size_t start = out.size();
            // The bound includes width because of the filter byte. That byte is judged after the
            // row, so a decoding fault within the row is reported first.
            for (std::uint32_t i = 0; i <= width; ++i) nextByte(out);
            if (out[start] > 4) fail("Invalid Filter Method");
        }
        if (!stored) {
            if (decode(literals) != 256) fail("Missing End Marker");
        } else if (storedLeft != 0) {
            fail("Extra data");
        }
        // Blocks after the image are allowed as long as they are empty, up to and including the
        // final one.
        while (!finalBlock) {
            readBlockHeader();
            if (stored) {
                if (storedLeft != 0) fail("Extra data");
            } else if (decode(literals) != 256) {
                fail("Missing End Marker");
            }
        }
        std::uint32_t trailer = 0;
        // The trailer has its highest byte first and starts on a whole byte, since readByte
        // ignores leftover bits.
        for (int i = 0; i < 4; ++i) trailer = (trailer << 8) | readByte();
        if (trailer != ((s2 << 16) | s1)) fail("Stream Adler 32 Checksum error");
    }

    std::vector<std::vector<std::uint8_t>> chunks;
    ChunkFault after;
    std::uint32_t width;
    std::uint32_t height;
    std::size_t index = 0;
    std::size_t position = 0;
    // 8 means that no bits of current are left, so the first readBits fetches a byte.
    unsigned bitPosition = 8;
    std::uint8_t current = 0;
    bool finalBlock = false;
    bool stored = false;
    std::uint32_t storedLeft = 0;
    Code literals;
    Code distances;
    // Starts as zeros, which is what a copy from before the first byte yields.
    std::vector<std::uint8_t> window = std::vector<std::uint8_t>(32768, 0);
    std::uint32_t windowPosition = 0;
    std::uint32_t copyFrom = 0;
    std::uint32_t copyLeft = 0;
    // Adler-32 starts with s1 at 1 and s2 at 0.
    std::uint32_t s1 = 1;
    std::uint32_t s2 = 0;
};

}  // namespace pngtest
