// The last check before an output takes its name: the file as written is
// decoded with the program's own PNG reader and must give back, pixel for
// pixel, the 24-bit image that was encoded. It turns any fault of the
// compressor into a refused run instead of a damaged file.
#pragma once

#include "image/BitmapImage.h"

#include <istream>

// Same size and the same colour for every pixel; 24-bit images only. Row
// padding is not part of the picture and is not compared.
bool samePixels(const BitmapImage& expected, const BitmapImage& actual);

// Decodes the PNG file on input and compares it with image; throws EPngError
// "INTERNAL ERROR - output does not match the image" when the file does not
// decode or differs. Lack of memory passes through as it is.
void checkWrittenImage(std::istream& input, const BitmapImage& image);
