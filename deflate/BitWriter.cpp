/*
 * Moves buffered bytes on to the sink, adding them to the running total that bitsWritten relies on
 * once byteCount restarts.
 */
#include "deflate/BitWriter.h"

void BitWriter::drain() {
    sink.writeBytes(buffer.data(), byteCount);
    flushedBytes += byteCount;
    byteCount = 0;
}

void BitWriter::flush() {
    while (bitCount > 0) {
        buffer[byteCount++] = static_cast<std::uint8_t>(bitBuffer);
        bitBuffer >>= 8;
        // Stops at 0 on a partial byte: 11 bits go to 3, then 0.
        bitCount = bitCount > 8 ? bitCount - 8 : 0;
        if (byteCount == bufferSize) drain();
    }
    bitBuffer = 0;
    if (byteCount > 0) drain();
}
