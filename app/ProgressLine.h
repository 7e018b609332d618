// The progress line of option -I: one number per report, overwritten in place
// on the console by ending each report with a carriage return.
#pragma once

#include "image/BitmapImageCoder.h"

#include <cstdint>

// The overall percentage over all passes, each pass an equal share.
std::uint32_t overallPercent(std::uint32_t pass, std::uint32_t passCount, std::uint32_t percent);

// A ProgressFunction: writes the overall percentage to standard output; never asks to abort.
void printProgress(BitmapImageCoder& coder, void* data, std::uint32_t pass, std::uint32_t passCount,
                   std::uint32_t percent, bool& abort);
