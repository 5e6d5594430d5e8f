// The program killed by a fatal signal in the middle of a cut: before it
// ends, the board is stopped and the torch and every output put off, and it
// stays so once the program is gone.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/main/CuttingSession.h"

namespace {

using boardsim::BoardRecord;
using boardsim::BoardSnapshot;

bool AtRestUnlit(const BoardSnapshot& b) { return b.idle && b.queued == 0 && !b.torchOn && b.outputs == 0; }

// A command that moves the machine, or lights the torch or an output.
bool MovesOrLights(const BoardRecord& r) {
    const bool lights = (r.code == CommandCode::Spindle && r.payload.size() > 9 && r.payload[9] != 0) ||
                        (r.code == CommandCode::SetOutput && r.payload.size() > 12 && r.payload[12] != 0) ||
                        (r.code == CommandCode::SetOutputs && r.payload.size() >= 12 &&
                         (r.payload[8] | r.payload[9] | r.payload[10] | r.payload[11]) != 0);
    return lights || IsMotion(r) || r.code == CommandCode::JogOn || r.code == CommandCode::JogAxes ||
           r.code == CommandCode::Home || r.code == CommandCode::Resume;
}

class CrashMidCutTest : public TwoSquaresSession, public testing::WithParamInterface<int> {
protected:
    // Slow enough that the cut still has most of its way to go when the
    // signal comes.
    static constexpr double kSlowBoard = 0.3;
};

// The board's own clock says how soon it was stopped: the time it took the
// first Stop after the signal, less its time when the signal was sent, over
// its time scale. Then, a second after the program has gone, the board rests
// with the torch and every output off, and nothing it took after that Stop
// moved the machine or lit anything.
TEST_P(CrashMidCutTest, TheBoardRestsUnlitWithinASecond) {
    const int signal = GetParam();
    ASSERT_NO_FATAL_FAILURE(ReadyToCut());
    simulator->SetTimeScale(kSlowBoard);
    ASSERT_NO_FATAL_FAILURE(StartCutting());
    ASSERT_TRUE(WaitUntil([&] {
        const BoardSnapshot b = simulator->Snapshot();
        return b.torchOn && b.queued > 0;
    }, std::chrono::seconds(60))) << "the torch was never lit with moves queued" << Evidence("crash-lit");

    const BoardSnapshot cutting = simulator->Snapshot();
    const size_t recordsBefore = Records().size();
    ASSERT_EQ(kill(pid, signal), 0);
    std::optional<int> status;
    ASSERT_TRUE(WaitUntil([&] {
        status = Exited();
        return status.has_value();
    })) << "the program did not end" << Evidence("crash-end");
    EXPECT_EQ(*status, 255) << "not ended by the crash handler";
    EXPECT_EQ(CrashDumps(), 1);

    const std::vector<BoardRecord> records = Records();
    size_t stop = recordsBefore;
    while (stop < records.size() && records[stop].code != CommandCode::Stop) {
        ++stop;
    }
    ASSERT_LT(stop, records.size()) << "no stop reached the board; it was left with the torch "
                                    << (simulator->Snapshot().torchOn ? "lit" : "out") << Evidence("crash-stop");
    const double stoppedAfterS =
        static_cast<double>(records[stop].takenUs - cutting.nowUs) / 1e6 / kSlowBoard;
    std::printf("signal %d: the board took the stop %.3f s after the signal (its own clock)\n", signal,
                stoppedAfterS);
    EXPECT_LT(stoppedAfterS, 1.0);

    // The board is watched a while after the program has gone.
    const auto gone = std::chrono::steady_clock::now();
    ASSERT_TRUE(WaitUntil([&] { return AtRestUnlit(simulator->Snapshot()); }, std::chrono::seconds(5)))
        << "the board did not come to rest unlit" << Evidence("crash-rest");
    std::this_thread::sleep_until(gone + std::chrono::seconds(1));
    const BoardSnapshot after = simulator->Snapshot();
    EXPECT_TRUE(AtRestUnlit(after)) << "torch " << after.torchOn << ", outputs " << after.outputs << ", queued "
                                    << after.queued << ", idle " << after.idle;
    const std::vector<BoardRecord> all = Records();
    for (size_t i = stop; i < all.size(); ++i) {
        EXPECT_FALSE(MovesOrLights(all[i])) << "command " << static_cast<int>(all[i].code)
                                            << " taken after the crash's stop";
    }
    std::printf("signal %d: torch %s, outputs %08x, %zu moves queued when the signal came\n", signal,
                cutting.torchOn ? "lit" : "out", cutting.outputs, cutting.queued);
}

INSTANTIATE_TEST_SUITE_P(FatalSignals, CrashMidCutTest, testing::Values(SIGSEGV, SIGABRT),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGSEGV ? "SIGSEGV" : "SIGABRT");
                         });

}  // namespace
