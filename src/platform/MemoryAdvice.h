#pragma once
// Hints to the kernel about how this program uses a range of its memory.
//
// Failure rule: only advice; nothing throws, and a kernel that cannot follow
// it leaves the memory working as before.
// Thread rule: AdviseHugePages is safe on any thread.

#include <cstddef>

namespace platform {

// Large memory filled soon: asks for huge pages (2 MiB) on the whole huge pages
// inside [memory, memory + bytes), so that it is mapped by a few page faults
// instead of one per 4 KiB.
void AdviseHugePages(void* memory, std::size_t bytes) noexcept;

}  // namespace platform
