#pragma once
// A motion controller with a parameter set of its own, talking to a board
// simulator on a loopback address of its own. The link's pauses and the
// poll's sleep are shortened: nothing tested here depends on their length.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "boardsim/BoardSimulator.h"
#include "motion/MotionController.h"
#include "params/MachineParameters.h"
#include "support/Loopback.h"
#include "support/MotionControllerTestAccess.h"
#include "support/ScratchTempFolder.h"

namespace controller_test {

using boardsim::BoardRecord;
using boardsim::BoardSimulator;

// For tests that wait out a silent board: three attempts of 150 ms each, so
// that giving the board up costs about half a second. A board that answers
// can still be given up by this timing when a loaded machine keeps the
// simulator's thread or the poll from running for that long: tests whose
// board always answers take PatientTiming.
inline ControllerTiming FastTiming() {
    ControllerTiming timing;
    timing.pollSleep = std::chrono::milliseconds(2);
    timing.link.link.receiveTimeoutMs = 150;
    timing.link.link.sendErrorPauseMs = 5;
    timing.link.link.attemptPauseStepMs = 2;
    timing.link.link.retryCount = 3;
    timing.link.nackPauseMs = 5;
    timing.link.resetSettleMs = 5;
    timing.link.resetPollPauseMs = 5;
    timing.link.motionPollPauseMs = 5;
    timing.link.motionPolls = 400;  // the simulated board needs real time to start moving
    return timing;
}

// For tests whose board always answers: an answer must never be taken for a
// lost board (which sends the controller to Disconnected) however slow the
// machine. Twenty attempts wait three seconds for it, several times the
// longest stall of the simulator or the poll seen under the sanitizers on a
// machine loaded far past its cores. The attempts stay as short as
// FastTiming's: a datagram lost on purpose costs one of them, and a board
// that answers costs nothing more.
inline ControllerTiming PatientTiming() {
    ControllerTiming timing = FastTiming();
    timing.link.link.retryCount = 20;
    return timing;
}

// Records of one command code, in the order the board took them.
inline std::vector<BoardRecord> OfCode(const std::vector<BoardRecord>& records, CommandCode code) {
    std::vector<BoardRecord> found;
    for (const BoardRecord& r : records) {
        if (r.code == code)
            found.push_back(r);
    }
    return found;
}

template <class T>
T PayloadAt(const BoardRecord& record, size_t offset) {
    T value{};
    if (offset + sizeof(T) <= record.payload.size())
        std::memcpy(&value, record.payload.data() + offset, sizeof(T));
    return value;
}

// Moves and torch-ons among the records after the last Stop.
inline size_t MotionAfterLastStop(const std::vector<BoardRecord>& records) {
    size_t n = 0;
    for (const BoardRecord& r : records) {
        if (r.code == CommandCode::Stop)
            n = 0;
        else if (r.code == CommandCode::MoveTo || r.code == CommandCode::ArcTo ||
                 (r.code == CommandCode::Spindle && PayloadAt<uint8_t>(r, 9) != 0))
            ++n;
    }
    return n;
}

class ControllerTest : public ScratchTempFolderTest {
protected:
    void SetUp() override {
        ScratchTempFolderTest::SetUp();
        std::filesystem::create_directories(folder + "/Logs");
        address = UniqueLoopbackAddress();
        BoardSimulator::Options options;
        options.host = address;
        simulator = std::make_unique<BoardSimulator>(options);
        ASSERT_EQ(simulator->Start(), 0);
        params = std::make_unique<MachineParameters>();
        params->DeviceName.Set(address);
        ControllerTiming timing = Timing();
        timing.onTurn = [this] { turns.fetch_add(1); };
        controller = std::make_unique<MotionController>(*params, timing);
    }
    // The controller's timing: a fixture whose tests wait out a silent board
    // takes FastTiming instead.
    virtual ControllerTiming Timing() const { return PatientTiming(); }
    void TearDown() override {
        controller.reset();
        simulator.reset();
        ScratchTempFolderTest::TearDown();
    }

    // Waits in real time (at most timeoutMs) until pred holds. The bound is
    // only reached when the test fails: noticing a lost link alone takes a
    // few receive time-outs.
    static bool Eventually(const std::function<bool()>& pred, int timeoutMs = 30000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The outcome of the ask behind ticket, once (see TakeAskOutcome).
    std::optional<MotionController::AskOutcome> TakeOutcome(uint32_t ticket) {
        const std::optional<MotionController::AskRecord> record = controller->TakeAskOutcome(ticket);
        return record ? std::optional(record->outcome) : std::nullopt;
    }

    // Waits until the poll has run `count` whole turns after this call, so
    // that what the board reported before the call has been seen.
    void PollTurns(int count = 2) {
        const int target = turns.load() + count + 1;
        ASSERT_TRUE(Eventually([&] { return turns.load() >= target; }));
    }

    void ConnectToIdle() {
        ASSERT_TRUE(controller->Connect());
        ASSERT_EQ(controller->CurrentStateId(), MotionStates::Idle);
    }

    // Programs drawn about their own zero (leads at negative coordinates) are
    // placed on the table: the origin at `origin`, the board standing there,
    // the table large enough around it. Every move stays where it was
    // relative to the tool.
    void OriginInsideTheTable(const Position& origin) {
        params->TableSize.Set(Point{2.0f * origin.x + 1000.0f, 2.0f * origin.y + 1000.0f});
        params->ProgramOffset.Set(origin);
        ASSERT_TRUE(controller->SetPosition(origin));
        PollTurns();
    }

    // Homes Z, X and Y and waits for the board at rest: the counters only a
    // restart sets back then stand above 0.
    void ReferenceAxes() {
        ASSERT_TRUE(controller->Home({2, 0, 1}));
        ASSERT_TRUE(Eventually([&] { return State() == MotionStates::Idle && simulator->Snapshot().idle; }));
        PollTurns();
        ASSERT_GT(params->HomingDoneCount.Get(), 0u);
    }

    MotionStates State() const { return controller->CurrentStateId(); }
    std::vector<BoardRecord> Records() { return simulator->Records(); }
    // The records taken since Records().size() was `before`.
    std::vector<BoardRecord> RecordsSince(size_t before) {
        std::vector<BoardRecord> all = Records();
        return std::vector<BoardRecord>(
            all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
    }
    // How many packets of this code the board has answered.
    size_t PacketCount(CommandCode code) {
        size_t n = 0;
        for (const auto& p : simulator->Packets())
            n += p.code == code ? 1 : 0;
        return n;
    }

    std::atomic<int> turns{0};  // poll turns begun
    std::string address;
    std::unique_ptr<BoardSimulator> simulator;
    std::unique_ptr<MachineParameters> params;
    std::unique_ptr<MotionController> controller;
};

// A fixture whose tests wait out a silent board (lost, or losing the answers
// to one command): its controller gives the board up after FastTiming's half
// second.
template <class Fixture>
class WaitingOutSilence : public Fixture {
protected:
    ControllerTiming Timing() const override { return FastTiming(); }
};
using SilentBoardTest = WaitingOutSilence<ControllerTest>;

}  // namespace controller_test
