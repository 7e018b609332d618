// Arrays that start as all zero bytes without being written: the system
// hands out fresh pages that read as zero and costs nothing for a page until
// it is first touched. A small image touches a few entries of the match
// finder's tables, so it pays for a few pages instead of clearing them all.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace zeroPagesDetail {

// Fresh zero pages of at least byteCount bytes; throws std::bad_alloc.
void* allocateZeroPages(std::size_t byteCount);
// Maps the pages of the first byteCount bytes now, where the system can;
// their contents stay zero.
void prefaultZeroPages(void* memory, std::size_t byteCount) noexcept;
void releaseZeroPages(void* memory, std::size_t byteCount) noexcept;

struct Release {
    std::size_t byteCount = 0;
    void operator()(void* memory) const noexcept { releaseZeroPages(memory, byteCount); }
};

}  // namespace zeroPagesDetail

template <typename T>
class ZeroedArray {
    static_assert(std::is_trivially_copyable<T>::value && std::is_trivially_destructible<T>::value,
                  "entries are zero bytes until written");

public:
    ZeroedArray() = default;
    explicit ZeroedArray(std::size_t count) : count(count) { renew(); }

    T* data() { return static_cast<T*>(memory.get()); }
    const T* data() const { return static_cast<const T*>(memory.get()); }
    std::size_t size() const { return count; }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }

    // The first entries of count (at most size()) are about to be written:
    // their pages come in one go instead of a fault each.
    void prefault(std::size_t entries) noexcept {
        if (entries > count) entries = count;
        zeroPagesDetail::prefaultZeroPages(memory.get(), entries * sizeof(T));
    }

    // Every entry zero again, on fresh pages: cheaper than clearing when few
    // of the pages will be touched before the next renewal.
    void renew() {
        memory.reset();
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        const std::size_t byteCount = count * sizeof(T);
        memory = std::unique_ptr<void, zeroPagesDetail::Release>(zeroPagesDetail::allocateZeroPages(byteCount),
                                                                 zeroPagesDetail::Release{byteCount});
    }

private:
    std::unique_ptr<void, zeroPagesDetail::Release> memory;
    std::size_t count = 0;
};
