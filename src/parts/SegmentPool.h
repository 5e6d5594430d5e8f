#pragma once
// Memory for profile segments, and for the display items the program's
// drawing is made of (one per segment). A program's parts, processed parts
// and cut path hold every segment once each, and the road makes and drops
// whole lists of them; one heap block per segment costs a call and a chunk header each,
// and freeing long lists drives the heap into merging chunks. Here blocks of
// one size are cut from small slabs taken from the heap and kept on free
// lists: a freed block is the next one made of its size.
//
// Each thread keeps its own free blocks, up to two batches of 64 per size, and
// exchanges whole batches with a shared depot (one lock per size) when it runs
// out or has too many; a thread that ends hands its blocks to the depot.
// Slabs are never given back: the pool keeps what the most segments alive at
// once needed, ready for the next load (IdleBytes tells how much lies unused).
//
// Thread rule: any thread may allocate and free; a block may be freed on
// another thread than the one that made it.
// Under AddressSanitizer free blocks are poisoned: touching a freed segment is
// reported until its block is made again.

#include <cstddef>

namespace segment_pool {

// Alignment of every block: segments hold pointers and floats.
inline constexpr std::size_t kAlignment = 8;
// Larger objects come from the heap, one block each.
inline constexpr std::size_t kLargest = 256;
// Small slabs fit the gaps the heap keeps where other structures grew and let
// go of their old buffers: a million-line program's road peaked 5 % lower in
// resident memory than with one heap block per segment, with 8 or 64 KiB
// slabs 8 % higher.
// A slab is at most this large.
inline constexpr std::size_t kSlabBytes = 4 * 1024;

// Memory for an object of size bytes, aligned to kAlignment; throws
// std::bad_alloc when the heap has no room for a slab.
void* Allocate(std::size_t size);
// Frees memory from Allocate; size must be the size it was allocated with.
void Free(void* block, std::size_t size) noexcept;

// Bytes of free blocks ready for reuse in the depot and in the calling
// thread's own cache; every other thread may keep up to two batches of each
// size besides.
std::size_t IdleBytes() noexcept;
// Bytes of all slabs taken from the heap, blocks in use and free alike.
std::size_t SlabBytes() noexcept;

}  // namespace segment_pool
