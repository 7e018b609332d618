// Fresh zero pages from the system: an anonymous mapping on POSIX systems,
// committed virtual memory on Windows; both are demand-zero. Elsewhere
// calloc, which clears what it cannot take fresh. Where the system can map a
// range of pages in one call, a caller that will touch them all may have
// them at once, at a fraction of the cost of a fault for each.
#include "deflate/ZeroPages.h"

#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#endif

namespace zeroPagesDetail {

void* allocateZeroPages(std::size_t byteCount) {
    if (byteCount == 0) byteCount = 1;
#if defined(_WIN32)
    void* memory = VirtualAlloc(nullptr, byteCount, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (memory == nullptr) throw std::bad_alloc();
#elif defined(__unix__) || defined(__APPLE__)
    void* memory = mmap(nullptr, byteCount, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
#else
    void* memory = std::calloc(byteCount, 1);
    if (memory == nullptr) throw std::bad_alloc();
#endif
    return memory;
}

void prefaultZeroPages(void* memory, std::size_t byteCount) noexcept {
#if defined(__linux__)
    // Linux 5.14 on; an older kernel refuses the advice and the pages come
    // by faults as before.
#ifndef MADV_POPULATE_WRITE
    constexpr int MADV_POPULATE_WRITE = 23;
#endif
    if (memory != nullptr && byteCount > 0) madvise(memory, byteCount, MADV_POPULATE_WRITE);
#else
    (void)memory;
    (void)byteCount;
#endif
}

void releaseZeroPages(void* memory, std::size_t byteCount) noexcept {
    if (memory == nullptr) return;
#if defined(_WIN32)
    (void)byteCount;
    VirtualFree(memory, 0, MEM_RELEASE);
#elif defined(__unix__) || defined(__APPLE__)
    munmap(memory, byteCount == 0 ? 1 : byteCount);
#else
    (void)byteCount;
    std::free(memory);
#endif
}

}  // namespace zeroPagesDetail
