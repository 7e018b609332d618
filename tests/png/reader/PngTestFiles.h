// Building blocks for the reader's tests: PNG files assembled chunk by chunk
// (CRCs and zlib streams come from zlib, not from our code), a deflate bit
// writer for hand-made streams, and a decode that captures the outcome, the
// message and the listing.
#pragma once

#include "image/BitmapImage.h"
#include "image/ExactImage.h"
#include "image/GraphicsExceptions.h"
#include "png/reader/ChunkListing.h"
#include "png/reader/PngDecoder.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace pngtest {

using Bytes = std::vector<std::uint8_t>;

inline void appendBig32(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(value >> shift));
}

inline Bytes big32(std::uint32_t value) {
    Bytes out;
    appendBig32(out, value);
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

inline Bytes text(const std::string& characters) { return Bytes(characters.begin(), characters.end()); }

// The CRC a chunk of this type and data must carry, by zlib.
inline std::uint32_t chunkCrc(const std::string& type, const Bytes& data) {
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type.data()), 4);
    // zlib answers a null buffer with the initial value instead of the running one.
    if (!data.empty()) crc = crc32(crc, data.data(), static_cast<uInt>(data.size()));
    return static_cast<std::uint32_t>(crc);
}

// A PNG file under construction; starts with the signature.
struct PngFile {
    Bytes bytes = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A};

    PngFile& chunk(const std::string& type, const Bytes& data) {
        return chunkWithCrc(type, data, chunkCrc(type, data));
    }
    PngFile& chunkWithCrc(const std::string& type, const Bytes& data, std::uint32_t crc) {
        appendBig32(bytes, static_cast<std::uint32_t>(data.size()));
        bytes.insert(bytes.end(), type.begin(), type.end());
        bytes.insert(bytes.end(), data.begin(), data.end());
        appendBig32(bytes, crc);
        return *this;
    }
    PngFile& header(std::uint32_t width, std::uint32_t height, std::uint8_t depth, std::uint8_t colorType,
                    std::uint8_t interlace = 0) {
        Bytes data = concat({big32(width), big32(height)});
        data.insert(data.end(), {depth, colorType, 0, 0, interlace});
        return chunk("IHDR", data);
    }
    // The stream cut into IDAT chunks of pieceSize bytes (0: one chunk).
    PngFile& imageData(const Bytes& stream, std::size_t pieceSize = 0) {
        if (pieceSize == 0) return chunk("IDAT", stream);
        for (std::size_t start = 0; start < stream.size(); start += pieceSize) {
            const std::size_t end = std::min(stream.size(), start + pieceSize);
            chunk("IDAT", Bytes(stream.begin() + static_cast<std::ptrdiff_t>(start),
                                stream.begin() + static_cast<std::ptrdiff_t>(end)));
        }
        return *this;
    }
    PngFile& end() { return chunk("IEND", {}); }
};

// A zlib stream of raw made by zlib.
inline Bytes zlibCompress(const Bytes& raw, int level = 6, int strategy = Z_DEFAULT_STRATEGY) {
    z_stream stream{};
    if (deflateInit2(&stream, level, Z_DEFLATED, 15, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
    Bytes out(deflateBound(&stream, static_cast<uLong>(raw.size())) + 16);
    stream.next_in = const_cast<Bytef*>(raw.data());
    stream.avail_in = static_cast<uInt>(raw.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline std::uint32_t zlibAdler(const Bytes& raw) {
    return static_cast<std::uint32_t>(adler32(adler32(0L, nullptr, 0), raw.data(), static_cast<uInt>(raw.size())));
}

// Deflate bits, least significant first (RFC 1951, 3.1.1).
struct BitWriter {
    Bytes bytes;
    unsigned used = 8;

    BitWriter& bits(std::uint32_t value, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            if (used == 8) {
                bytes.push_back(0);
                used = 0;
            }
            bytes.back() = static_cast<std::uint8_t>(bytes.back() | (((value >> i) & 1) << used));
            ++used;
        }
        return *this;
    }
    // A Huffman code goes out most significant bit first.
    BitWriter& code(std::uint32_t value, unsigned length) {
        for (unsigned i = length; i-- > 0;) bits((value >> i) & 1, 1);
        return *this;
    }
    // Fixed-code literal/length symbol (RFC 1951, 3.2.6).
    BitWriter& fixedSymbol(std::uint32_t symbol) {
        if (symbol < 144) return code(0x30 + symbol, 8);
        if (symbol < 256) return code(0x190 + symbol - 144, 9);
        if (symbol < 280) return code(symbol - 256, 7);
        return code(0xC0 + symbol - 280, 8);
    }
    BitWriter& align() {
        used = 8;
        return *this;
    }
    BitWriter& byte(std::uint8_t value) {
        align();
        bytes.push_back(value);
        return *this;
    }
};

// 0x78 0x9C: deflate, 32 KB window, no dictionary, check bits valid.
inline Bytes zlibWrap(const Bytes& deflateData, std::uint32_t adler) {
    return concat({Bytes{0x78, 0x9C}, deflateData, big32(adler)});
}

// Runs one read of file on a decoder (a fresh one unless reuse is given)
// with the listing captured; returns the refusal message, empty when the
// read succeeded.
// The listing lines of the read under way.
inline std::string& capturedListing() {
    static std::string lines;
    return lines;
}

template <typename Read>
std::string runReader(const Bytes& file, bool verbose, PngDecoder* reuse, std::string& listing, Read read) {
    MemoryInput input(file);
    capturedListing().clear();
    setListingOutput([](const std::string& line) { capturedListing() += line; });
    PngDecoder fresh;
    PngDecoder& decoder = reuse != nullptr ? *reuse : fresh;
    decoder.verbose = verbose;
    std::string error;
    try {
        read(decoder, input);
    } catch (const EGraphicsException& refusal) {
        error = refusal.what();
    }
    setListingOutput(nullptr);
    listing = capturedListing();
    return error;
}

struct Outcome {
    std::string error;  // empty when the read succeeded
    BitmapImage image;
    std::string listing;
};

inline Outcome decode(const Bytes& file, bool verbose = false, PngDecoder* reuse = nullptr) {
    Outcome outcome;
    outcome.error = runReader(file, verbose, reuse, outcome.listing,
                              [&](PngDecoder& decoder, ByteInput& input) { decoder.readImage(input, outcome.image); });
    return outcome;
}

// The same through the full-precision read.
struct ExactOutcome {
    std::string error;
    ExactImage image;
    std::string listing;
};

inline ExactOutcome decodeExact(const Bytes& file, bool verbose = false, PngDecoder* reuse = nullptr) {
    ExactOutcome outcome;
    outcome.error = runReader(file, verbose, reuse, outcome.listing, [&](PngDecoder& decoder, ByteInput& input) {
        decoder.readExactImage(input, outcome.image);
    });
    return outcome;
}

// Pixel (x, y) of a decoded image as red, green, blue.
inline Bytes rgbAt(const BitmapImage& image, std::uint32_t x, std::uint32_t y) {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    image.getRgb(y, x, red, green, blue);
    return {red, green, blue};
}

// A greyscale 8-bit image of width x height whose rows are all filter type 0
// with the given pixel bytes; returns the raw (filtered) data.
inline Bytes unfilteredRows(const Bytes& pixels, std::uint32_t width, std::uint32_t height) {
    Bytes raw;
    for (std::uint32_t y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), pixels.begin() + static_cast<std::ptrdiff_t>(y * width),
                   pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * width));
    }
    return raw;
}

}  // namespace pngtest
