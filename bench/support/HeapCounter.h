#pragma once
// Counts the live and peak heap bytes of a benchmark process by replacing the
// global operator new and delete. Include it in exactly one source file of a
// benchmark executable.
//
// Every thread keeps its own running change and adds it to the shared totals
// only once it has grown to kBatch bytes either way (a block of kBatch or
// more goes in at once). Threads that allocate side by side, as the parallel
// kerf does, then no longer fight over one cache line on every block.
//
// Accuracy: Live, Peak and ResetPeak first hand in the calling thread's own
// change, so a single-threaded measurement is exact. Every other thread holds
// back less than kBatch, so Live is within (threads - 1) x kBatch of the true
// figure, Peak within threads x kBatch, and a peak taken as Peak() minus
// Live() at the start within (2 x threads - 1) x kBatch: 60 KiB with eight
// threads, under 2 % of the 3.5 MB peak of a 100-part program. A batch this
// small already makes the shared counters rare enough: 64 KiB ran no faster.
// (Where the peak falls inside a parallel step, the true figure itself moves
// by a few tens of KiB from run to run with the threads' timing.)

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "gcode/GcNodePool.h"

namespace heap_counter {

// Bytes of change a thread keeps to itself before it adds them to the totals.
constexpr long long kBatch = 4 * 1024;

inline std::atomic<long long> liveBytes{0};
inline std::atomic<long long> peakBytes{0};

// The change of this thread not yet in liveBytes; always under kBatch either way.
inline thread_local long long pendingBytes = 0;

inline void Flush() {
    const long long change = pendingBytes;
    pendingBytes = 0;
    const long long live = liveBytes.fetch_add(change, std::memory_order_relaxed) + change;
    long long peak = peakBytes.load(std::memory_order_relaxed);
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

// Hands in what a thread still holds when it ends, so pool threads that come
// and go leave no drift behind.
struct FlushAtThreadExit {
    ~FlushAtThreadExit() { Flush(); }
};

inline void Count(long long change) {
    pendingBytes += change;
    if (pendingBytes >= kBatch || pendingBytes <= -kBatch) {
        // Registered on the first flush only: the registration allocates with
        // malloc, never with operator new, so it cannot come back in here.
        static thread_local FlushAtThreadExit atExit;
        (void)atExit;
        Flush();
    }
}

// Bytes allocated and not yet freed.
inline long long Live() {
    Flush();
    return liveBytes.load();
}
// The highest live count since the last ResetPeak.
inline long long Peak() {
    Flush();
    return peakBytes.load();
}
inline void ResetPeak() {
    Flush();
    peakBytes = liveBytes.load();
}

// Each block carries its size in front of it, 16 bytes to keep the alignment.
constexpr std::size_t kHeader = 16;

// Over-aligned blocks keep their size in front of them too, one alignment
// step (at least the header) before the block.
inline std::size_t Step(std::align_val_t align) {
    return std::max(static_cast<std::size_t>(align), kHeader);
}

// The counted block, or nullptr when the heap is out of room.
inline void* Allocate(std::size_t size, std::size_t step) {
    void* p = step == kHeader ? std::malloc(size + step)
                              : std::aligned_alloc(step, (size + step + step - 1) / step * step);
    if (p == nullptr) {
        return nullptr;
    }
    *static_cast<std::size_t*>(p) = size;
    Count(static_cast<long long>(size));
    return static_cast<char*>(p) + step;
}

inline void Release(void* p, std::size_t step) noexcept {
    if (p == nullptr) {
        return;
    }
    void* base = static_cast<char*>(p) - step;
    Count(-static_cast<long long>(*static_cast<std::size_t*>(base)));
    std::free(base);
}

inline void* AllocateOrThrow(std::size_t size, std::size_t step) {
    void* p = Allocate(size, step);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

// The G-code node pool maps its blocks outside the heap: they count as heap
// bytes all the same, as they did when they came from it.
inline const bool kNodePoolCounted = (gc_node_pool::CountMappedBlocks(&Count), true);

}  // namespace heap_counter

// Every replaceable form is replaced, the array and nothrow ones too: a form
// left to the runtime (the standard library's temporary buffers take the
// nothrow one) would hand out blocks without the size header, and a
// sanitizer's own operator new does exactly that.
void* operator new(std::size_t size) {
    return heap_counter::AllocateOrThrow(size, heap_counter::kHeader);
}
void* operator new[](std::size_t size) {
    return heap_counter::AllocateOrThrow(size, heap_counter::kHeader);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return heap_counter::Allocate(size, heap_counter::kHeader);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return heap_counter::Allocate(size, heap_counter::kHeader);
}
void operator delete(void* p) noexcept {
    heap_counter::Release(p, heap_counter::kHeader);
}
void operator delete[](void* p) noexcept {
    heap_counter::Release(p, heap_counter::kHeader);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    heap_counter::Release(p, heap_counter::kHeader);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    heap_counter::Release(p, heap_counter::kHeader);
}
void operator delete(void* p, std::size_t) noexcept {
    heap_counter::Release(p, heap_counter::kHeader);
}
void operator delete[](void* p, std::size_t) noexcept {
    heap_counter::Release(p, heap_counter::kHeader);
}

void* operator new(std::size_t size, std::align_val_t align) {
    return heap_counter::AllocateOrThrow(size, heap_counter::Step(align));
}
void* operator new[](std::size_t size, std::align_val_t align) {
    return heap_counter::AllocateOrThrow(size, heap_counter::Step(align));
}
void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return heap_counter::Allocate(size, heap_counter::Step(align));
}
void* operator new[](std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return heap_counter::Allocate(size, heap_counter::Step(align));
}
void operator delete(void* p, std::align_val_t align) noexcept {
    heap_counter::Release(p, heap_counter::Step(align));
}
void operator delete[](void* p, std::align_val_t align) noexcept {
    heap_counter::Release(p, heap_counter::Step(align));
}
void operator delete(void* p, std::align_val_t align, const std::nothrow_t&) noexcept {
    heap_counter::Release(p, heap_counter::Step(align));
}
void operator delete[](void* p, std::align_val_t align, const std::nothrow_t&) noexcept {
    heap_counter::Release(p, heap_counter::Step(align));
}
void operator delete(void* p, std::size_t, std::align_val_t align) noexcept {
    heap_counter::Release(p, heap_counter::Step(align));
}
void operator delete[](void* p, std::size_t, std::align_val_t align) noexcept {
    heap_counter::Release(p, heap_counter::Step(align));
}
