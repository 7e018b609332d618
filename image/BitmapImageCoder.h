// The common base of every image reader and writer. The base holds the
// progress callback through which a long read or write reports how far it has
// come; the two intermediate classes fix the single operation a reader or a
// writer offers, so the front end can drive any coder the same way.
#pragma once

#include "image/BitmapImage.h"
#include "image/ByteInput.h"
#include "image/ByteOutput.h"

#include <cstdint>

class BitmapImageCoder;

// Called synchronously from inside readImage or writeImage. The callback may set
// abort to ask the coder to stop; only coders that say so honour it.
using ProgressFunction = void (*)(BitmapImageCoder& coder, void* data, std::uint32_t pass,
                                  std::uint32_t passCount, std::uint32_t percent, bool& abort);

class BitmapImageCoder {
public:
    BitmapImageCoder() = default;
    virtual ~BitmapImageCoder() = default;
    BitmapImageCoder(const BitmapImageCoder&) = delete;
    BitmapImageCoder& operator=(const BitmapImageCoder&) = delete;

    void setProgressFunction(ProgressFunction function, void* data) {
        progressFunction = function;
        progressData = data;
    }

    ProgressFunction progressFunction = nullptr;
    void* progressData = nullptr;

protected:
    // Calls the callback when one is set and returns the abort flag it left;
    // each concrete coder decides what the flag means for it.
    bool callProgressFunction(std::uint32_t pass, std::uint32_t passCount, std::uint32_t percent) {
        if (progressFunction == nullptr) return false;
        bool abort = false;
        progressFunction(*this, progressData, pass, passCount, percent, abort);
        return abort;
    }
};

class BitmapImageDecoder : public BitmapImageCoder {
public:
    // Reads one image from where input stands into image; throws on every
    // refusal.
    virtual void readImage(ByteInput& input, BitmapImage& image) = 0;
};

class BitmapImageEncoder : public BitmapImageCoder {
public:
    // Writes one whole file to output; does not flush it.
    virtual void writeImage(ByteOutput& output, const BitmapImage& image) = 0;
};
