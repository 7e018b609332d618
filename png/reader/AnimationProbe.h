// Tells whether a PNG stream is an animation (it holds an acTL chunk before
// its first IDAT chunk, as animated PNG files must), without decoding it, so
// that a caller can decide what to do with a file before it reads or touches
// it. Only chunk headers are read: each chunk's length and type, its data and
// CRC skipped unread and unchecked, and nothing is allocated by what the file
// says. A stream that is not a PNG file, or that breaks off, is simply not an
// animation; reading it for real reports its fault.
#pragma once

#include "image/ByteInput.h"

// Reads from where input stands; leaves it where the walk stopped.
bool isAnimatedPng(ByteInput& input);
