// An array of plain values that is never cleared: for the compressor's big
// tables, whose every entry is written before it is read, so that filling
// them would only add memory traffic. Large arrays are aligned to, and asked
// for on, the system's big pages where it offers them, which saves most of
// the page faults of touching them the first time.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

namespace largeBufferDetail {

// The alignment that lets a large array start on a big page (2 MiB on x86-64 Linux).
constexpr std::size_t bigPageSize = std::size_t(1) << 21;

// Raw storage of at least byteCount bytes; from bigPageSize on, aligned to
// it and asked for on big pages where the system has them.
void* allocateLarge(std::size_t byteCount);
// byteCount: as allocated.
void releaseLarge(void* memory, std::size_t byteCount) noexcept;

struct Release {
    std::size_t byteCount = 0;
    void operator()(void* memory) const noexcept { releaseLarge(memory, byteCount); }
};

}  // namespace largeBufferDetail

template <typename T>
class LargeBuffer {
    static_assert(std::is_trivially_default_constructible<T>::value && std::is_trivially_destructible<T>::value,
                  "entries are left as the memory holds them");

public:
    LargeBuffer() = default;
    // count entries with unspecified values.
    explicit LargeBuffer(std::size_t count)
        : memory(largeBufferDetail::allocateLarge(byteCountFor(count)),
                 largeBufferDetail::Release{byteCountFor(count)}),
          count(count) {}

    T* data() { return static_cast<T*>(memory.get()); }
    const T* data() const { return static_cast<const T*>(memory.get()); }
    std::size_t size() const { return count; }
    T& operator[](std::size_t i) { return data()[i]; }
    const T& operator[](std::size_t i) const { return data()[i]; }

private:
    static std::size_t byteCountFor(std::size_t count) {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_alloc();
        return count * sizeof(T);
    }

    std::unique_ptr<void, largeBufferDetail::Release> memory;
    std::size_t count = 0;
};
