#pragma once
// Memory mapped from the system on its own, outside the C library's heap.
//
// Failure rule: MapAligned throws std::bad_alloc when the system gives no
// memory; Unmap never fails.
// Thread rule: both are safe on any thread.

#include <cstddef>

namespace platform {

// bytes of zeroed memory aligned to bytes, which must be a power of two and a
// whole number of pages. Nothing of it is touched, so pages are only mapped
// (and cleared) when first used.
void* MapAligned(std::size_t bytes);
// Gives back memory of MapAligned with the same bytes.
void Unmap(void* memory, std::size_t bytes) noexcept;

}  // namespace platform
