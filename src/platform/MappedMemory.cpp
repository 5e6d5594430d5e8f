#include "platform/MappedMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace platform {

void* MapAligned(std::size_t bytes) {
    // Twice the size, so that an aligned run lies inside; the rest on either
    // side goes straight back.
    void* mapped = ::mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + bytes - 1) & ~(bytes - 1);
    if (aligned > start) ::munmap(mapped, aligned - start);
    const std::uintptr_t tail = aligned + bytes;
    if (start + 2 * bytes > tail) ::munmap(reinterpret_cast<void*>(tail), start + 2 * bytes - tail);
    return reinterpret_cast<void*>(aligned);
}

void Unmap(void* memory, std::size_t bytes) noexcept {
    if (memory != nullptr) ::munmap(memory, bytes);
}

}  // namespace platform
