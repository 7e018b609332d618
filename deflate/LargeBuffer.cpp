// Storage of the large buffers. The only system-specific line is the request
// for big pages: Linux backs a region with them on request (madvise), and
// elsewhere the aligned allocation alone is all there is.
#include "deflate/LargeBuffer.h"

#include <cstddef>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace largeBufferDetail {

namespace {

// Requests apply to whole small pages.
constexpr std::size_t smallPageSize = 4096;

}  // namespace

void* allocateLarge(std::size_t byteCount) {
    if (byteCount == 0) byteCount = 1;
    // A buffer smaller than a big page gains nothing from its alignment,
    // which would cost an allocation of twice its size.
    const std::size_t alignment = byteCount >= bigPageSize ? bigPageSize : alignof(std::max_align_t);
    void* memory = ::operator new(byteCount, std::align_val_t(alignment));
#if defined(__linux__)
    // Only a hint: refused or not, the memory is the same.
    if (byteCount >= bigPageSize) {
        const std::size_t length = (byteCount + smallPageSize - 1) / smallPageSize * smallPageSize;
        madvise(memory, length, MADV_HUGEPAGE);
    }
#endif
    return memory;
}

void releaseLarge(void* memory, std::size_t byteCount) noexcept {
    if (byteCount == 0) byteCount = 1;
    const std::size_t alignment = byteCount >= bigPageSize ? bigPageSize : alignof(std::max_align_t);
    ::operator delete(memory, std::align_val_t(alignment));
}

}  // namespace largeBufferDetail
