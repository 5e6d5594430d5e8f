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

// The C library's allocator gives its heap huge pages only when told so at
// process start, by the GLIBC_TUNABLES variable; so the program runs itself
// again, once, with glibc.malloc.hugetlb=1 added to it (and a heap growth of
// 64 MiB a step, glibc.malloc.top_pad, unless that is named already). A
// program load or drawing import makes hundreds of thousands of small blocks,
// and one page fault per 4 KiB of them cost as much as the work itself.
// Nothing happens when the environment already names that tunable (set it to
// 0 to run without), or when the program cannot be run again: then it carries
// on as it is. Where the kernel does not hand out huge pages on request (its
// mode is "always" or "never"), the tunable would change nothing: the program
// is not run again and only takes the growth step. Call it before any thread
// starts; a program does so through StartWithHugePageHeap.
void UseHugePagesForTheHeap(char** argv, char** envp) noexcept;
void UseHugePagesForTheHeap(char** argv) noexcept;  // with this process's environment
// The same, with the kernel's huge-page mode read from hugePageModeFile.
void UseHugePagesForTheHeap(char** argv, char** envp, const char* hugePageModeFile) noexcept;

// Replaces this process with the program file at program, as
// UseHugePagesForTheHeap would run this one again: with the tunables added
// where they help, else with envp as it is (the program then takes the
// growth step itself as it starts). For a program's launcher, which maps no
// library and so costs far less to start than a program run a second time.
// Returns only when program cannot be run (errno says why).
void RunWithHugePageHeap(const char* program, char** argv, char** envp) noexcept;
// The same, with the kernel's huge-page mode read from hugePageModeFile.
void RunWithHugePageHeap(const char* program, char** argv, char** envp, const char* hugePageModeFile) noexcept;

// For a program's .preinit_array, which runs before any constructor of the
// program or of its libraries: the first start then does no more than load
// the program before it is replaced. A program lists it in its main file:
//   [[gnu::used, gnu::section(".preinit_array")]] static void (*const heapStart)(int, char**, char**) =
//       platform::StartWithHugePageHeap;
void StartWithHugePageHeap(int argc, char** argv, char** envp) noexcept;

// Moves the end of the data segment up to the next huge-page boundary, so
// that the heap the C library grows from there lies in whole huge pages from
// its first byte. Otherwise the piece below the first boundary (up to 2 MiB,
// wherever the kernel happened to place the segment) is mapped 4 KiB at a
// time, a page fault each, hundreds for a small drawing. The gap is address
// space only: nothing in it is ever touched. Call before the first
// allocation; StartWithHugePageHeap does.
void AlignHeapStart() noexcept;

}  // namespace platform
