// Decodes the zlib stream (RFC 1950) of deflate data (RFC 1951) that a PNG
// file's IDAT chunks carry, on demand: the caller asks for the next inflated
// bytes, and the inflate asks its input source for the next piece of the
// compressed stream only when the piece in hand is used up and one more bit
// is needed. It owns everything the stream needs (the history window, the bit
// buffer, the Huffman codes of the current block, the running Adler-32) and
// knows nothing of chunks or files: whoever feeds it decides what a piece is
// and which fault ends the stream early. The PNG reader's pieces are IDAT
// chunks, and the moment one is asked for decides which fault a damaged file
// reports first and where the chunk's listing appears.
//
// With the listing on, the zlib header, every block header, the code lengths
// of dynamic blocks and the checksums are listed on standard output as they
// are read.
#pragma once

#include "png/reader/PngHuffmanDecoder.h"

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

class Inflate {
public:
    // A piece of the compressed stream. Its bytes belong to the source and
    // must stay in place until the source is asked for the next piece.
    struct Input {
        const std::uint8_t* data = nullptr;
        std::uint32_t length = 0;
    };
    // Gives the next piece, or throws when the stream cannot go on. An empty
    // piece is passed over: the source is asked again.
    using InputSource = std::function<Input()>;

    explicit Inflate(InputSource source);
    virtual ~Inflate() = default;
    Inflate(const Inflate&) = delete;
    Inflate& operator=(const Inflate&) = delete;

    // One stream: it starts in the first piece, where the header and the
    // first block header are read at once; then the caller takes the bytes
    // it needs, and the end checks that the deflate data ends there and that
    // the Adler-32 trailer agrees.
    void beginZlibStream(Input firstPiece, bool withListing);
    std::uint8_t nextDecodedByte();
    // The next count inflated bytes, as count nextDecodedByte calls would give them.
    void nextDecodedBytes(std::uint8_t* destination, std::uint32_t count);
    void endZlibStream();
    // Frees the window and forgets the piece in hand; safe to call twice.
    void releaseBuffers();

    // Bit input. readByte starts on a byte boundary, dropping the rest of the
    // byte in use, as every byte-aligned item of the stream does; readBits
    // takes up to 32 bits, the first to arrive in bit 0.
    std::uint8_t readByte();
    std::uint32_t readBits(unsigned count);

    // State the tests look at.
    bool holdsWindow() const { return window != nullptr; }
    // Bits of the piece in hand not yet used.
    std::uint64_t unusedInputBits() const { return bitCount + 8 * std::uint64_t{input.length - inputPosition}; }

    // The window is a ring of historyRingSize bytes, twice the farthest
    // deflate distance, and historySlack bytes after it.
    static constexpr std::uint32_t historyRingSize = 65536;
    static constexpr std::uint32_t historySlack = 8;

private:
    // Headers
    void readBlockHeader();
    void readCodeLengths(const PngHuffmanDecoder& codeLengthDecoder, std::uint8_t* lengths, std::uint32_t count);
    // Input
    void fetchInput();
    void refillBits();
    std::uint32_t decodeNext(const PngHuffmanDecoder& decoder);
    // Output
    void decodeCodedBytes(std::uint8_t*& destination, std::uint32_t& count);
    // The fast loop; false when it stopped only because the piece runs short.
    bool decodeWithinInput(std::uint8_t*& destination, std::uint32_t& count);
    void copyStoredBytes(std::uint8_t*& destination, std::uint32_t& count);
    void copyFromWindow(std::uint8_t*& destination, std::uint32_t& count);
    // destination: where the copy's first byte goes.
    void startCopy(std::uint32_t lengthSymbol, const std::uint8_t* destination);
    // Clears the upper half of the ring when distance, from the byte about to
    // go to destination, reaches before the stream's first byte.
    void clearBeforeStart(std::uint32_t distance, const std::uint8_t* destination);

    InputSource source;
    bool listing = false;

    // The piece in hand: input.data[inputPosition] is the next byte not yet
    // taken. The bits taken but not yet used wait in bitBuffer, the first in
    // bit 0; bitCount of them are real. They are whole bytes of the piece
    // except for the rest of the byte being used, bitCount mod 8 bits. Bits
    // above bitCount are zero or the real bits of the bytes that follow.
    Input input;
    std::uint32_t inputPosition = 0;
    std::uint64_t bitBuffer = 0;
    unsigned bitCount = 0;

    std::uint32_t adler = 1;
    struct FreeMemory {
        void operator()(std::uint8_t* memory) const noexcept { std::free(memory); }
    };
    // Memory as allocated, not cleared: see beginZlibStream.
    std::unique_ptr<std::uint8_t[], FreeMemory> window;
    std::uint32_t windowPosition = 0;
    std::uint32_t copyPosition = 0;
    std::uint32_t copyRemaining = 0;
    // Bytes given out by the stream before the current call, where that call
    // began, and whether the ring's upper half has been cleared for a
    // distance before the stream.
    std::uint64_t produced = 0;
    const std::uint8_t* callStart = nullptr;
    bool beforeStartCleared = false;
    PngHuffmanDecoder literalDecoder;
    PngHuffmanDecoder distanceDecoder;
    bool finalBlock = false;
    bool storedBlock = false;
    std::uint32_t storedRemaining = 0;
};
