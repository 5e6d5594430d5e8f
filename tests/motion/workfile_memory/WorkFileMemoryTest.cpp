// A save or a restore of the work must not need memory in proportion to the
// job on top of the job itself: a large nest's file is hundreds of megabytes,
// and a save that built it whole in memory first ran the machine out of it.
// The heap is counted by this process's own operator new.

#include "motion/WorkFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>

#include "motion/ManySquares.h"
#include "parts/CncProgram.h"
#include "support/ProgramTestSupport.h"
#include "support/ScratchTempFolder.h"

namespace {

// Live and peak bytes of the whole process. Each block carries its size
// in front of it, so delete knows what it frees.
std::atomic<long long> liveBytes{0};
std::atomic<long long> peakBytes{0};
constexpr std::size_t kHead = alignof(std::max_align_t);

void* Allocate(std::size_t n) {
    auto* block = static_cast<unsigned char*>(std::malloc(n + kHead));
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    *reinterpret_cast<std::size_t*>(block) = n;
    const long long live = liveBytes.fetch_add(static_cast<long long>(n)) + static_cast<long long>(n);
    long long peak = peakBytes.load();
    while (live > peak && !peakBytes.compare_exchange_weak(peak, live)) {
    }
    return block + kHead;
}

void Release(void* p) noexcept {
    if (p == nullptr) {
        return;
    }
    auto* block = static_cast<unsigned char*>(p) - kHead;
    liveBytes.fetch_sub(static_cast<long long>(*reinterpret_cast<std::size_t*>(block)));
    std::free(block);
}

}  // namespace

void* operator new(std::size_t n) { return Allocate(n); }
void* operator new[](std::size_t n) { return Allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return Allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, std::size_t) noexcept { Release(p); }
void operator delete[](void* p, std::size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }

namespace {

// The heap the step needed above what was live before it, and what it left
// live after it.
struct HeapUse {
    long long peakAbove = 0;
    long long leftAbove = 0;
};

template <class Step>
HeapUse Measure(Step&& step) {
    const long long before = liveBytes.load();
    peakBytes.store(before);
    step();
    return {peakBytes.load() - before, liveBytes.load() - before};
}

class WorkFileMemory : public ScratchTempFolderTest {};

// Two jobs, one four times the other: a save's and a restore's heap on top
// of the job stay the same, and small beside the file.
TEST_F(WorkFileMemory, ASaveAndARestoreNeedNoMemoryInProportionToTheJob) {
    struct Size {
        int parts;
        std::uintmax_t fileBytes = 0;
        HeapUse save, restore;
    } sizes[] = {{1500, 0, {}, {}}, {6000, 0, {}, {}}};
    for (Size& size : sizes) {
        SCOPED_TRACE(size.parts);
        const std::string path = scratch + "/work-" + std::to_string(size.parts) + ".zuwf";
        {
            CncProgram program;
            ASSERT_TRUE(program.SetDocument(program_test::ReadDocument(controller_test::ManySquares(size.parts))));
            WorkJob job;
            job.programFileName = "squares.nc";
            std::string error;
            bool saved = false;
            size.save = Measure([&] { saved = SaveWorkFile(path, job, program, &error); });
            ASSERT_TRUE(saved) << error;
        }
        size.fileBytes = std::filesystem::file_size(path);
        WorkJob job;
        auto decoded = std::make_unique<CncProgram>();
        std::string error;
        bool loaded = false;
        size.restore = Measure([&] { loaded = LoadWorkFile(path, job, *decoded, &error); });
        ASSERT_TRUE(loaded) << error;
        std::printf("[ heap ] %d parts, %ju-byte file: save peak +%lld, restore peak +%lld over the %lld it keeps\n",
                    size.parts, size.fileBytes, size.save.peakAbove, size.restore.peakAbove - size.restore.leftAbove,
                    size.restore.leftAbove);
    }
    const Size& small = sizes[0];
    const Size& large = sizes[1];
    ASSERT_GT(large.fileBytes, 3 * small.fileBytes);
    const long long grown = static_cast<long long>(large.fileBytes - small.fileBytes);
    // The pieces the file goes through cost the same whatever the job.
    EXPECT_LT(large.save.peakAbove - small.save.peakAbove, grown / 10);
    EXPECT_LT(large.save.peakAbove, static_cast<long long>(large.fileBytes) / 4);
    // The restore keeps the program it read; above it, only its pieces.
    const long long smallAbove = small.restore.peakAbove - small.restore.leftAbove;
    const long long largeAbove = large.restore.peakAbove - large.restore.leftAbove;
    EXPECT_LT(largeAbove - smallAbove, grown / 10);
    EXPECT_LT(largeAbove, static_cast<long long>(large.fileBytes) / 4);
}

}  // namespace
