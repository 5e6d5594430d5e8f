#include "parts/SegmentPool.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#define ZU_SEGMENT_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZU_SEGMENT_POOL_ASAN 1
#endif
#endif
#if defined(ZU_SEGMENT_POOL_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace segment_pool {
namespace {

// Blocks a thread exchanges with the depot at once.
constexpr std::uint32_t kBatch = 64;
constexpr std::size_t kClasses = kLargest / kAlignment + 1;

// A free block. Every free block links to the next of its batch; the first of
// a batch also links to the next batch in the depot and holds its batch's count.
struct Block {
  Block* next;
  Block* nextBatch;
  std::size_t count;
};

// The head of a slab: slabs are chained so that they stay reachable (a leak
// checker would otherwise report the slabs whose every block is free).
struct Slab {
  Slab* next;
};
constexpr std::size_t kSlabHead = (sizeof(Slab) + kAlignment - 1) / kAlignment * kAlignment;

std::size_t ClassOf(std::size_t size) {
  return (std::max(size, sizeof(Block)) + kAlignment - 1) / kAlignment;
}
constexpr std::size_t BlockBytes(std::size_t sizeClass) { return sizeClass * kAlignment; }

// Free blocks are poisoned whole; the pool opens a block's head only for the
// moment it reads or writes the links.
void Poison([[maybe_unused]] void* p, [[maybe_unused]] std::size_t n) {
#if defined(ZU_SEGMENT_POOL_ASAN)
  ASAN_POISON_MEMORY_REGION(p, n);
#endif
}
void Unpoison([[maybe_unused]] void* p, [[maybe_unused]] std::size_t n) {
#if defined(ZU_SEGMENT_POOL_ASAN)
  ASAN_UNPOISON_MEMORY_REGION(p, n);
#endif
}

Block* NextOf(Block* block) {
  Unpoison(block, sizeof(Block));
  Block* next = block->next;
  Poison(block, sizeof(Block));
  return next;
}

// Links a block that is in use (not poisoned) into a free list and poisons it.
void Link(Block* block, Block* next, std::size_t bytes) {
  block->next = next;
  Poison(block, bytes);
}

// The free blocks shared by all threads, one depot per size.
struct Depot {
  // Held for taking or putting one batch; nothing else is done under it.
  std::mutex lock;
  Block* batches = nullptr;  // linked through nextBatch
  std::size_t freeBlocks = 0;
};
constinit Depot depots[kClasses];

// Held for linking a new slab into the chain.
constinit std::mutex slabLock;
constinit Slab* slabs = nullptr;
std::atomic<std::size_t> slabBytes{0};

struct Batch {
  Block* head = nullptr;
  std::uint32_t count = 0;
};

void PutBatch(std::size_t sizeClass, Batch batch) noexcept {
  Depot& depot = depots[sizeClass];
  const std::lock_guard<std::mutex> hold(depot.lock);
  Unpoison(batch.head, sizeof(Block));
  batch.head->nextBatch = depot.batches;
  batch.head->count = batch.count;
  Poison(batch.head, sizeof(Block));
  depot.batches = batch.head;
  depot.freeBlocks += batch.count;
}

Batch TakeBatch(std::size_t sizeClass) noexcept {
  Depot& depot = depots[sizeClass];
  const std::lock_guard<std::mutex> hold(depot.lock);
  Block* head = depot.batches;
  if (head == nullptr) return {};
  Unpoison(head, sizeof(Block));
  depot.batches = head->nextBatch;
  const auto count = static_cast<std::uint32_t>(head->count);
  Poison(head, sizeof(Block));
  depot.freeBlocks -= count;
  return {head, count};
}

// A new slab cut into blocks: the first batch for the caller, the rest to the depot.
// Taken just as large as its head and blocks need, no end left over.
Batch NewSlab(std::size_t sizeClass) {
  const std::size_t bytes = BlockBytes(sizeClass);
  const std::size_t blocks = (kSlabBytes - kSlabHead) / bytes;
  const std::size_t size = kSlabHead + blocks * bytes;
  char* memory = static_cast<char*>(::operator new(size));
  Slab* slab = new (memory) Slab{nullptr};
  {
    const std::lock_guard<std::mutex> hold(slabLock);
    slab->next = slabs;
    slabs = slab;
  }
  slabBytes.fetch_add(size, std::memory_order_relaxed);

  char* first = memory + kSlabHead;
  Batch own;
  Batch rest;
  Block* restTail = nullptr;
  for (std::size_t start = 0; start < blocks; start += kBatch) {
    const std::size_t count = std::min<std::size_t>(kBatch, blocks - start);
    auto* head = reinterpret_cast<Block*>(first + start * bytes);
    for (std::size_t i = 0; i < count; ++i) {
      auto* block = reinterpret_cast<Block*>(first + (start + i) * bytes);
      block->next = i + 1 < count ? reinterpret_cast<Block*>(first + (start + i + 1) * bytes) : nullptr;
    }
    head->count = count;
    head->nextBatch = nullptr;
    if (own.head == nullptr) {
      own = {head, static_cast<std::uint32_t>(count)};
    } else {
      if (restTail == nullptr) {
        rest.head = head;
      } else {
        restTail->nextBatch = head;
      }
      restTail = head;
      rest.count += static_cast<std::uint32_t>(count);
    }
  }
  Poison(first, blocks * bytes);
  if (rest.head != nullptr) {
    Depot& depot = depots[sizeClass];
    const std::lock_guard<std::mutex> hold(depot.lock);
    Unpoison(restTail, sizeof(Block));
    restTail->nextBatch = depot.batches;
    Poison(restTail, sizeof(Block));
    depot.batches = rest.head;
    depot.freeBlocks += rest.count;
  }
  return own;
}

// Two batches of one size a thread keeps to itself: blocks are made from
// loaded; when it is empty, previous (always full) takes its place, and when
// it is full on a free, it becomes previous, the old previous going to the
// depot. A thread that makes and frees by turns so stays off the lock.
struct Magazines {
  Block* loaded;
  std::uint32_t count;  // blocks in loaded
  Block* previous;      // null, or kBatch blocks
};

// Trivially destructible, so that it is usable to the thread's very end; the
// blocks it holds go back to the depot through CacheExit.
struct Cache {
  Magazines lists[kClasses];
  // kBatch while the thread is registered; 0 before and after its exit,
  // which sends every free down the slow path.
  std::uint32_t limit;
  bool ended;
};
thread_local constinit Cache cache{};

void HandBack(std::size_t sizeClass, Magazines& m) noexcept {
  if (m.loaded != nullptr) PutBatch(sizeClass, {m.loaded, m.count});
  if (m.previous != nullptr) PutBatch(sizeClass, {m.previous, kBatch});
  m = {};
}

struct CacheExit {
  CacheExit() noexcept = default;
  CacheExit(const CacheExit&) = delete;
  CacheExit& operator=(const CacheExit&) = delete;
  ~CacheExit() {
    for (std::size_t c = 0; c < kClasses; ++c) HandBack(c, cache.lists[c]);
    cache.limit = 0;
    cache.ended = true;
  }
};

void Register() noexcept {
  static thread_local CacheExit exitHook;
  (void)exitHook;
  cache.limit = kBatch;
}

// A block of a size class whose loaded magazine is empty.
[[gnu::noinline]] void* Refill(std::size_t sizeClass) {
  Magazines& m = cache.lists[sizeClass];
  if (cache.ended) {
    // The thread is ending: one block straight from the depot.
    Batch batch = TakeBatch(sizeClass);
    if (batch.head == nullptr) batch = NewSlab(sizeClass);
    Block* block = batch.head;
    if (batch.count > 1) PutBatch(sizeClass, {NextOf(block), batch.count - 1});
    Unpoison(block, BlockBytes(sizeClass));
    return block;
  }
  if (cache.limit == 0) Register();
  if (m.previous != nullptr) {
    m.loaded = std::exchange(m.previous, nullptr);
    m.count = kBatch;
  } else {
    Batch batch = TakeBatch(sizeClass);
    if (batch.head == nullptr) batch = NewSlab(sizeClass);
    m.loaded = batch.head;
    m.count = batch.count;
  }
  Block* block = m.loaded;
  m.loaded = NextOf(block);
  --m.count;
  Unpoison(block, BlockBytes(sizeClass));
  return block;
}

// Frees a block when the loaded magazine is full or the thread not registered.
[[gnu::noinline]] void Spill(std::size_t sizeClass, Block* block) noexcept {
  const std::size_t bytes = BlockBytes(sizeClass);
  if (cache.ended) {
    Link(block, nullptr, bytes);
    PutBatch(sizeClass, {block, 1});
    return;
  }
  if (cache.limit == 0) Register();
  Magazines& m = cache.lists[sizeClass];
  if (m.count >= kBatch) {
    if (m.previous != nullptr) PutBatch(sizeClass, {m.previous, kBatch});
    m.previous = m.loaded;
    m.loaded = nullptr;
    m.count = 0;
  }
  Link(block, m.loaded, bytes);
  m.loaded = block;
  ++m.count;
}

}  // namespace

void* Allocate(std::size_t size) {
  if (size > kLargest) return ::operator new(size);
  const std::size_t sizeClass = ClassOf(size);
  Magazines& m = cache.lists[sizeClass];
  Block* block = m.loaded;
  if (block == nullptr) [[unlikely]] return Refill(sizeClass);
  m.loaded = NextOf(block);
  --m.count;
  Unpoison(block, BlockBytes(sizeClass));
  return block;
}

void Free(void* block, std::size_t size) noexcept {
  if (block == nullptr) return;
  if (size > kLargest) {
    ::operator delete(block);
    return;
  }
  const std::size_t sizeClass = ClassOf(size);
  Magazines& m = cache.lists[sizeClass];
  auto* free = static_cast<Block*>(block);
  if (m.count >= cache.limit) [[unlikely]] {
    Spill(sizeClass, free);
    return;
  }
  Link(free, m.loaded, BlockBytes(sizeClass));
  m.loaded = free;
  ++m.count;
}

std::size_t IdleBytes() noexcept {
  std::size_t bytes = 0;
  for (std::size_t c = 0; c < kClasses; ++c) {
    std::size_t blocks = 0;
    {
      const std::lock_guard<std::mutex> hold(depots[c].lock);
      blocks = depots[c].freeBlocks;
    }
    const Magazines& m = cache.lists[c];
    blocks += m.count + (m.previous != nullptr ? kBatch : 0);
    bytes += blocks * BlockBytes(c);
  }
  return bytes;
}

std::size_t SlabBytes() noexcept { return slabBytes.load(std::memory_order_relaxed); }

}  // namespace segment_pool
