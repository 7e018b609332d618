// Feeds arbitrary bytes to BmpDecoder::readImage, once through a seekable
// stream and once through one that cannot seek, and checks that both reads
// end the same way. A refusal from the EGraphicsException family is a normal
// outcome; any other exception, a crash or a sanitizer report is a bug.
//
// Before decoding, the declared image size is capped so that mutations reach
// the row and run-length code instead of spending their time allocating
// gigabytes; the reader itself has no fuzzing switch.
#include "bmp/BmpDecoder.h"
#include "image/BitmapImage.h"
#include "image/GraphicsExceptions.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

// Largest raster the harness lets through, in bytes.
constexpr std::uint64_t maxRasterBytes = 1 << 22;
// Width given to a row longer than the whole raster cap.
constexpr std::uint32_t cappedWidth = 1024;

std::uint32_t readLittle(const std::string& bytes, std::size_t at, int count) {
    std::uint32_t value = 0;
    for (int i = 0; i < count; ++i)
        value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
    return value;
}

void writeLittle(std::string& bytes, std::size_t at, int count, std::uint32_t value) {
    for (int i = 0; i < count; ++i) bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// Rewrites the width and height fields of a header whose raster would exceed the caps.
void capDeclaredSize(std::string& bytes) {
    if (bytes.size() < 26) return;
    const std::uint32_t headerSize = readLittle(bytes, 14, 4);
    const bool core = headerSize == 12;
    if (!core && (headerSize < 40 || bytes.size() < 30)) return;
    const int fieldSize = core ? 2 : 4;
    const std::size_t heightAt = 18 + fieldSize;
    const std::uint32_t bitCount = readLittle(bytes, core ? 24 : 28, 2);
    if (bitCount != 1 && bitCount != 4 && bitCount != 8 && bitCount != 24) return;
    std::int64_t width =
        core ? readLittle(bytes, 18, 2) : static_cast<std::int32_t>(readLittle(bytes, 18, 4));
    std::int64_t height =
        core ? readLittle(bytes, heightAt, 2) : static_cast<std::int32_t>(readLittle(bytes, heightAt, 4));
    if (width < 0) return;  // refused before any allocation
    const std::int64_t sign = height < 0 ? -1 : 1;
    std::uint64_t rows = static_cast<std::uint64_t>(height * sign);
    std::uint64_t stride = ((bitCount * static_cast<std::uint64_t>(width) + 7) / 8 + 3) & ~std::uint64_t{3};
    if (stride > maxRasterBytes) {
        width = cappedWidth;
        stride = ((bitCount * static_cast<std::uint64_t>(width) + 7) / 8 + 3) & ~std::uint64_t{3};
    }
    if (stride * rows > maxRasterBytes) rows = maxRasterBytes / stride;
    writeLittle(bytes, 18, fieldSize, static_cast<std::uint32_t>(width));
    writeLittle(bytes, heightAt, fieldSize,
                static_cast<std::uint32_t>(static_cast<std::int64_t>(rows) * sign));
}

// The bytes as a pipe gives them: a few at a time, with no length to tell.
class UnseekableInput : public MemoryInput {
public:
    using MemoryInput::MemoryInput;

protected:
    std::size_t fetch(std::uint8_t* destination, std::size_t count) override {
        return MemoryInput::fetch(destination, std::min<std::size_t>(count, 4093));
    }
    std::int64_t bytesLeft() const override { return -1; }
};

struct Outcome {
    std::string refusal;  // class and message, empty when decoded
    BitmapImage image;
};

Outcome decode(ByteInput& input) {
    Outcome outcome;
    BmpDecoder decoder;
    try {
        decoder.readImage(input, outcome.image);
    } catch (const EGraphicsException& e) {
        outcome.refusal = std::string(typeid(e).name()) + ": " + e.what();
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    capDeclaredSize(bytes);
    const auto* start = reinterpret_cast<const std::uint8_t*>(bytes.data());
    MemoryInput seekable(start, bytes.size());
    const Outcome measured = decode(seekable);
    if (bytes.empty()) return 0;
    UnseekableInput unseekable(start, bytes.size());
    const Outcome piped = decode(unseekable);
    // Both ways of reading the pixel block must end alike.
    if (measured.refusal != piped.refusal) std::abort();
    if (measured.refusal.empty() &&
        (measured.image.pixels != piped.image.pixels || measured.image.colorMap != piped.image.colorMap)) {
        std::abort();
    }
    return 0;
}
