// The inflate of the zlib stream (RFC 1950) that the IDAT chunks carry, with
// deflate blocks of all three kinds (RFC 1951).
//
// Reading order is the contract. The stream is read as if bit by bit: the
// next piece of input is fetched (for the PNG reader an IDAT chunk, with its
// CRC check, its "IDAT Block Expected" check and its listing) only when a bit
// or byte is needed and the current piece has none left. The fast paths below
// never look past the current piece: bits are taken into bitBuffer from the
// piece only, a Huffman code is looked up in a table only when the bits it
// needs are all in hand, and everything else falls back to readBits, which
// fetches a piece at exactly that moment.
// A bit string that matches no code is refused once 15 bits are in hand, as
// the bit-by-bit walk refuses it after reading 15 bits.
//
// Bytes are delivered in runs (nextDecodedBytes); each byte still passes
// through the 32 KB window, and the Adler-32 covers exactly the bytes
// delivered.
#include "png/reader/Inflate.h"

#include "deflate/DeflateFormat.h"
#include "image/GraphicsExceptions.h"
#include "png/common/BigEndian.h"
#include "png/common/Checksums.h"
#include "png/reader/ChunkListing.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

// The history is a ring twice as long as the farthest distance (RFC 1951
// allows 32768): the 32 KB behind the write position are the history, the
// 32 KB ahead of it are never read again before they are overwritten. So a
// copy may move whole 8-byte words and spill a few bytes past its end; the
// slack after the ring takes the spill of a copy that ends at the ring's end.
constexpr std::uint32_t ringSize = Inflate::historyRingSize;
constexpr std::uint32_t ringMask = ringSize - 1;
constexpr std::uint32_t wordBytes = 8;
// Longer copies go to the library's block moves; copies of bytes written by
// the copy itself go a piece at a time, since a word read across earlier
// word writes stalls the processor.
constexpr std::uint32_t shortCopy = 16;
static_assert(Inflate::historySlack >= wordBytes - 1, "a word copy spills up to 7 bytes");
static_assert(ringSize >= 2 * farthestDistance, "the spill must land outside the history");

// HLIT + 257 literal/length lengths and HDIST + 1 distance lengths at most.
constexpr std::uint32_t maxCodeLengths = literalLengthAlphabetSize + distanceAlphabetSize;

const char* blockTypeName(std::uint32_t type) {
    switch (type) {
    case 0: return "none";
    case 1: return "Fixed Huffman Codes";
    case 2: return "Dynamic Huffman Codes";
    default: return "unknown";
    }
}

// One load where the machine is little-endian, as the stream's bit order is.
std::uint64_t loadLittleEndian64(const std::uint8_t* bytes) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, sizeof word);
    return word;
#else
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = (word << 8) | bytes[i];
    return word;
#endif
}

void copyWord(std::uint8_t* target, const std::uint8_t* source) { std::memcpy(target, source, wordBytes); }

// The window is a ring: a run that passes its end continues at its start.
void putIntoWindow(std::uint8_t* window, std::uint32_t& position, const std::uint8_t* bytes, std::uint32_t count) {
    while (count > 0) {
        const std::uint32_t run = std::min(count, ringSize - position);
        std::memcpy(window + position, bytes, run);
        position = (position + run) & ringMask;
        bytes += run;
        count -= run;
    }
}

// The common copy: at least 8 bytes back, neither end of it passing the end
// of the ring, as many bytes as the copy holds or fewer. Every word read lies
// wholly before the word it is written to, so it holds final bytes, exactly
// as one byte at a time would give them. Its destination takes whole words
// only when room (the bytes the caller still expects there) allows.
// Returns false, having done nothing, for any other copy.
inline bool copyWordsWithinWindow(std::uint8_t* window, std::uint32_t from, std::uint32_t to,
                                  std::uint8_t* destination, std::uint32_t count, std::uint32_t room) {
    const std::uint32_t distance = (to - from) & ringMask;
    if (count > shortCopy || count > distance || distance < wordBytes || from + count > ringSize ||
        to + count > ringSize) {
        return false;
    }
    const std::uint8_t* source = window + from;
    std::uint8_t* target = window + to;
    for (std::uint32_t done = 0; done < count; done += wordBytes) copyWord(target + done, source + done);
    const std::uint32_t words = (count + wordBytes - 1) & ~(wordBytes - 1);
    if (words <= room) {
        for (std::uint32_t done = 0; done < count; done += wordBytes) copyWord(destination + done, target + done);
    } else {
        std::memcpy(destination, target, count);
    }
    return true;
}

// Copies count bytes from position from of the window to position to and to
// destination, exactly as one byte at a time would: a distance below the
// length repeats the bytes just written. Runs that do not wrap around the
// ring are moved in pieces; a repeating run is doubled piece by piece, each
// piece read from bytes already in place.
void copyWithinWindow(std::uint8_t* window, std::uint32_t& from, std::uint32_t& to, std::uint8_t* destination,
                      std::uint32_t count, std::uint32_t room) {
    // Below this a library call costs more than the plain loop.
    constexpr std::uint32_t shortRun = 16;
    const bool noWrap = from + count <= ringSize && to + count <= ringSize;
    if (copyWordsWithinWindow(window, from, to, destination, count, room)) {
        // Done in words.
    } else if (noWrap && count >= shortRun) {
        std::uint8_t* target = window + to;
        if (from > to || to - from >= count) {
            std::memmove(target, window + from, count);
        } else {
            // Periodic with period distance: copying from distance back into a
            // gap that is a multiple of the period away leaves every byte as the
            // byte-by-byte copy would.
            const std::uint32_t distance = to - from;
            for (std::uint32_t done = 0; done < count;) {
                const std::uint32_t piece = std::min(count - done, done + distance);
                std::memcpy(target + done, target - distance, piece);
                done += piece;
            }
        }
        std::memcpy(destination, target, count);
    } else if (noWrap) {
        const std::uint8_t* source = window + from;
        std::uint8_t* target = window + to;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t byte = source[i];
            target[i] = byte;
            destination[i] = byte;
        }
    } else {
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t byte = window[(from + i) & ringMask];
            window[(to + i) & ringMask] = byte;
            destination[i] = byte;
        }
    }
    from = (from + count) & ringMask;
    to = (to + count) & ringMask;
}

std::uint32_t byteSwap(std::uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00) | ((value << 8) & 0xFF0000) | (value << 24);
}

}  // namespace

Inflate::Inflate(InputSource source) : source(std::move(source)) {}

// Byte and bit input

void Inflate::fetchInput() {
    // An empty piece is passed over. Every caller has used up the bits in
    // hand, so the buffer starts afresh.
    while (inputPosition >= input.length) {
        input = source();
        inputPosition = 0;
        bitBuffer = 0;
        bitCount = 0;
    }
}

void Inflate::refillBits() {
    if (bitCount > 56) return;
    if (input.length - inputPosition >= 8) {
        // Takes as many whole bytes as fit; the bits of the next byte that
        // also land in the buffer are its real bits, so taking that byte
        // later ORs the same values in again.
        bitBuffer |= loadLittleEndian64(input.data + inputPosition) << bitCount;
        inputPosition += (63 - bitCount) >> 3;
        bitCount |= 56;
        return;
    }
    // Stops below 64 bits, so that a later refill's shift stays below 64 too.
    while (bitCount < 56 && inputPosition < input.length) {
        bitBuffer |= static_cast<std::uint64_t>(input.data[inputPosition++]) << bitCount;
        bitCount += 8;
    }
}

std::uint8_t Inflate::readByte() {
    // Byte-aligned items start on a byte boundary: the rest of the byte in use is dropped.
    const unsigned partial = bitCount & 7;
    bitBuffer >>= partial;
    bitCount -= partial;
    if (bitCount >= 8) {
        const std::uint8_t byte = static_cast<std::uint8_t>(bitBuffer);
        bitBuffer >>= 8;
        bitCount -= 8;
        return byte;
    }
    if (inputPosition >= input.length) fetchInput();
    // Taken past the buffer: whatever the buffer held of this byte is stale.
    bitBuffer = 0;
    return input.data[inputPosition++];
}

std::uint32_t Inflate::readBits(unsigned count) {
    if (bitCount < count) refillBits();
    if (bitCount >= count) {
        const std::uint32_t bits = static_cast<std::uint32_t>(bitBuffer & ((std::uint64_t{1} << count) - 1));
        bitBuffer >>= count;
        bitCount -= count;
        return bits;
    }
    // The piece in hand ends inside these bits: one bit at a time, fetching
    // the next piece when the first bit of it is needed.
    std::uint32_t bits = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (bitCount == 0) {
            if (inputPosition >= input.length) fetchInput();
            refillBits();
        }
        bits |= static_cast<std::uint32_t>(bitBuffer & 1) << i;
        bitBuffer >>= 1;
        --bitCount;
    }
    return bits;
}

std::uint32_t Inflate::decodeNext(const PngHuffmanDecoder& decoder) {
    if (bitCount < maxCodeBits) refillBits();
    const std::uint32_t entry = decoder.lookup(bitBuffer);
    const unsigned length = PngHuffmanDecoder::entryLength(entry);
    if (length <= bitCount) {
        bitBuffer >>= length;
        bitCount -= length;
        return PngHuffmanDecoder::entrySymbol(entry);
    }
    if (bitCount >= maxCodeBits) throw EPngError("Bad Huffman Code Length");
    return decoder.decodeSymbol([this] { return readBits(1); });
}

// Stream and block headers

void Inflate::beginZlibStream(Input firstPiece, bool withListing) {
    listing = withListing;
    input = firstPiece;
    inputPosition = 0;
    bitBuffer = 0;
    bitCount = 0;
    adler = 1;
    // The window is left as allocated: bytes are written before anything
    // reads them (a word copy's spill past its run is overwritten before it
    // counts), except where a distance reaches before the stream's first
    // byte, and there the upper half is cleared when that first happens (see
    // clearBeforeStart). A small image touches only the pages it writes.
    if (window == nullptr) {
        void* memory = std::malloc(std::size_t{historyRingSize} + historySlack);
        if (memory == nullptr) throw std::bad_alloc();
        window.reset(static_cast<std::uint8_t*>(memory));
    }
    produced = 0;
    beforeStartCleared = false;
    windowPosition = 0;
    copyPosition = 0;
    copyRemaining = 0;

    // RFC 1950, 2.2: CMF holds the method and the window size, FLG the check
    // bits, the preset dictionary flag and the level.
    const std::uint32_t cmf = readByte();
    const std::uint32_t method = cmf & 15;
    const std::uint32_t windowSize = 1u << ((cmf >> 4) + 8);
    const std::uint32_t flg = readByte();
    const bool presetDictionary = (flg & 0x20) != 0;
    const std::uint32_t level = flg >> 6;
    if (listing) {
        listLine(" Compression Method: ", method);
        listLine(" WindowSize: ", windowSize);
        listLine(" Preset Dictionary: ", presetDictionary ? "true" : "false");
        listLine(" Compression Level: ", level);
    }
    if (method != 8) throw EPngError("Invalid Compression Method - Not (8) Deflate");
    if ((cmf * 256 + flg) % 31 != 0) throw EPngError("Invalid IDAT flags");
    if (windowSize > 32768) throw EPngError("Invalid Compression Window");
    if (presetDictionary) throw EPngError("Preset dictionary flag set");
    readBlockHeader();
}

void Inflate::readBlockHeader() {
    finalBlock = readBits(1) == 1;
    const std::uint32_t type = readBits(2);
    if (listing) {
        listLine(" Final: ", finalBlock ? 1 : 0);
        listLine(" Type:  (", type, ") ", blockTypeName(type));
    }
    switch (type) {
    case 0: {
        storedBlock = true;
        // LEN and NLEN, least significant byte first (RFC 1951, 3.2.4).
        const std::uint32_t lengthLow = readByte();
        storedRemaining = lengthLow + 256 * static_cast<std::uint32_t>(readByte());
        const std::uint32_t complementLow = readByte();
        const std::uint32_t complement = complementLow + 256 * static_cast<std::uint32_t>(readByte());
        if (storedRemaining != (~complement & 0xFFFF)) throw EPngError("Invalid Literal Count");
        break;
    }
    case 1: {
        literalDecoder.buildTable(literalLengthAlphabetSize, fixedLiteralLengths.data());
        distanceDecoder.buildTable(distanceAlphabetSize, fixedDistanceLengths.data());
        storedBlock = false;
        break;
    }
    case 2: {
        const std::uint32_t literalCodes = readBits(5);
        const std::uint32_t distanceCodes = readBits(5);
        const std::uint32_t lengthCodes = readBits(4);
        if (listing) {
            listLine(" Literal Code Count: ", literalCodes + firstLengthSymbol, " (", literalCodes, ")");
            listLine(" Distance Codes: ", distanceCodes + 1, " (", distanceCodes, ") ");
            listLine(" Code Length Codes: ", lengthCodes + 4, " (", lengthCodes, ")");
        }
        std::array<std::uint8_t, codeLengthCodeCount> codeLengthLengths{};
        for (std::uint32_t i = 0; i < lengthCodes + 4; ++i) {
            codeLengthLengths[codeLengthOrder[i]] = static_cast<std::uint8_t>(readBits(3));
        }
        PngHuffmanDecoder codeLengthDecoder;
        codeLengthDecoder.buildTable(codeLengthCodeCount, codeLengthLengths.data());
        if (listing) {
            listLine("  Lengths ");
            for (std::uint32_t i = 0; i < lengthCodes + 4; ++i) {
                listLine(unsigned{codeLengthOrder[i]}, ") ", unsigned{codeLengthLengths[codeLengthOrder[i]]});
            }
        }
        // One sequence: a run may cross from the literal/length lengths into the distance lengths.
        std::array<std::uint8_t, maxCodeLengths> lengths{};
        // HLIT + 257 literal/length lengths, then HDIST + 1 distance lengths (RFC 1951, 3.2.7).
        const std::uint32_t literalCount = literalCodes + firstLengthSymbol;
        readCodeLengths(codeLengthDecoder, lengths.data(), literalCount + distanceCodes + 1);
        literalDecoder.buildTable(literalCount, lengths.data());
        distanceDecoder.buildTable(distanceCodes + 1, lengths.data() + literalCount);
        storedBlock = false;
        break;
    }
    default: throw EPngError("Invalid Compression Type");
    }
}

void Inflate::readCodeLengths(const PngHuffmanDecoder& codeLengthDecoder, std::uint8_t* lengths,
                                 std::uint32_t count) {
    std::uint32_t i = 0;
    while (i < count) {
        const std::uint32_t symbol = decodeNext(codeLengthDecoder);
        if (symbol < 16) {
            if (listing) listLine(i, " Literal: ", symbol);
            lengths[i++] = static_cast<std::uint8_t>(symbol);
            continue;
        }
        // RFC 1951, 3.2.7: 16 repeats the previous length 3-6 times, 17 and
        // 18 write runs of 3-10 and 11-138 zeros.
        std::uint32_t run = 0;
        if (symbol == 16) {
            run = 3 + readBits(2);
            if (listing) listLine(i, " Repeat: ", run);
        } else if (symbol == 17) {
            run = 3 + readBits(3);
            if (listing) listLine(i, " Zero Run: ", run);
        } else {
            run = 11 + readBits(7);
            if (listing) listLine(i, " Zero Run: ", run);
        }
        for (std::uint32_t k = 0; k < run; ++k) {
            if (i >= count) throw EPngError("Length Command Out of Range");
            if (symbol == 16 && i == 0) throw EPngError("Invalid Length Repeat");
            lengths[i] = symbol == 16 ? lengths[i - 1] : 0;
            ++i;
        }
    }
}

// Inflated bytes

std::uint8_t Inflate::nextDecodedByte() {
    std::uint8_t byte = 0;
    nextDecodedBytes(&byte, 1);
    return byte;
}

void Inflate::nextDecodedBytes(std::uint8_t* destination, std::uint32_t count) {
    std::uint8_t* const start = destination;
    callStart = start;
    // A distance reaches at most the farthest one back: past that many bytes
    // no copy can start before the stream.
    if (produced >= farthestDistance) beforeStartCleared = true;
    while (count > 0) {
        if (copyRemaining > 0) {
            copyFromWindow(destination, count);
        } else if (storedBlock) {
            copyStoredBytes(destination, count);
        } else {
            decodeCodedBytes(destination, count);
        }
    }
    adler = adler32Update(adler, start, static_cast<std::size_t>(destination - start));
    produced += static_cast<std::uint64_t>(destination - start);
}

void Inflate::clearBeforeStart(std::uint32_t distance, const std::uint8_t* destination) {
    // A distance before the first byte of the stream reads zeros. Fewer than
    // farthestDistance bytes have been written then, all in the lower half
    // of the ring, and such a distance reaches only into the upper half.
    if (distance <= produced + static_cast<std::uint64_t>(destination - callStart)) return;
    std::memset(window.get() + historyRingSize / 2, 0, historyRingSize / 2 + historySlack);
    beforeStartCleared = true;
}

void Inflate::copyFromWindow(std::uint8_t*& destination, std::uint32_t& count) {
    const std::uint32_t run = std::min(count, copyRemaining);
    copyWithinWindow(window.get(), copyPosition, windowPosition, destination, run, count);
    copyRemaining -= run;
    destination += run;
    count -= run;
}

void Inflate::copyStoredBytes(std::uint8_t*& destination, std::uint32_t& count) {
    if (storedRemaining == 0) {
        if (finalBlock) throw EPngError("Premature End-Of-File");
        readBlockHeader();
        return;
    }
    std::uint32_t wanted = std::min(count, storedRemaining);
    while (wanted > 0) {
        if (bitCount != 0) {
            // Bytes already taken into the bit buffer come first.
            const std::uint8_t byte = readByte();
            putIntoWindow(window.get(), windowPosition, &byte, 1);
            *destination++ = byte;
            --storedRemaining;
            --count;
            --wanted;
            continue;
        }
        if (inputPosition >= input.length) fetchInput();
        bitBuffer = 0;
        const std::uint32_t run = std::min(wanted, input.length - inputPosition);
        const std::uint8_t* source = input.data + inputPosition;
        std::memcpy(destination, source, run);
        putIntoWindow(window.get(), windowPosition, source, run);
        inputPosition += run;
        destination += run;
        storedRemaining -= run;
        count -= run;
        wanted -= run;
    }
}

void Inflate::startCopy(std::uint32_t lengthSymbol, const std::uint8_t* destination) {
    const std::uint32_t lengthIndex = lengthSymbol - firstLengthSymbol;
    std::uint32_t length = lengthBases[lengthIndex];
    if (lengthExtraBits[lengthIndex] != 0) length += readBits(lengthExtraBits[lengthIndex]);
    const std::uint32_t distanceSymbol = decodeNext(distanceDecoder);
    if (distanceSymbol >= distanceCodeCount) throw EPngError("Invalid Huffman Distance Value");
    std::uint32_t distance = distanceBases[distanceSymbol];
    if (distanceExtraBits[distanceSymbol] != 0) distance += readBits(distanceExtraBits[distanceSymbol]);
    if (distance > windowPosition && !beforeStartCleared) clearBeforeStart(distance, destination);
    copyPosition = (windowPosition + ringSize - distance) & ringMask;
    copyRemaining = length;
}

bool Inflate::decodeWithinInput(std::uint8_t*& destination, std::uint32_t& count) {
    // Every turn reads 8 bytes of the piece; with fewer left the careful path
    // takes over.
    if (input.length - inputPosition < 8) return count == 0;
    // The state lives in locals here: the byte stores below could alias any
    // member, the code tables' addresses included.
    std::uint64_t bits = bitBuffer;
    unsigned available = bitCount;
    const std::uint8_t* const data = input.data;
    const std::uint8_t* in = data + inputPosition;
    const std::uint8_t* const lastRefill = data + input.length - 8;
    std::uint32_t written = windowPosition;
    std::uint8_t* out = destination;
    std::uint8_t* const outEnd = destination + count;
    std::uint8_t* const history = window.get();
    const std::uint32_t* const literals = literalDecoder.lookupTable();
    const std::uint32_t* const distances = distanceDecoder.lookupTable();
    const auto saveState = [&] {
        bitBuffer = bits;
        bitCount = available;
        inputPosition = static_cast<std::uint32_t>(in - data);
        windowPosition = written;
        count -= static_cast<std::uint32_t>(out - destination);
        destination = out;
    };

    // Each turn starts with at least 56 bits in hand, all from this piece:
    // enough for the longest literal/length code, its extra bits, the longest
    // distance code and its extra bits (15 + 5 + 15 + 13), so nothing in the
    // turn can need the next piece.
    while (out < outEnd && in <= lastRefill) {
        bits |= loadLittleEndian64(in) << available;
        in += (63 - available) >> 3;
        available |= 56;

        const std::uint32_t entry = PngHuffmanDecoder::lookup(literals, bits);
        const std::uint32_t symbol = PngHuffmanDecoder::entrySymbol(entry);
        const unsigned codeLength = PngHuffmanDecoder::entryLength(entry);
        // A bit string that matches no code has no literal for a symbol.
        if (symbol < endOfBlock) {
            bits >>= codeLength;
            available -= codeLength;
            history[written] = static_cast<std::uint8_t>(symbol);
            written = (written + 1) & ringMask;
            *out++ = static_cast<std::uint8_t>(symbol);
            continue;
        }
        if (codeLength > maxCodeBits) throw EPngError("Bad Huffman Code Length");
        bits >>= codeLength;
        available -= codeLength;
        if (symbol == endOfBlock) {
            saveState();
            if (finalBlock) throw EPngError("Premature End-Of-File");
            readBlockHeader();
            return true;
        }
        if (symbol >= literalLengthCodeCount) throw EPngError("Invalid Huffman Literal Value");
        const std::uint32_t lengthIndex = symbol - firstLengthSymbol;
        const unsigned lengthBits = lengthExtraBits[lengthIndex];
        const std::uint32_t copyLength = lengthBases[lengthIndex] + static_cast<std::uint32_t>(bits & ((1u << lengthBits) - 1));
        bits >>= lengthBits;
        available -= lengthBits;

        const std::uint32_t distanceEntry = PngHuffmanDecoder::lookup(distances, bits);
        const std::uint32_t distanceSymbol = PngHuffmanDecoder::entrySymbol(distanceEntry);
        const unsigned distanceCodeLength = PngHuffmanDecoder::entryLength(distanceEntry);
        if (distanceSymbol > 29) {
            if (distanceCodeLength > maxCodeBits) throw EPngError("Bad Huffman Code Length");
            throw EPngError("Invalid Huffman Distance Value");
        }
        bits >>= distanceCodeLength;
        available -= distanceCodeLength;
        const unsigned distanceBits = distanceExtraBits[distanceSymbol];
        const std::uint32_t distance = distanceBases[distanceSymbol] + static_cast<std::uint32_t>(bits & ((1u << distanceBits) - 1));
        bits >>= distanceBits;
        available -= distanceBits;

        // Before the ring first wraps, a distance beyond the bytes written
        // reaches before the stream.
        if (distance > written && !beforeStartCleared) clearBeforeStart(distance, out);
        std::uint32_t from = (written + ringSize - distance) & ringMask;
        const std::uint32_t room = static_cast<std::uint32_t>(outEnd - out);
        const std::uint32_t run = std::min(copyLength, room);
        if (copyWordsWithinWindow(history, from, written, out, run, room)) {
            from = (from + run) & ringMask;
            written = (written + run) & ringMask;
        } else {
            copyWithinWindow(history, from, written, out, run, room);
        }
        out += run;
        if (run < copyLength) {
            // The rows need fewer bytes than the copy holds: the rest waits.
            copyPosition = from;
            copyRemaining = copyLength - run;
            saveState();
            return true;
        }
    }
    saveState();
    return out == outEnd;
}

void Inflate::decodeCodedBytes(std::uint8_t*& destination, std::uint32_t& count) {
    if (decodeWithinInput(destination, count)) return;
    // Near the end of the piece: one symbol the careful way, which fetches
    // the next piece at the bit that needs it.
    const std::uint32_t symbol = decodeNext(literalDecoder);
    if (symbol < endOfBlock) {
        window[windowPosition] = static_cast<std::uint8_t>(symbol);
        windowPosition = (windowPosition + 1) & ringMask;
        *destination++ = static_cast<std::uint8_t>(symbol);
        --count;
        return;
    }
    if (symbol == endOfBlock) {
        // End of block: the rows still need bytes.
        if (finalBlock) throw EPngError("Premature End-Of-File");
        readBlockHeader();
        return;
    }
    // Symbols 286 and 287 have codes in the fixed code but no meaning.
    if (symbol >= literalLengthCodeCount) throw EPngError("Invalid Huffman Literal Value");
    startCopy(symbol, destination);
    copyFromWindow(destination, count);
}

void Inflate::endZlibStream() {
    // The image is complete: the block in hand must end here.
    if (!storedBlock) {
        if (decodeNext(literalDecoder) != endOfBlock) throw EPngError("Missing End Marker");
    } else if (storedRemaining != 0) {
        throw EPngError("Extra data");
    }
    // Empty blocks may follow until the final one.
    while (!finalBlock) {
        readBlockHeader();
        if (storedBlock) {
            if (storedRemaining != 0) throw EPngError("Extra data");
        } else if (decodeNext(literalDecoder) != endOfBlock) {
            throw EPngError("Missing End Marker");
        }
    }
    // RFC 1950: the Adler-32 of the inflated data, most significant byte first.
    std::uint8_t trailerBytes[4];
    for (std::uint8_t& byte : trailerBytes) byte = readByte();
    const std::uint32_t trailer = readBigEndian32(trailerBytes);
    if (listing) {
        listLine("  Stream Adler Checksum: ", ListedHex{byteSwap(trailer)});
        listLine("  Calculated Checksum: ", ListedHex{byteSwap(adler)});
    }
    if (trailer != adler) throw EPngError("Stream Adler 32 Checksum error");
}

void Inflate::releaseBuffers() {
    window.reset();
    // The piece belongs to the source, which may free it now.
    input = Input();
    inputPosition = 0;
    bitBuffer = 0;
    bitCount = 0;
}
