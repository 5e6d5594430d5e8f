// Parar mid-cut on a link that loses seven datagrams in ten, with the link's
// real attempts and time-outs, pressed while an exchange waits out an answer
// that was lost: the Stop is on the wire at once, not after that exchange's
// attempts, and the board rests, torch out, within a second. Several loss
// seeds. The times are the simulator's record of when each datagram reached
// it, against the moment the stop was asked.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ControllerFixture.h"
#include "platform/Clock.h"
#include "support/ThreeSquares.h"

namespace controller_test {
namespace {

using boardsim::PacketEvent;

constexpr uint32_t kLossSeeds[] = {11, 29, 47, 83, 131};

class CuttingSlowly : public ControllerTest {
protected:
    // The link's own attempts and time-outs: they are what holds a Stop back.
    ControllerTiming Timing() const override { return ControllerTiming{}; }

    // Cutting the first square slowly, the torch lit.
    void Cutting() {
        params->MachineMode.Set(static_cast<uint32_t>(MachineModes::Vavere));
        params->TouchSensorEnabled.Set(false);
        params->PierceTime.Set(0.2f);
        params->SafeZ.Set(10.0f);
        params->CuttingFeedRate.Set(600.0f);
        ConnectToIdle();
        OriginInsideTheTable(Position(100, 100, 0, 0, 0, 0));
        const std::string path = folder + "/squares.nc";
        std::ofstream(path, std::ios::binary) << kThreeSquares;
        ProgramLoadMessages errors;
        ASSERT_TRUE(controller->LoadProgram(path, false, errors));
        simulator->SetTimeScale(0.3);
        ASSERT_TRUE(controller->Execute());
        ASSERT_TRUE(simulator->WaitFor([](const boardsim::BoardMachine& m) { return m.Snapshot().torchOn; }, 30000))
            << "the torch was never lit";
    }
};

class PararUnderLossTest : public CuttingSlowly, public testing::WithParamInterface<uint32_t> {};

TEST_P(PararUnderLossTest, TheStopGoesOutAtOnceAndTheBoardRestsWithinASecond) {
    ASSERT_NO_FATAL_FAILURE(Cutting());
    boardsim::NetworkFaults faults;
    faults.loss = 0.7;
    faults.seed = GetParam();
    const uint64_t lossUs = platform::MonotonicUs();
    simulator->SetNetworkFaults(faults);
    // An answer lost: the program waits out that attempt, and more.
    ASSERT_TRUE(Eventually(
        [&] {
            const std::vector<PacketEvent> packets = simulator->Packets();
            return !packets.empty() && packets.back().receivedUs >= lossUs && packets.back().answerLost;
        },
        10000));
    const uint64_t askedUs = platform::MonotonicUs();
    EXPECT_NE(controller->AskStop(), 0u);
    std::optional<uint64_t> firstStop, taken;
    ASSERT_TRUE(Eventually(
        [&] {
            for (const PacketEvent& p : simulator->Packets()) {
                if (p.code != CommandCode::Stop || p.receivedUs < askedUs)
                    continue;
                firstStop = firstStop.value_or(p.receivedUs);
                if (p.answer == PacketEvent::Answer::Executed) {
                    taken = p.receivedUs;
                    return true;
                }
            }
            return false;
        },
        30000))
        << "no Stop reached the board";
    const boardsim::BoardSnapshot board = simulator->Snapshot();
    EXPECT_FALSE(board.torchOn);
    EXPECT_EQ(board.queued, 0u);
    const double onTheWire = static_cast<double>(*firstStop - askedUs) / 1e6;
    const double rest = static_cast<double>(*taken - askedUs) / 1e6;
    std::printf("seed %u: Parar to the first Stop on the wire %.3f s, to the board at rest %.3f s\n", GetParam(),
                onTheWire, rest);
    EXPECT_LE(onTheWire, 0.2) << "the Stop waited behind other traffic";
    EXPECT_LE(rest, 1.0) << "the board went on cutting";
}

INSTANTIATE_TEST_SUITE_P(Seeds, PararUnderLossTest, testing::ValuesIn(kLossSeeds));

// Parar mid-cut on links that duplicate, corrupt and delay datagrams besides
// losing them: the Stop, sent again under its numbers until answered, is
// carried out once, and the board rests with the torch and every output off.
struct FaultMix {
    const char* name;
    boardsim::NetworkFaults faults;
};

const FaultMix kFaultMixes[] = {
    {"duplicated_and_late", {0.2, 0.0, 0.4, 0.3, 30, 7}},
    {"corrupted", {0.1, 0.3, 0.0, 0.0, 0, 13}},
    {"all_at_once", {0.3, 0.1, 0.2, 0.2, 40, 21}},
};

class PararUnderFaultsTest : public CuttingSlowly, public testing::WithParamInterface<FaultMix> {};

TEST_P(PararUnderFaultsTest, TheBoardRestsUnlitAndTakesNothingTwice) {
    ASSERT_NO_FATAL_FAILURE(Cutting());
    const uint64_t faultsUs = platform::MonotonicUs();
    simulator->SetNetworkFaults(GetParam().faults);
    EXPECT_NE(controller->AskStop(), 0u);
    // The run is over once the rise a stopped cut owes is made or given up;
    // then the board rests, unlit, for good.
    ASSERT_TRUE(Eventually([&] { return State() != MotionStates::Execute && State() != MotionStates::Hold; }, 30000))
        << "the run did not end";
    const auto restsUnlit = [](const boardsim::BoardMachine& m) {
        const boardsim::BoardSnapshot b = m.Snapshot();
        return b.idle && !b.torchOn && b.outputs == 0 && b.queued == 0;
    };
    ASSERT_TRUE(simulator->WaitFor(restsUnlit, 30000)) << "the board did not come to rest unlit";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const boardsim::BoardSnapshot board = simulator->Snapshot();
    EXPECT_TRUE(board.idle && !board.torchOn && board.outputs == 0 && board.queued == 0)
        << "the board moved or lit again after it rested";
    std::printf("%s: the board rests unlit at z %.3f\n", GetParam().name, board.position.z);
    std::map<uint32_t, int> carriedOut;
    bool stopTaken = false;
    for (const PacketEvent& p : simulator->Packets()) {
        if (p.receivedUs < faultsUs || p.answer != PacketEvent::Answer::Executed)
            continue;
        stopTaken = stopTaken || p.code == CommandCode::Stop;
        EXPECT_EQ(++carriedOut[p.sequence], 1) << "datagram " << p.sequence << " carried out twice";
    }
    EXPECT_TRUE(stopTaken) << "the board rested without a Stop";
}

INSTANTIATE_TEST_SUITE_P(Faults, PararUnderFaultsTest, testing::ValuesIn(kFaultMixes),
                         [](const testing::TestParamInfo<FaultMix>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace controller_test
