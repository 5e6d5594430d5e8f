#include "gcode/GcNodePool.h"

#include <atomic>
#include <cstdint>
#include <new>

#include "platform/MappedMemory.h"
#include "platform/MemoryAdvice.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define ZU_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define ZU_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define ZU_POISON(p, n) ((void)(p), (void)(n))
#define ZU_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace gc_node_pool {
namespace {

// A power of two: a node finds its block by masking. The size of a huge page:
// a thread that fills blocks gets them mapped by one page fault each instead
// of five hundred.
constexpr std::size_t kBlockBytes = 2 * 1024 * 1024;
constexpr std::size_t kAlign = kAlignment;
// Larger nodes (comments carry their text outside the node) come from the heap.
constexpr std::size_t kLargest = 512;

// The head of a block; nodes follow it.
struct Block {
  // Nodes not yet freed, plus one while the block is some thread's current one.
  std::atomic<std::size_t> users{1};
};
constexpr std::size_t kHeadBytes = (sizeof(Block) + kAlign - 1) / kAlign * kAlign;

// One emptied block kept mapped for the next one taken: documents copied and
// dropped one after another would otherwise map and unmap a block each time.
std::atomic<Block*> spare{nullptr};

std::atomic<MappingCounter> mappingCounter{nullptr};

void CountMapping(long long change) noexcept {
  if (MappingCounter counter = mappingCounter.load(std::memory_order_relaxed)) counter(change);
}

void Release(Block* block) noexcept {
  if (block->users.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    block->~Block();
    ZU_POISON(block, kBlockBytes);
    Block* none = nullptr;
    if (spare.compare_exchange_strong(none, block, std::memory_order_acq_rel)) return;
    ZU_UNPOISON(block, kBlockBytes);
    platform::Unmap(block, kBlockBytes);
    CountMapping(-static_cast<long long>(kBlockBytes));
  }
}

void* NewBlockMemory() {
  if (Block* kept = spare.exchange(nullptr, std::memory_order_acq_rel)) {
    ZU_UNPOISON(kept, kBlockBytes);
    return kept;
  }
  // Blocks are mapped on their own, not taken from the heap: an aligned heap
  // block leaves pieces before and after it whose chunk headers touch, and so
  // clear, the huge pages next to it, about one more page per block.
  void* memory = platform::MapAligned(kBlockBytes);
  CountMapping(static_cast<long long>(kBlockBytes));
  // Only advice: where huge pages are off, the block is mapped page by page.
  // A thread's first block too: mapping it 4 KiB at a time costs a page
  // fault each, hundreds for one load, far more than clearing one huge page.
  platform::AdviseHugePages(memory, kBlockBytes);
  return memory;
}

// The block a thread cuts nodes from.
struct Current {
  Block* block = nullptr;
  std::size_t used = kBlockBytes;

  ~Current() {
    if (block != nullptr) Release(block);
    block = nullptr;
  }

  void* Take(std::size_t size) {
    if (block == nullptr || used + size > kBlockBytes) {
      void* memory = NewBlockMemory();
      if (block != nullptr) Release(block);
      block = new (memory) Block();
      used = kHeadBytes;
      ZU_POISON(static_cast<char*>(memory) + kHeadBytes, kBlockBytes - kHeadBytes);
    }
    char* node = reinterpret_cast<char*>(block) + used;
    used += size;
    block->users.fetch_add(1, std::memory_order_relaxed);
    ZU_UNPOISON(node, size);
    return node;
  }
};

thread_local Current current;

std::size_t Rounded(std::size_t size) { return (size + kAlign - 1) / kAlign * kAlign; }

}  // namespace

void CountMappedBlocks(MappingCounter counter) noexcept { mappingCounter.store(counter, std::memory_order_relaxed); }

void* Allocate(std::size_t size) {
  if (size > kLargest) return ::operator new(size);
  return current.Take(Rounded(size));
}

void Free(void* node, std::size_t size) noexcept {
  if (node == nullptr) return;
  if (size > kLargest) {
    ::operator delete(node);
    return;
  }
  ZU_POISON(node, Rounded(size));
  Release(reinterpret_cast<Block*>(reinterpret_cast<std::uintptr_t>(node) & ~(kBlockBytes - 1)));
}

}  // namespace gc_node_pool
