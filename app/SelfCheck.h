// The last check before an output takes its name: the file as written is
// decoded with the program's own PNG reader and must give back, pixel for
// pixel, the image that was encoded: the 24-bit raster, or under -L every
// sample at full precision. It turns any fault of the compressor into a
// refused run instead of a damaged file.
#pragma once

#include "image/BitmapImage.h"
#include "image/ExactImage.h"

#include "image/ByteInput.h"

// Same size and the same colour for every pixel; 24-bit images only. Row
// padding is not part of the picture and is not compared.
bool samePixels(const BitmapImage& expected, const BitmapImage& actual);

// Decodes the PNG file on input and compares it with image; throws EPngError
// "INTERNAL ERROR - output does not match the image" when the file does not
// decode or differs. Lack of memory passes through as it is.
void checkWrittenImage(ByteInput& input, const BitmapImage& image);

// Same size and the same four samples at 16-bit scale in every pixel.
bool sameSamples(const ExactImage& expected, const ExactImage& actual);

// The same check at full precision: the file, read as it holds its
// samples, must have every sample of image, alpha and 16 bits included.
void checkWrittenExactImage(ByteInput& input, const ExactImage& image);
