// The base-2 logarithm that the compressor's cost estimates use. Estimates are
// truncated to integers, so the last bit of this value can decide output bytes:
// every caller goes through this one function.
#pragma once

#include "deflate/NaturalLog.h"

inline double log2Of(double x) {
    // A ten-decimal reciprocal of ln 2; its last digit decides truncated estimates.
    return naturalLog(x) * 1.4426950409;
}
