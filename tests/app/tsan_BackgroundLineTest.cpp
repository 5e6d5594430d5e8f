// The presenter's line of background work: jobs run in the order queued, the
// next one only once the one before has been put in place, and jobs for a
// program replaced meanwhile are dropped unrun.

#include "app/presenter/BackgroundLine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using Kind = BackgroundLine::Kind;

// Puts the finished jobs at the head in place, in order, as the frames do,
// until done holds; false after a minute.
template <class Done>
bool FramesUntil(BackgroundLine& line, Done done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        while (line.InstallHead()) {
        }
    }
    return true;
}

// A job's work that records when it ran and whether the job before it was in
// place by then; its install step records when it was put in place.
BackgroundLine::Work Step(char name, std::string& ran, std::string& installed, std::atomic<int>& placed,
                          std::atomic<bool>& overlapped) {
    return [name, &ran, &installed, &placed, &overlapped](const std::atomic<bool>&) {
        // Written only here, on the line's thread, one job at a time.
        if (placed.load() != static_cast<int>(ran.size()))
            overlapped.store(true);
        ran += name;
        return BackgroundLine::Install([name, &installed, &placed](bool) {
            installed += name;
            placed.fetch_add(1);
        });
    };
}

TEST(BackgroundLine, JobsRunInOrderEachAfterTheOneBeforeIsInPlace) {
    std::string ran, installed;
    std::atomic<int> placed{0};
    std::atomic<bool> overlapped{false};
    BackgroundLine line;
    line.Queue(Kind::Import, Step('i', ran, installed, placed, overlapped));
    line.Queue(Kind::Load, Step('l', ran, installed, placed, overlapped));
    line.Queue(Kind::Rebuild, Step('r', ran, installed, placed, overlapped));
    line.Queue(Kind::Release, Step('f', ran, installed, placed, overlapped));
    EXPECT_TRUE(line.Holds(Kind::Rebuild));
    ASSERT_TRUE(FramesUntil(line, [&] { return placed.load() == 4; }));
    EXPECT_EQ(installed, "ilrf");
    EXPECT_FALSE(overlapped.load()) << "a job started before the one ahead was in place";
    EXPECT_FALSE(line.Holds(Kind::Rebuild));
}

// A load put in place drops the changes queued for the program it replaced;
// a cancel reaches the job's work and its install step.
TEST(BackgroundLine, DroppedJobsNeverRunAndACancelIsToldToTheInstall) {
    std::atomic<bool> open{false};
    std::atomic<bool> rebuildRan{false};
    bool loadCancelled = false;
    BackgroundLine line;
    line.Queue(Kind::Load, [&](const std::atomic<bool>& cancel) {
        while (!open.load() && !cancel.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return BackgroundLine::Install([&](bool cancelled) {
            loadCancelled = cancelled;
            line.Drop(Kind::Rebuild);
        });
    });
    line.Queue(Kind::Rebuild, [&](const std::atomic<bool>&) {
        rebuildRan.store(true);
        return BackgroundLine::Install();
    });
    line.Cancel(Kind::Load);
    ASSERT_TRUE(FramesUntil(line, [&] { return !line.Holds(Kind::Load); }));
    EXPECT_TRUE(loadCancelled);
    EXPECT_FALSE(line.Holds(Kind::Rebuild));
    line.Queue(Kind::Release, [](const std::atomic<bool>&) { return BackgroundLine::Install(); });
    ASSERT_TRUE(FramesUntil(line, [&] { return !line.Holds(Kind::Release); }));
    EXPECT_FALSE(rebuildRan.load());
}

// Stopping cancels the running job and waits for it; nothing queued runs.
TEST(BackgroundLine, StopCancelsTheRunningJobAndRunsNoMore) {
    std::atomic<bool> started{false};
    std::atomic<bool> laterRan{false};
    BackgroundLine line;
    line.Queue(Kind::Restore, [&](const std::atomic<bool>& cancel) {
        started.store(true);
        while (!cancel.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return BackgroundLine::Install();
    });
    line.Queue(Kind::Load, [&](const std::atomic<bool>&) {
        laterRan.store(true);
        return BackgroundLine::Install();
    });
    ASSERT_TRUE(FramesUntil(line, [&] { return started.load(); }));
    line.Stop();
    EXPECT_FALSE(laterRan.load());
}

// A work that throws (a copy of a large path running out of memory, say) used
// to leave the line without a word: its failure step now runs in its turn,
// on the owner's thread, with what it threw, and the jobs behind it go on.
TEST(BackgroundLine, AWorkThatThrowsIsToldInItsTurnAndTheLineGoesOn) {
    std::string ran, installed;
    std::atomic<int> placed{0};
    std::atomic<bool> overlapped{false};
    std::string failures;
    const std::thread::id owner = std::this_thread::get_id();
    bool toldOnOwner = true;
    const auto tell = [&](const std::string& what) {
        toldOnOwner = toldOnOwner && std::this_thread::get_id() == owner;
        failures += what + ";";
        installed += '!';
        placed.fetch_add(1);
    };
    BackgroundLine line;
    line.Queue(Kind::Load, Step('l', ran, installed, placed, overlapped));
    line.Queue(Kind::Start, [](const std::atomic<bool>&) -> BackgroundLine::Install { throw std::bad_alloc(); },
               tell);
    line.Queue(Kind::Import, [](const std::atomic<bool>&) -> BackgroundLine::Install { throw 42; }, tell);
    line.Queue(Kind::Save, [](const std::atomic<bool>&) -> BackgroundLine::Install {
        throw std::runtime_error("disk full");
    });
    line.Queue(Kind::Rebuild, Step('r', ran, installed, placed, overlapped));
    ASSERT_TRUE(FramesUntil(line, [&] { return placed.load() == 4; }));
    EXPECT_EQ(installed, "l!!r");
    EXPECT_EQ(failures, std::string(std::bad_alloc().what()) + ";unknown exception;");
    EXPECT_TRUE(toldOnOwner);
    EXPECT_FALSE(line.Holds(Kind::Start));
    EXPECT_FALSE(line.Holds(Kind::Save));
}

}  // namespace
