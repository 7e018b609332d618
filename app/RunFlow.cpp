// The image work of one run, from the open input to the elapsed-time line:
// decode by the file name's extension, convert to 24 bits, apply the options,
// encode, check. Every failure undoes the run's file work before it is
// reported; an interrupt stops the run at the next safe point.
#include "app/CommandLine.h"
#include "app/EncoderOptions.h"
#include "app/ExactConversion.h"
#include "app/HandleBytes.h"
#include "app/ProgressLine.h"
#include "app/Run.h"
#include "app/SelfCheck.h"
#include "bmp/BmpDecoder.h"
#include "image/BitmapImage.h"
#include "image/ExactImage.h"
#include "png/reader/PngDecoder.h"
#include "png/writer/PngEncoder.h"

#include <algorithm>
#include <exception>

namespace {

// Every indexed image becomes 24-bit through its colour map; nothing else
// changes, since the encoder always writes 8-bit RGB.
void convertTo24Bits(const BitmapImage& source, BitmapImage& target) {
    target.setSize(0, 24, source.width, source.height);
    // Rows without pixels need no visit, however many a header announces.
    if (source.width == 0) return;
    for (std::uint32_t row = 0; row < source.height; ++row) {
        std::uint8_t* out = target.rowData(row);
        for (std::uint32_t column = 0; column < source.width; ++column) {
            std::uint8_t red, green, blue;
            source.getRgb(row, column, red, green, blue);
            out[3 * column + 2] = red;
            out[3 * column + 1] = green;
            out[3 * column] = blue;
        }
    }
}

// The callback of every coder that can stop half way: it asks the coder to
// stop once an interrupt has arrived, and draws the progress line of -I when
// showLine is set.
void watchProgress(BitmapImageCoder& coder, void* showLine, std::uint32_t pass, std::uint32_t passCount,
                   std::uint32_t percent, bool& abort) {
    if (platform::interruptStatus() != 0) {
        abort = true;
        return;
    }
    if (showLine != nullptr) printProgress(coder, nullptr, pass, passCount, percent, abort);
}

// An image of up to this many pixels needs a few MiB at most: keeping what
// its phases free costs little.
constexpr std::uint64_t smallImagePixels = 1u << 20;
// The encoder's peak allocations per byte of the rows it compresses, less
// what the heap has free after decoding: small images take their least
// faults from 30 to 40 (palette images the most, the colour of their rows
// repeating in every phase's lists). Less would leave the larger of them a
// fault per page past the mapped memory; more would map pages for nothing,
// each a fraction of a fault's cost, which adds up over a run this short.
constexpr std::uint64_t workBytesPerRowByte = 35;
constexpr std::uint64_t freeAfterDecoding = 16384;
// Past this the faults are a small part of the run, and with threads part of
// the work allocates elsewhere.
constexpr std::uint64_t largestExpectedWork = 4u << 20;

// How deep the encoder's calls reach below the decoder's: a run takes 13 or
// 14 pages of stack whatever the image, the decoder's among them. Twelve
// whole pages lie in this range wherever the frame starts.
constexpr std::size_t encoderStackBytes = 52 * 1024;

// Before encoding: the stack it will use mapped at once, and for a small
// image the heap as well, which then keeps what it frees.
void prepareMemory(std::uint32_t width, std::uint32_t height, std::uint32_t bitsPerPixel) {
    platform::mapStackAhead(encoderStackBytes);
    if (static_cast<std::uint64_t>(width) * height > smallImagePixels) return;
    const std::uint64_t rowBytes =
        static_cast<std::uint64_t>(height) * ((static_cast<std::uint64_t>(width) * bitsPerPixel + 7) / 8 + 1);
    const std::uint64_t work = workBytesPerRowByte * rowBytes;
    platform::keepFreedMemory(
        static_cast<std::size_t>(work > freeAfterDecoding ? std::min(work - freeAfterDecoding, largestExpectedWork) : 0));
}

// Bits a pixel takes in the largest format the exact write measures: the
// file's own, or for a palette the 8-bit colour of its quick writes.
std::uint32_t measuredBitsPerPixel(const ExactImage& image) {
    if (image.colorType == 3) return 24;
    const std::uint32_t samples = image.colorType == 2 ? 3 : image.colorType == 4 ? 2 : image.colorType == 6 ? 4 : 1;
    return samples * image.bitDepth;
}

}  // namespace

int Run::convertImage() {
    if (exactMode) return convertExact();
    BmpDecoder bmpDecoder;
    PngDecoder pngDecoder;
    BitmapImage source;
    BitmapImage target;
    // Prints nothing: a bitmap read only learns of interrupts this way.
    bmpDecoder.setProgressFunction(watchProgress, nullptr);

    // Decoding: the name decides the format; the content is not sniffed.
    BitmapImageDecoder& decoder =
        endsWithIgnoringCase(readName, "png") ? static_cast<BitmapImageDecoder&>(pngDecoder) : bmpDecoder;
    try {
        HandleInput input(inputFile);
        decoder.readImage(input, source);
    } catch (const std::exception& error) {
        stopIfInterrupted();
        failWithMessage(error.what(), 1);
    }
    stopIfInterrupted();
    prepareMemory(source.width, source.height, 24);

    openOutput();
    // A 24-bit image is encoded as it was decoded: a copy would only cost
    // time and a second raster's worth of memory.
    const bool converted = source.bitCount != 24;
    if (converted) {
        try {
            convertTo24Bits(source, target);
        } catch (const std::exception& error) {
            removeOutput();
            failWithMessage(error.what(), 1);
        }
        // The encoder and the check of its output need the memory more.
        source.clear();
    }
    const BitmapImage& image = converted ? target : source;
    stopIfInterrupted();

    PngEncoder encoder;
    configureEncoder(encoder);

    // Encoding. A failure, a write the file could not take, or an output that
    // does not decode to the image leaves no output and reports exit status 1;
    // the elapsed time is printed all the same.
    std::string failure = writeOutput([&](ByteOutput& output) { encoder.writeImage(output, image); });
    stopIfInterrupted();
    if (failure.empty()) failure = commitOutput([&image](ByteInput& written) { checkWrittenImage(written, image); });
    if (!failure.empty()) {
        removeOutput();
        reportFailure(failure);
    }
    writeElapsedTime();
    return failure.empty() ? 0 : 1;
}

int Run::convertExact() {
    // Decoding at full precision: the name decides the format, as always.
    const bool pngInput = endsWithIgnoringCase(readName, "png");
    ExactImage image;
    try {
        HandleInput input(inputFile);
        if (pngInput) {
            PngDecoder decoder;
            decoder.readExactImage(input, image);
        } else {
            BmpDecoder decoder;
            decoder.setProgressFunction(watchProgress, nullptr);
            BitmapImage bitmap;
            decoder.readImage(input, bitmap);
            stopIfInterrupted();
            image = exactImageOf(bitmap);
        }
    } catch (const std::exception& error) {
        stopIfInterrupted();
        failWithMessage(error.what(), 1);
    }
    stopIfInterrupted();
    prepareMemory(image.width, image.height, measuredBitsPerPixel(image));

    openOutput();
    PngEncoder encoder;
    configureEncoder(encoder);
    std::uint64_t written = 0;
    std::string failure =
        writeOutput([&](ByteOutput& output) { written = encoder.writeExactImage(output, image).bytes; });
    stopIfInterrupted();

    // Never larger: a PNG input that no exact output beats stays as it is.
    if (failure.empty() && pngInput) {
        std::uint64_t inputSize = 0;
        if (platform::fileSize(inputFile, inputSize) && inputSize > 0 && written >= inputSize) {
            if (moved) {
                // In place: the file is put back under its name, no Old file remains.
                removeOutput();
                moveBack();
                if (moved) {
                    failure = "Can't rename input file " + readName + " to " + inputName;
                } else {
                    platform::writeStandardOutput(inputName + " is already as small as its exact output; file left as it is\n");
                    writeElapsedTime();
                    return 0;
                }
            } else {
                failure = copyInputToOutput();
                if (failure.empty()) {
                    platform::writeStandardOutput(inputName + " is already as small as its exact output; copied as it is to " +
                                                  outputName + '\n');
                }
            }
        }
    }
    if (failure.empty()) {
        failure = commitOutput([&image](ByteInput& check) { checkWrittenExactImage(check, image); });
    }
    if (!failure.empty()) {
        removeOutput();
        reportFailure(failure);
    }
    writeElapsedTime();
    return failure.empty() ? 0 : 1;
}

void Run::configureEncoder(PngEncoder& encoder) {
    encoder.costRefinement = true;
    bool showProgress = false;
    if (!applyOptions(arguments, optionCount, encoder, showProgress)) {
        removeOutput();
        failWithUsage();
    }
    // Always installed, so that an interrupt can stop the encoder: the
    // callback between passes, the stop check inside them, on every thread.
    encoder.setProgressFunction(watchProgress, showProgress ? &showProgress : nullptr);
    encoder.setStopCheck([] { return platform::interruptStatus() != 0; });
}

std::string Run::writeOutput(const std::function<void(ByteOutput&)>& write) {
    try {
        HandleOutput output(outputFile);
        write(output);
        if (!output.flush()) return "Can't write output file " + outputName;
    } catch (const std::exception& error) {
        return error.what();
    }
    return "";
}
