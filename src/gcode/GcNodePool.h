#pragma once
// Memory for document nodes. A load makes hundreds of thousands of small
// nodes that live and die together with their document; taking each from
// the general heap costs a call and a header per node. Here nodes are cut one
// after another from 2 MiB blocks, one block at a time per thread, and a
// block goes back to the system when its last node is freed and its thread has
// moved on to another block.
//
// Thread rule: any thread may allocate and free; a node may be freed on
// another thread than the one that made it.

#include <cstddef>

namespace gc_node_pool {

// Alignment of every node: nodes hold pointers, 32-bit numbers and strings.
inline constexpr std::size_t kAlignment = 8;

// Memory for one node of size bytes, aligned to kAlignment; throws
// std::bad_alloc. Sizes above a few hundred bytes come from the heap.
void* Allocate(std::size_t size);
// Frees memory from Allocate; size must be the size it was allocated with.
void Free(void* node, std::size_t size) noexcept;

// Blocks are mapped from the system, not taken from the heap. A benchmark that
// counts heap bytes gives here the function told of every block mapped (+) and
// unmapped (-), in bytes; nullptr stops it.
using MappingCounter = void (*)(long long change);
void CountMappedBlocks(MappingCounter counter) noexcept;

}  // namespace gc_node_pool
