// The headers, the colour map and uncompressed pixel rows; run-length data is
// decoded in RunLengthDecoding.cpp.
//
// Order of work: file header, bitmap header, format check, size check, colour
// map, data offset, pixel rows. The image is sized only once the headers and
// the colour map have been read and, for uncompressed data, once every pixel
// byte is in memory: a few bytes announcing a huge picture then cost neither
// the raster nor the row buffer.
#include "bmp/BmpDecoder.h"

#include "image/GraphicsExceptions.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// "BM", read little-endian.
constexpr std::uint32_t bitmapFileType = 0x4D42;
// Type, file size, two reserved words and the data offset.
constexpr std::size_t fileHeaderSize = 14;
// The OS/2 1.x header: width, height, planes and bit count in 16-bit fields.
constexpr std::uint32_t coreHeaderSize = 12;
// BITMAPINFOHEADER; longer headers (108, 124 bytes) start with the same fields.
constexpr std::uint32_t infoHeaderSize = 40;
// Values of the information header's compression field.
constexpr std::uint32_t compressionNone = 0;
constexpr std::uint32_t compressionRle8 = 1;
constexpr std::uint32_t compressionRle4 = 2;
// The first piece read from an input that cannot tell its length; each
// further piece doubles the buffer, so memory follows the bytes that exist.
constexpr std::size_t firstPieceSize = 1 << 16;

std::uint32_t little16(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8;
}

std::uint32_t little32(const std::uint8_t* bytes) {
    return little16(bytes) | little16(bytes + 2) << 16;
}

// Reads as many of count bytes as the input still has; returns how many arrived.
std::size_t readSome(ByteInput& input, std::uint8_t* bytes, std::size_t count) {
    return input.read(bytes, count);
}

// Header and colour map fields that are missing have no value to check, so a
// file that ends inside them is refused at once.
void readHeaderBytes(ByteInput& input, std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return;
    if (readSome(input, bytes, count) != count) throw EBmpFileReadError("Error reading BMP input file");
}

// Skips count bytes, stopping at the end of input; returns how many were skipped.
std::uint64_t skipBytes(ByteInput& input, std::uint64_t count) {
    if (count == 0) return 0;
    return input.skip(count);
}

// Reads the whole block of uncompressed pixel rows. An input that knows its
// length is measured first and read with a single read; any other is read in
// growing pieces. Either way a short file is refused before a buffer of the
// announced size exists.
std::vector<std::uint8_t> readPixelBlock(ByteInput& input, std::uint64_t size) {
    std::vector<std::uint8_t> block;
    if (size == 0) return block;
    const std::int64_t available = input.remaining();
    if (available >= 0) {
        if (static_cast<std::uint64_t>(available) < size)
            throw EBmpFileReadError("Error reading BMP input file");
        block.resize(static_cast<std::size_t>(size));
        if (readSome(input, block.data(), block.size()) != block.size()) {
            throw EBmpFileReadError("Error reading BMP input file");
        }
        return block;
    }
    std::size_t filled = 0;
    while (filled < size) {
        const std::size_t target =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, std::max(firstPieceSize, 2 * filled)));
        block.resize(target);
        filled += readSome(input, block.data() + filled, target - filled);
        if (filled < target) throw EBmpFileReadError("Error reading BMP input file");
    }
    return block;
}

bool isFormatSupported(std::uint32_t bitCount, std::uint32_t compression) {
    switch (bitCount) {
    case 1: return compression == compressionNone;
    case 4: return compression == compressionNone || compression == compressionRle4;
    case 8: return compression == compressionNone || compression == compressionRle8;
    case 24: return compression == compressionNone;
    default: return false;
    }
}

}  // namespace

void BmpDecoder::reportProgress(std::uint32_t percent) {
    if (callProgressFunction(1, 1, percent)) throw EGraphicsAbort("Abort");
}

void BmpDecoder::readImage(ByteInput& input, BitmapImage& image) {
    // File header
    std::array<std::uint8_t, fileHeaderSize> fileHeader{};
    if (readSome(input, fileHeader.data(), fileHeader.size()) != fileHeader.size()) {
        throw EBmpFileReadError("Error reading BMP input file");
    }
    if (little16(fileHeader.data()) != bitmapFileType) throw EBmpNotABmpFile("Not a Windows Bitmap stream");
    const std::uint32_t dataOffset = little32(&fileHeader[10]);
    // Counted wide: a header size near 2^32 must not wrap past the data offset.
    std::uint64_t bytesConsumed = fileHeaderSize;

    // Bitmap header
    std::array<std::uint8_t, infoHeaderSize> header{};
    readHeaderBytes(input, header.data(), 4);
    const std::uint32_t headerSize = little32(header.data());
    std::int64_t width = 0;
    std::int32_t height = 0;
    std::uint32_t bitCount = 0;
    std::uint32_t compression = compressionNone;
    std::uint32_t colorsUsed = 0;  // only the information header has this field
    std::size_t colorEntrySize = 0;
    if (headerSize == coreHeaderSize) {
        readHeaderBytes(input, header.data() + 4, coreHeaderSize - 4);
        width = little16(&header[4]);
        height = static_cast<std::int32_t>(little16(&header[6]));
        bitCount = little16(&header[10]);
        colorEntrySize = 3;  // blue, green, red
        bytesConsumed += coreHeaderSize;
    } else if (headerSize < infoHeaderSize) {
        throw EBmpCorruptFile("Corrupt Windows Bitmap stream");
    } else {
        readHeaderBytes(input, header.data() + 4, infoHeaderSize - 4);
        width = static_cast<std::int32_t>(little32(&header[4]));
        height = static_cast<std::int32_t>(little32(&header[8]));
        bitCount = little16(&header[14]);
        compression = little32(&header[16]);
        colorsUsed = little32(&header[32]);
        colorEntrySize = 4;  // blue, green, red and an unused byte
        bytesConsumed += infoHeaderSize;
        // Fields of the longer header versions (masks, colour space, profile) are not used.
        const std::uint64_t extraBytes = headerSize - infoHeaderSize;
        if (skipBytes(input, extraBytes) != extraBytes) {
            throw EBmpFileReadError("Error reading BMP input file");
        }
        bytesConsumed += extraBytes;
    }

    // Format check
    if (!isFormatSupported(bitCount, compression)) throw EBmpNotSupported("Unsupported Bitmap Format");
    const std::uint32_t colorCount = bitCount == 24 ? 0 : std::uint32_t{1} << bitCount;

    // Size check, before anything of the announced size is allocated. A negative
    // width is a broken header; a raster whose byte count needs more than 32 bits,
    // or whose row stride does not fit the raster's signed stride, is a size we
    // do not handle.
    if (width < 0) throw EBmpCorruptFile("Corrupt Windows Bitmap stream");
    const std::uint64_t rows = height > 0 ? static_cast<std::uint64_t>(height)
                                          : static_cast<std::uint64_t>(-static_cast<std::int64_t>(height));
    const std::uint64_t rowSize = (bitCount * static_cast<std::uint64_t>(width) + 7) / 8;
    const std::uint64_t paddedRowSize = (rowSize + 3) & ~std::uint64_t{3};
    if (paddedRowSize > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ||
        paddedRowSize * rows > std::numeric_limits<std::uint32_t>::max()) {
        throw EBmpNotSupported("Unsupported Bitmap Format");
    }

    // Colour map. Most writers store only the colours the picture uses and say
    // how many in the colours-used field; the entries not stored stay black. A
    // value of 0 means all of them, and one beyond what the bit count can index
    // is not believed.
    const std::uint32_t entriesRead = (colorsUsed >= 1 && colorsUsed <= colorCount) ? colorsUsed : colorCount;
    std::vector<std::uint8_t> colorEntries(entriesRead * colorEntrySize);
    readHeaderBytes(input, colorEntries.data(), colorEntries.size());
    bytesConsumed += colorEntries.size();

    // Data offset
    if (bytesConsumed > dataOffset) throw EBmpCorruptFile("Corrupt Windows Bitmap stream");
    skipBytes(input, dataOffset - bytesConsumed);

    // Pixel data
    std::vector<std::uint8_t> block;
    if (compression == compressionNone) block = readPixelBlock(input, paddedRowSize * rows);
    image.setSize(colorCount, bitCount, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(rows));
    for (std::uint32_t i = 0; i < entriesRead; ++i) {
        std::memcpy(image.colorMapEntry(i), &colorEntries[i * colorEntrySize], 3);
    }
    reportProgress(0);
    if (compression != compressionNone) {
        readRunLengthData(input, image, height);
        return;
    }
    // The raster is bottom row first, like a file with a positive height.
    const bool bottomUp = height > 0;
    // Rows of width 0 only report progress: without a callback there is nothing
    // to do for them, however many the header announces.
    const bool rowsHaveWork = rowSize > 0 || progressFunction != nullptr;
    for (std::uint64_t fileRow = 0; rowsHaveWork && fileRow < rows; ++fileRow) {
        if (bitCount != 24 || !bottomUp) reportProgress(static_cast<std::uint32_t>(fileRow * 100 / rows));
        const std::uint64_t imageRow = bottomUp ? rows - 1 - fileRow : fileRow;
        if (rowSize > 0) {
            std::memcpy(image.rowData(static_cast<std::uint32_t>(imageRow)),
                        block.data() + fileRow * paddedRowSize, static_cast<std::size_t>(rowSize));
        }
    }
    std::vector<std::uint8_t>().swap(block);
    reportProgress(100);
}
