// Reads one PNG file into a BitmapImage. The reader is a single object whose
// state is shared by four steps, each in a file of its own: the chunk loop
// with the IHDR and PLTE handlers, the inflate of the zlib stream carried in
// the IDAT chunks, the row reconstruction that turns the inflated rows into
// the raster, and the handlers of the ancillary chunks.
//
// The inflate is pulled, not pushed: the row reconstruction asks for the next
// inflated bytes, and the inflate fetches the next IDAT chunk only at the
// moment it needs a bit that the current chunk does not hold. That moment
// decides which fault a damaged file reports first and where the listing of a
// chunk appears, so every faster path of the inflate keeps it.
//
// Fields are public: the handlers of every step and the tests read them.
#pragma once

#include "image/BitmapImage.h"
#include "image/BitmapImageCoder.h"
#include "png/reader/PngHuffmanDecoder.h"

#include <array>
#include <cstdint>
#include <istream>
#include <vector>

class PngDecoder : public BitmapImageDecoder {
public:
    PngDecoder();
    ~PngDecoder() override;
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    // PngDecoder.cpp: the read, the chunk loop, IHDR and PLTE
    void readImage(std::istream& input, BitmapImage& image) override;
    void checkSignature();
    void readChunk();
    // Reads one chunk and checks its CRC; false when the stream ended before
    // its length field.
    bool readChunkHead();
    // Hands the chunk just read to its handler (or to the open zlib stream).
    void dispatchChunk();
    void readHeader();
    void readPalette();
    void releaseReadBuffers();
    void reportProgress(std::uint32_t percent);

    // Inflate.cpp: the zlib stream in the IDAT data
    std::uint8_t readByte();
    std::uint32_t readBits(unsigned count);
    void beginZlibStream();
    void readBlockHeader();
    void readCodeLengths(const PngHuffmanDecoder& codeLengthDecoder, std::uint8_t* lengths, std::uint32_t count);
    std::uint8_t nextDecodedByte();
    // Delivers the next count inflated bytes, as count nextDecodedByte calls would.
    void nextDecodedBytes(std::uint8_t* destination, std::uint32_t count);
    void endZlibStream();

    // RowReconstruction.cpp: IDAT, filters, Adam7 and pixel conversion
    void readImageData();
    void readRows();
    void readPass();
    void unfilterRow(std::uint8_t filterType, std::uint32_t byteCount);
    void copyRow(std::uint32_t row);
    void copyPassRow(std::uint32_t row, std::uint32_t passRowBytes);

    // AncillaryChunks.cpp: the ancillary chunk handlers
    void readBackground();
    void readGamma();
    void readChromaticity();
    void readHistogram();
    void readSignificantBits();
    void readTransparency();
    void readPhysicalSize();
    void readTime();
    void readText();
    void readCompressedText();
    void readChannelFixes();
    void applyChannelFixes();

    // Kept across reads: set by cmOd, bKGD and gAMA.
    std::array<std::uint8_t, 4> channelFixes{};
    std::uint8_t backgroundRed = 0;
    std::uint8_t backgroundGreen = 0;
    std::uint8_t backgroundBlue = 0;
    std::uint8_t backgroundGray = 0;

    // The current chunk.
    std::uint32_t chunkLength = 0;
    std::array<std::uint8_t, 4> chunkType{};
    std::vector<std::uint8_t> chunkData;
    std::uint32_t chunkDataSize = 0;
    std::uint32_t storedCrc = 0;

    // Inflate state. The window is a ring of historyRingSize bytes, twice
    // the farthest deflate distance, and historySlack bytes after it.
    static constexpr std::uint32_t historyRingSize = 65536;
    static constexpr std::uint32_t historySlack = 8;
    std::uint32_t adler = 1;
    std::vector<std::uint8_t> window;
    std::uint32_t windowPosition = 0;
    std::uint32_t copyPosition = 0;
    std::uint32_t copyRemaining = 0;
    PngHuffmanDecoder literalDecoder;
    PngHuffmanDecoder distanceDecoder;
    bool finalBlock = false;
    bool storedBlock = false;
    std::uint32_t storedRemaining = 0;

    std::istream* inputStream = nullptr;
    BitmapImage* outputImage = nullptr;
    // Lists every chunk on standard output.
    bool verbose = false;
    std::uint32_t paletteSize = 0;
    bool imageDataActive = false;

    // Position in the IDAT data: chunkData[bytePosition] is the next byte not
    // yet taken. The bits taken but not yet used wait in bitBuffer, the first
    // in bit 0; bitCount of them are real. They are whole bytes of the current
    // chunk except for the rest of the byte being used, bitCount mod 8 bits.
    // Bits above bitCount are zero or the real bits of the bytes that follow.
    std::uint32_t bytePosition = 0;
    std::uint64_t bitBuffer = 0;
    unsigned bitCount = 0;

    // IHDR.
    std::uint32_t imageHeight = 0;
    std::uint32_t imageWidth = 0;
    std::uint8_t bitDepth = 0;
    std::uint32_t colorType = 0;
    std::uint8_t compressionMethod = 0;
    std::uint8_t filterMethod = 0;
    std::uint8_t interlaceMethod = 0;

    // Row reconstruction: the row being rebuilt and the one above it.
    std::array<std::vector<std::uint8_t>, 2> rowBuffers;
    std::uint32_t currentRow = 0;
    std::uint32_t rowBytes = 0;
    std::uint32_t interlacePass = 0;

    double gamma = 0.0;

    bool imageDataSeen = false;
    bool paletteSeen = false;
    bool headerSeen = false;
    bool endSeen = false;

private:
    // Inflate.cpp
    void fetchImageDataChunk();
    void refillBits();
    std::uint32_t decodeNext(const PngHuffmanDecoder& decoder);
    void decodeCodedBytes(std::uint8_t*& destination, std::uint32_t& count);
    // The fast loop; false when it stopped only because the chunk runs short.
    bool decodeWithinChunk(std::uint8_t*& destination, std::uint32_t& count);
    void copyStoredBytes(std::uint8_t*& destination, std::uint32_t& count);
    void copyFromWindow(std::uint8_t*& destination, std::uint32_t& count);
    void startCopy(std::uint32_t lengthSymbol);
};
