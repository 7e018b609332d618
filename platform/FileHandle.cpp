// The owning side of FileHandle, the same on every system: closing is the
// system's own call (closeFile), so only that differs.
#include "platform/Platform.h"

namespace platform {

FileHandle::~FileHandle() { closeFile(*this); }

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        closeFile(*this);
        value = other.value;
        other.value = -1;
    }
    return *this;
}

}  // namespace platform
