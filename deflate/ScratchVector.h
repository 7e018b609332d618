// Vectors whose entries are written before they are read, so that making or
// growing one clears nothing: an entry is left as the memory holds it. Fresh
// memory costs a page fault for each page only when an entry on it is first
// written, so a buffer sized for the worst case costs no more than the part
// of it a small input uses.
#pragma once

#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

template <class T>
class DefaultInitAllocator : public std::allocator<T> {
    static_assert(std::is_trivially_default_constructible<T>::value, "entries are left unset");

public:
    template <class U>
    struct rebind {
        using other = DefaultInitAllocator<U>;
    };
    DefaultInitAllocator() = default;
    template <class U>
    DefaultInitAllocator(const DefaultInitAllocator<U>& other) noexcept : std::allocator<T>(other) {}

    // resize(n) and vector(n) land here: no value, so no clearing.
    template <class U>
    void construct(U* place) noexcept(std::is_nothrow_default_constructible<U>::value) {
        ::new (static_cast<void*>(place)) U;
    }
    template <class U, class... Arguments>
    void construct(U* place, Arguments&&... arguments) {
        ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
    }
};

template <class T>
using ScratchVector = std::vector<T, DefaultInitAllocator<T>>;
