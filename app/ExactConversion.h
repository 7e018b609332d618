// A decoded bitmap as an exact image: under -L a BMP input is written
// without losing a sample, like a PNG input. Bitmaps hold 8-bit samples and
// no alpha, so every pixel is opaque; an indexed bitmap keeps its colour map
// as the palette, in its own order, with every pixel's index.
#pragma once

#include "image/BitmapImage.h"
#include "image/ExactImage.h"

// Throws ESubscriptOutOfRange "Subscript out of range" for an index without
// a colour map entry, as the conversion to 24 bits does.
ExactImage exactImageOf(const BitmapImage& image);
