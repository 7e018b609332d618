/*
 * Passes each finished listing line to one process-wide, replaceable output function, and formats
 * the hexadecimal and floating-point parts.
 */
#include "png/reader/ChunkListing.h"

#include <cstdio>

namespace {

void writeToStandardOutput(const std::string& line) {
    // Written by size because a listed text value may contain zero bytes.
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Never null, since setListingOutput turns null into standard output; writeListingLine therefore
// calls it unchecked.
ListingOutput listingOutput = writeToStandardOutput;

}  // namespace

void setListingOutput(ListingOutput output) { listingOutput = output != nullptr ? output : writeToStandardOutput; }

void writeListingLine(const std::string& line) { listingOutput(line); }

namespace listingDetail {

void appendHex(std::string& line, std::uint32_t value) {
    // A 32-bit value needs at most eight digits; 255 gives "ff".
    char text[16];
    const int length = std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(value));
    line.append(text, static_cast<std::size_t>(length));
}

void appendFloating(std::string& line, double value) {
    // What a standard stream prints by default: %g with six digits.
    char text[64];
    // The longest results, such as "-1.79769e+308", fit easily, so length counts exactly the
    // characters stored.
    const int length = std::snprintf(text, sizeof text, "%.6g", value);
    line.append(text, static_cast<std::size_t>(length));
}

}  // namespace listingDetail
