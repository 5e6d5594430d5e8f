#pragma once
// Counts the live and peak heap bytes of a benchmark process by replacing the
// global operator new and delete. Include it in exactly one source file of a
// benchmark executable.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace heap_counter {

inline std::atomic<long long> liveBytes{0};
inline std::atomic<long long> peakBytes{0};

// Bytes allocated and not yet freed.
inline long long Live() { return liveBytes.load(); }
// The highest live count since the last ResetPeak.
inline long long Peak() { return peakBytes.load(); }
inline void ResetPeak() { peakBytes = liveBytes.load(); }

// Each block carries its size in front of it, 16 bytes to keep the alignment.
constexpr std::size_t kHeader = 16;

}  // namespace heap_counter

void* operator new(std::size_t size) {
    void* p = std::malloc(size + heap_counter::kHeader);
    if (p == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = size;
    const long long live = heap_counter::liveBytes += static_cast<long long>(size);
    long long peak = heap_counter::peakBytes.load(std::memory_order_relaxed);
    while (live > peak &&
           !heap_counter::peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return static_cast<char*>(p) + heap_counter::kHeader;
}
void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    void* base = static_cast<char*>(p) - heap_counter::kHeader;
    heap_counter::liveBytes -= static_cast<long long>(*static_cast<std::size_t*>(base));
    std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

// Over-aligned blocks keep their size in front of them too, one alignment
// step (at least the header) before the block.
void* operator new(std::size_t size, std::align_val_t align) {
    const std::size_t step = std::max(static_cast<std::size_t>(align), heap_counter::kHeader);
    void* p = std::aligned_alloc(step, (size + step + step - 1) / step * step);
    if (p == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(p) = size;
    const long long live = heap_counter::liveBytes += static_cast<long long>(size);
    long long peak = heap_counter::peakBytes.load(std::memory_order_relaxed);
    while (live > peak &&
           !heap_counter::peakBytes.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
    return static_cast<char*>(p) + step;
}
void operator delete(void* p, std::align_val_t align) noexcept {
    if (p == nullptr) return;
    const std::size_t step = std::max(static_cast<std::size_t>(align), heap_counter::kHeader);
    void* base = static_cast<char*>(p) - step;
    heap_counter::liveBytes -= static_cast<long long>(*static_cast<std::size_t*>(base));
    std::free(base);
}
void operator delete(void* p, std::size_t, std::align_val_t align) noexcept { operator delete(p, align); }
