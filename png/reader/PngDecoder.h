// Reads one PNG file into a BitmapImage, or at full precision into an
// ExactImage. The reader is a single object whose state is shared by four
// steps, each in a file of its own: the chunk loop with the IHDR and PLTE
// handlers, the row reconstruction that turns the inflated rows into the
// raster, the handlers of the ancillary chunks, and what the full-precision
// read keeps that the raster cannot hold. The zlib stream carried in the IDAT
// chunks is decoded by an Inflate of its own, which the decoder feeds.
//
// Both reads run the same chunk loop, with the same checks in the same order
// and the same listing; they differ only in where the pixels, the palette and
// the ancillary chunks go.
//
// The inflate is pulled, not pushed: the row reconstruction asks for the next
// inflated bytes, and the inflate asks the decoder for the next IDAT chunk
// only at the moment it needs a bit that the current chunk does not hold.
// That moment decides which fault a damaged file reports first and where the
// listing of a chunk appears.
//
// Fields are public: the handlers of every step and the tests read them.
#pragma once

#include "image/BitmapImage.h"
#include "image/BitmapImageCoder.h"
#include "image/ExactImage.h"
#include "png/reader/Inflate.h"

#include <array>
#include <cstdint>
#include <vector>

class PngDecoder : public BitmapImageDecoder {
public:
    PngDecoder();
    ~PngDecoder() override;
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    // PngDecoder.cpp: the read, the chunk loop, IHDR and PLTE
    void readImage(ByteInput& input, BitmapImage& image) override;
    // The chunk loop of both reads, into outputImage or exactImage.
    void readFile(ByteInput& input);
    void checkSignature();
    void readChunk();
    // Reads one chunk and checks its CRC; false when the stream ended before
    // its length field.
    bool readChunkHead();
    // Hands the chunk just read to its handler (or to the open zlib stream).
    void dispatchChunk();
    void readHeader();
    void readPalette();
    // The colour of palette entry index, 8 bits a sample; black where no PLTE entry is.
    void paletteColor(std::uint32_t index, std::uint8_t& red, std::uint8_t& green, std::uint8_t& blue);
    void releaseReadBuffers();
    void reportProgress(std::uint32_t percent);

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
    void listTransparency();
    void readPhysicalSize();
    void readTime();
    void readText();
    void readCompressedText();
    void readChannelFixes();
    void applyChannelFixes();

    // ExactReading.cpp: what the full-precision read keeps
    void readExactImage(ByteInput& input, ExactImage& image);
    void sizeExactImage();
    void keepExactPalette();
    void keepTransparency();
    void keepChunk();
    void copyExactPixels(std::uint32_t row, std::uint32_t firstColumn, std::uint32_t columnStep);
    void addExactChannel(std::uint32_t target, std::uint32_t source);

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

    // The zlib stream of the image data; it asks for IDAT chunks through
    // nextImageData.
    Inflate inflate;

    ByteInput* inputStream = nullptr;
    // Set per read: the raster of readImage, or the image of readExactImage.
    // The other one is none.
    BitmapImage* outputImage = nullptr;
    ExactImage* exactImage = nullptr;
    // Lists every chunk on standard output.
    bool verbose = false;
    std::uint32_t paletteSize = 0;
    bool imageDataActive = false;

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

    // The tRNS chunk that the full-precision read applies (the first valid
    // one): for grey and RGB files a colour key of raw samples, at the file's
    // depth, grey in colorKey[0].
    bool transparencyKept = false;
    std::array<std::uint16_t, 3> colorKey{};

    bool imageDataSeen = false;
    bool paletteSeen = false;
    bool headerSeen = false;
    bool endSeen = false;

private:
    // The inflate's input: the next IDAT chunk of the open stream.
    Inflate::Input nextImageData();
};
