#pragma once
// Unpredictable bytes from the operating system, for salts and the like.

#include <cstddef>

namespace platform {

// Fills buffer with size bytes from the kernel's random source. False when
// the source could not deliver them all (the buffer is then not to be used).
[[nodiscard]] bool FillRandomBytes(void* buffer, size_t size);

}  // namespace platform
