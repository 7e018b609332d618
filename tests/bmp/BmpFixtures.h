// Bitmap files built byte by byte for the reader's tests, and small helpers
// to run the reader on them. The builder writes every header field itself, so
// a test states exactly the file it feeds in; nothing here uses the reader.
#pragma once

#include "bmp/BmpDecoder.h"
#include "image/BitmapImage.h"
#include "image/GraphicsExceptions.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace bmpfixtures {

inline void putLittle(std::vector<std::uint8_t>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// The fields of one bitmap file. Defaults give a valid 1 x 1 24-bit file
// without pixel data.
struct BmpLayout {
    std::uint32_t headerSize = 40;     // 12 core header, 40 information header, 108 / 124 longer ones
    std::int32_t width = 1;            // written as 16 bits in a core header
    std::int32_t height = 1;           // negative: top row first
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;     // 0 none, 1 RLE8, 2 RLE4
    std::uint32_t colorsUsed = 0;
    std::vector<std::array<std::uint8_t, 3>> colors;  // blue, green, red; 3 or 4 bytes each in the file
    std::int64_t dataOffset = -1;      // -1: the pixel data follows the colour map
    std::vector<std::uint8_t> pixelData;
};

// Bytes that fill skipped header fields and gaps: a reader that took them for
// pixels or colours would show them.
constexpr std::uint8_t fillerByte = 0xEE;

inline std::vector<std::uint8_t> buildBmp(const BmpLayout& layout) {
    const std::uint32_t entrySize = layout.headerSize == 12 ? 3 : 4;
    const std::uint32_t mapEnd =
        14 + layout.headerSize + entrySize * static_cast<std::uint32_t>(layout.colors.size());
    const std::uint32_t dataOffset =
        layout.dataOffset < 0 ? mapEnd : static_cast<std::uint32_t>(layout.dataOffset);
    std::vector<std::uint8_t> out;
    out.push_back('B');
    out.push_back('M');
    putLittle(out, 0, 4);                    // file size, not checked by readers
    putLittle(out, 0, 4);                    // reserved
    putLittle(out, dataOffset, 4);           // where the pixel data starts
    putLittle(out, layout.headerSize, 4);
    if (layout.headerSize == 12) {
        putLittle(out, static_cast<std::uint32_t>(layout.width), 2);
        putLittle(out, static_cast<std::uint32_t>(layout.height), 2);
        putLittle(out, 1, 2);                // planes
        putLittle(out, layout.bitCount, 2);
    } else {
        putLittle(out, static_cast<std::uint32_t>(layout.width), 4);
        putLittle(out, static_cast<std::uint32_t>(layout.height), 4);
        putLittle(out, 1, 2);                // planes
        putLittle(out, layout.bitCount, 2);
        putLittle(out, layout.compression, 4);
        putLittle(out, static_cast<std::uint32_t>(layout.pixelData.size()), 4);  // image size
        putLittle(out, 2835, 4);             // 72 dpi horizontally
        putLittle(out, 2835, 4);             // and vertically
        putLittle(out, layout.colorsUsed, 4);
        putLittle(out, 0, 4);                // colours important
        for (std::uint32_t i = 40; i < layout.headerSize; ++i) out.push_back(fillerByte);
    }
    for (const auto& color : layout.colors) {
        out.insert(out.end(), color.begin(), color.end());
        if (entrySize == 4) out.push_back(fillerByte);  // the unused fourth byte
    }
    while (out.size() < dataOffset) out.push_back(fillerByte);
    out.insert(out.end(), layout.pixelData.begin(), layout.pixelData.end());
    return out;
}

// A colour map whose entry i has a colour no other entry has, so that getRgb
// tells which index a pixel holds.
inline std::array<std::uint8_t, 3> colorOfIndex(std::uint32_t index) {
    return {static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(255 - index),
            static_cast<std::uint8_t>(index ^ 0x5A)};
}

inline std::vector<std::array<std::uint8_t, 3>> distinctColors(std::uint32_t count) {
    std::vector<std::array<std::uint8_t, 3>> colors;
    for (std::uint32_t i = 0; i < count; ++i) colors.push_back(colorOfIndex(i));
    return colors;
}

// The colour of a pixel as blue, green, red, the order of the colour map.
inline std::array<std::uint8_t, 3> bgrAt(const BitmapImage& image, std::uint32_t row, std::uint32_t column) {
    std::uint8_t red = 0, green = 0, blue = 0;
    image.getRgb(row, column, red, green, blue);
    return {blue, green, red};
}

// Serves a copy of bytes; without a length to tell, like a pipe, unless
// seekable. A pipe hands them out a few at a time, as pipes do.
class TestInput : public ByteInput {
public:
    explicit TestInput(const std::vector<std::uint8_t>& bytes, bool seekable = true)
        : data(bytes), seekable(seekable) {}

protected:
    std::size_t fetch(std::uint8_t* destination, std::size_t count) override {
        std::size_t run = std::min(count, data.size() - position);
        if (!seekable) run = std::min<std::size_t>(run, 4093);
        if (run > 0) std::memcpy(destination, data.data() + position, run);
        position += run;
        return run;
    }
    std::int64_t bytesLeft() const override {
        return seekable ? static_cast<std::int64_t>(data.size() - position) : -1;
    }

private:
    std::vector<std::uint8_t> data;
    bool seekable;
    std::size_t position = 0;
};

inline TestInput streamOf(const std::vector<std::uint8_t>& bytes) { return TestInput(bytes); }

// Decodes bytes into image and names the outcome: "decoded", or the class and
// message of the refusal, so that a table can check both at once.
inline std::string outcomeOf(BmpDecoder& decoder, ByteInput& input, BitmapImage& image) {
    try {
        decoder.readImage(input, image);
        return "decoded";
    } catch (const EBmpFileReadError& e) {
        return std::string("EBmpFileReadError: ") + e.what();
    } catch (const EBmpNotABmpFile& e) {
        return std::string("EBmpNotABmpFile: ") + e.what();
    } catch (const EBmpCorruptFile& e) {
        return std::string("EBmpCorruptFile: ") + e.what();
    } catch (const EBmpNotSupported& e) {
        return std::string("EBmpNotSupported: ") + e.what();
    } catch (const EGraphicsAbort& e) {
        return std::string("EGraphicsAbort: ") + e.what();
    } catch (const std::exception& e) {
        return std::string("unexpected exception: ") + e.what();
    }
}

inline std::string outcomeOf(const std::vector<std::uint8_t>& bytes, BitmapImage& image) {
    BmpDecoder decoder;
    TestInput input(bytes);
    return outcomeOf(decoder, input, image);
}

inline std::string outcomeOf(const std::vector<std::uint8_t>& bytes) {
    BitmapImage image;
    return outcomeOf(bytes, image);
}

const std::string fileReadError = "EBmpFileReadError: Error reading BMP input file";
const std::string notABmpFile = "EBmpNotABmpFile: Not a Windows Bitmap stream";
const std::string corruptFile = "EBmpCorruptFile: Corrupt Windows Bitmap stream";
const std::string notSupported = "EBmpNotSupported: Unsupported Bitmap Format";

// Records every progress report; aborts on the call numbered abortAt (from 1).
struct ProgressLog {
    std::vector<std::uint32_t> percents;
    std::size_t abortAt = 0;
    bool wrongPass = false;
    bool wrongCoder = false;
    const BitmapImageCoder* expectedCoder = nullptr;

    static void record(BitmapImageCoder& coder, void* data, std::uint32_t pass, std::uint32_t passCount,
                       std::uint32_t percent, bool& abort) {
        ProgressLog& log = *static_cast<ProgressLog*>(data);
        log.percents.push_back(percent);
        if (pass != 1 || passCount != 1) log.wrongPass = true;
        if (&coder != log.expectedCoder) log.wrongCoder = true;
        if (log.percents.size() == log.abortAt) abort = true;
    }

    void attach(BmpDecoder& decoder) {
        expectedCoder = &decoder;
        decoder.setProgressFunction(&ProgressLog::record, this);
    }
};

}  // namespace bmpfixtures
