// Parar mid-cut on a link that loses seven datagrams in ten, with the link's
// real attempts and time-outs, pressed while an exchange waits out an answer
// that was lost: the Stop is on the wire at once, not after that exchange's
// attempts, and the board rests, torch out, within a second. Several loss
// seeds. The times are the simulator's record of when each datagram reached
// it, against the moment the stop was asked.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ControllerFixture.h"
#include "platform/Clock.h"
#include "support/ThreeSquares.h"

namespace controller_test {
namespace {

using boardsim::PacketEvent;

constexpr uint32_t kLossSeeds[] = {11, 29, 47, 83, 131};

class PararUnderLossTest : public ControllerTest, public testing::WithParamInterface<uint32_t> {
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

}  // namespace
}  // namespace controller_test
