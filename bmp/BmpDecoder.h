// Reads one Windows bitmap file into a BitmapImage: the 12-byte core header and
// the 40-byte information header with its longer successors; 1, 4, 8 and 24
// bits per pixel; uncompressed rows in either order and the RLE8 and RLE4
// run-length encodings. Every other file is refused with one of the EBmp...
// exceptions.
//
// The raster keeps the bitmap's own layout (rows padded to four bytes, bottom
// row first, blue-green-red), so uncompressed rows are copied byte for byte.
// The input is untrusted: sizes are checked before anything large is allocated,
// and an uncompressed file too short for the rows it announces is refused
// before its pixel buffers exist.
#pragma once

#include "image/BitmapImage.h"
#include "image/BitmapImageCoder.h"

#include <cstdint>

class BmpDecoder : public BitmapImageDecoder {
public:
    BmpDecoder() = default;
    ~BmpDecoder() override = default;

    // Reads one bitmap from where input stands and replaces the image's
    // contents. Throws on every refusal.
    void readImage(ByteInput& input, BitmapImage& image) override;

    // Passes percent on as pass 1 of 1; throws EGraphicsAbort when the callback
    // asks to stop.
    void reportProgress(std::uint32_t percent);

private:
    // Run-length pixel data (RLE8 when bitCount is 8, RLE4 when it is 4);
    // defined in RunLengthDecoding.cpp. The input stands at the first code.
    void readRunLengthData(ByteInput& input, BitmapImage& image, std::int32_t height);
};
