// The image work of one run, from the open input to the elapsed-time line:
// decode by the file name's extension, convert to 24 bits, apply the options,
// encode. Every failure undoes the run's file work before it is reported.
#include "app/CommandLine.h"
#include "app/ProgressLine.h"
#include "app/Run.h"
#include "bmp/BmpDecoder.h"
#include "image/BitmapImage.h"
#include "png/reader/PngDecoder.h"
#include "png/writer/PngEncoder.h"

#include <exception>

namespace {

// Every indexed image becomes 24-bit through its colour map; nothing else
// changes, since the encoder always writes 8-bit RGB.
void convertTo24Bits(const BitmapImage& source, BitmapImage& target) {
    if (source.bitCount == 24) {
        target = source;
        return;
    }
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

}  // namespace

int Run::convertImage() {
    BmpDecoder bmpDecoder;
    PngDecoder pngDecoder;
    BitmapImage source;
    BitmapImage target;

    // Decoding: the name decides the format; the content is not sniffed.
    BitmapImageDecoder& decoder =
        endsWithIgnoringCase(readName, "png") ? static_cast<BitmapImageDecoder&>(pngDecoder) : bmpDecoder;
    try {
        decoder.readImage(input, source);
    } catch (const std::exception& error) {
        failWithMessage(error.what(), 1);
    }

    std::ofstream output;
    openOutput(output);
    try {
        convertTo24Bits(source, target);
    } catch (const std::exception& error) {
        removeOutput(output);
        failWithMessage(error.what(), 1);
    }

    PngEncoder encoder;
    encoder.costRefinement = true;
    for (std::size_t i = 0; i < optionCount; ++i) {
        switch (arguments[i][1]) {
        case 'F': encoder.setCompressionLevel(0); break;
        case 'M': encoder.setCompressionLevel(3); break;
        case 'P': encoder.setUseFilters(false); break;
        case 'I': encoder.setProgressFunction(printProgress, nullptr); break;
        case 'R': encoder.replacementAnalysis = false; break;
        case 'S': encoder.statisticsSplit = true; break;
        default:
            removeOutput(output);
            failWithUsage();
        }
    }

    // Encoding. A failure, or a write the stream could not take, leaves no
    // output and reports exit status 1; the elapsed time is printed all the same.
    std::string failure;
    try {
        encoder.writeImage(output, target);
        if (!output) failure = "Can't write output file " + outputName;
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure.empty()) {
        output.close();
        if (!output) failure = "Can't write output file " + outputName;
    }
    if (!failure.empty()) {
        removeOutput(output);
        reportFailure(failure);
    }
    writeElapsedTime();
    return failure.empty() ? 0 : 1;
}
