// A program's launcher: it runs the program file beside it, named as the
// launcher with ".bin" added (zucnc runs zucnc.bin), with the heap's
// huge-page tunables in its environment (see RunWithHugePageHeap).
//
// The program would otherwise run itself a second time for them, mapping and
// relocating all its libraries twice. The launcher is linked with no library
// at all, not even the C library: it talks to the kernel itself, so that its
// start sets nothing up (no processor probing, no relocations, a few pages
// mapped) and costs little more than the exec it does. Arguments, the
// environment's other variables and the process itself (its id, its open
// files) pass to the program unchanged.
//
// x86-64 Linux only. Compiled without the stack protector and without
// builtins that would call the C library.

#include <cstddef>

#include "platform/HeapTunables.h"

namespace {

// System call numbers and error numbers of x86-64 Linux.
constexpr long kRead = 0;
constexpr long kWrite = 1;
constexpr long kOpen = 2;
constexpr long kClose = 3;
constexpr long kMmap = 9;
constexpr long kExecve = 59;
constexpr long kExit = 60;
constexpr long kReadlink = 89;
constexpr long kOpenReadOnlyCloseOnExec = 02000000;
constexpr long kProtReadWrite = 0x1 | 0x2;
constexpr long kMapPrivateAnonymous = 0x02 | 0x20;
constexpr std::size_t kPathMax = 4096;

long Call(long number, long a = 0, long b = 0, long c = 0, long d = 0, long e = 0, long f = 0) {
    long result;
    register long r10 __asm__("r10") = d;
    register long r8 __asm__("r8") = e;
    register long r9 __asm__("r9") = f;
    __asm__ volatile("syscall"
                     : "=a"(result)
                     : "a"(number), "D"(a), "S"(b), "d"(c), "r"(r10), "r"(r8), "r"(r9)
                     : "rcx", "r11", "memory");
    return result;
}

long Address(const void* p) { return reinterpret_cast<long>(p); }

// The kernel as the launcher sees it; the error of the last failed call is
// kept for the message.
struct KernelSystem {
    long error = 0;

    bool ReadModeFile(const char* path, char* text, std::size_t capacity) {
        const long file = Call(kOpen, Address(path), kOpenReadOnlyCloseOnExec);
        if (file < 0) return false;
        const long length = Call(kRead, file, Address(text), static_cast<long>(capacity - 1));
        Call(kClose, file);
        if (length <= 0) return false;
        text[length] = '\0';
        return true;
    }
    void* Allocate(std::size_t bytes) {
        const long memory = Call(kMmap, 0, static_cast<long>(bytes), kProtReadWrite, kMapPrivateAnonymous, -1, 0);
        return memory < 0 && memory > -4096 ? nullptr : reinterpret_cast<void*>(memory);
    }
    void Execute(const char* program, char** argv, char** envp) {
        error = -Call(kExecve, Address(program), Address(argv), Address(envp));
    }
    void TakeGrowthStep(std::size_t) {}  // the program takes it itself
};

void Write(const char* text) {
    std::size_t length = platform::heap_tunables::Length(text);
    while (length > 0) {
        const long written = Call(kWrite, 2, Address(text), static_cast<long>(length));
        if (written == -4) continue;  // EINTR
        if (written <= 0) return;
        text += written;
        length -= static_cast<std::size_t>(written);
    }
}

// The C library's text for the errors an exec meets.
const char* ErrorText(long error) {
    switch (error) {
        case 2: return "No such file or directory";
        case 8: return "Exec format error";
        case 12: return "Cannot allocate memory";
        case 13: return "Permission denied";
        case 20: return "Not a directory";
        case 36: return "File name too long";
        case 40: return "Too many levels of symbolic links";
        default: return "Unknown error";
    }
}

[[noreturn]] void Exit(long status) {
    for (;;) Call(kExit, status);
}

[[noreturn]] void Fail(const char* name, const char* what, const char* subject, long error) {
    Write(name);
    Write(": ");
    Write(what);
    Write(subject);
    Write(": ");
    Write(ErrorText(error));
    Write("\n");
    Exit(127);
}

}  // namespace

// The kernel starts the process here with the stack holding argc, the
// arguments and the environment.
extern "C" [[noreturn, gnu::used]] void LauncherMain(long* stack) {
    const long argc = stack[0];
    char** argv = reinterpret_cast<char**>(stack + 1);
    char** envp = argv + argc + 1;
    const char* name = argv[0] != nullptr ? argv[0] : "launcher";
    char self[kPathMax];
    const long length = Call(kReadlink, Address("/proc/self/exe"), Address(self), static_cast<long>(kPathMax));
    if (length <= 0 || length >= static_cast<long>(kPathMax)) {
        Fail(name, "cannot find the program's own file", "", length < 0 ? -length : 36);
    }
    self[length] = '\0';
    char program[kPathMax + 4];
    for (long i = 0; i < length; ++i) program[i] = self[i];
    char* end = program + length;
    for (const char* p = ".bin"; *p != '\0'; ++p) *end++ = *p;
    *end = '\0';
    char* fallback[] = {self, nullptr};
    KernelSystem system;
    platform::heap_tunables::RunWithHugePageHeap(system, program, argv[0] != nullptr ? argv : fallback, envp,
                                                 platform::heap_tunables::kHugePageModeFile);
    Fail(name, "cannot run ", program, system.error);
}

// The stack is 16-byte aligned at entry; the call keeps the ABI's alignment.
__asm__(
    ".text\n"
    ".globl _start\n"
    ".type _start, @function\n"
    "_start:\n"
    "  xor %ebp, %ebp\n"
    "  mov %rsp, %rdi\n"
    "  and $-16, %rsp\n"
    "  call LauncherMain\n"
    "  hlt\n");

// The compiler may turn loops into calls to these.
extern "C" void* memcpy(void* to, const void* from, std::size_t bytes) {
    auto* d = static_cast<volatile char*>(to);
    const auto* s = static_cast<const char*>(from);
    for (std::size_t i = 0; i < bytes; ++i) d[i] = s[i];
    return to;
}
extern "C" void* memset(void* to, int value, std::size_t bytes) {
    auto* d = static_cast<volatile char*>(to);
    for (std::size_t i = 0; i < bytes; ++i) d[i] = static_cast<char>(value);
    return to;
}
