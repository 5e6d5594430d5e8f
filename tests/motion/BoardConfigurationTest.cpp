// What a connect leaves the board with: the torch and the gases out, whatever
// the board's reset kept, and the whole configuration, even when the board
// starts over while it is being given; a restart is told by a mark no board's
// power-on value can equal.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "ControllerFixture.h"
#include "motion/MotionController.h"

namespace controller_test {
namespace {

using boardsim::BoardMachine;

// Oxy-fuel pierce and cutting outputs on pins 3 and 4.
constexpr uint32_t kGasBits = 0xC;

// Switches outputs on at the board itself, as a run that ended while the
// link was down left them.
void OutputsLeftOn(BoardSimulator& simulator, uint32_t outputs) {
    CommandMessage m(CommandCode::SetOutputs);
    m.PutI32(0, -1);
    m.PutU32(4, 1);  // at once
    m.PutU32(8, outputs);
    simulator.WithMachine([&](BoardMachine& board) {
        uint8_t reply[CommandMessage::kSize];
        ASSERT_TRUE(board.Execute(m.bytes.data(), CommandMessage::kHeaderSize + payload_size::kSetOutputs, reply));
    });
}

// The board parameters whose value the board holds as the program sent it:
// every uploaded one but the values the board reports itself and the mark's.
std::vector<const ParameterBase*> HeldByTheBoard(MachineParameters& params) {
    std::set<uint32_t> reported;
    for (const boardsim::StatusValueInfo& v : boardsim::kStatusValues)
        reported.insert(v.id);
    std::vector<const ParameterBase*> held;
    for (const ParameterBase* p : params.ParameterList()) {
        if (p->scope != ApplicationScope && p->IsPersistent() && p != &params.Free26 &&
            reported.count(static_cast<uint32_t>(p->id)) == 0)
            held.push_back(p);
    }
    return held;
}

// The ids of the parameters the board holds other values of than the program's.
std::vector<int> Differing(BoardSimulator& simulator, MachineParameters& params) {
    std::vector<int> differing;
    for (const ParameterBase* p : HeldByTheBoard(params)) {
        std::vector<uint8_t> mine(p->Size());
        EXPECT_TRUE(p->CopyTo(mine.data(), mine.size()));
        const auto board = simulator.WithMachine(
            [&](const BoardMachine& m) { return m.Parameter(static_cast<uint32_t>(p->id)); });
        if (!board || *board != mine)
            differing.push_back(p->id);
    }
    return differing;
}

class BoardConfigurationTest : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        // Values no board starts with, spread over the whole upload.
        params->MachineMode.Set(static_cast<uint32_t>(MachineModes::Oxycut));
        params->OxyPierceOutput.Set(OutputPin(3, true));
        params->OxyCuttingOutput.Set(OutputPin(4, true));
        params->SafeZ.Set(42.5f);
        params->SoftLimitsOn.Set(true);
        params->Axes[0].SoftMax.Set(1500.0f);
        params->Axes[5].Velocity.Set(77.0f);
        params->Encoder1.Set(5u);
    }

    // A controller of its own, as a program started again.
    void NewController() {
        controller.reset();
        ControllerTiming timing = Timing();
        timing.onTurn = [this] { turns.fetch_add(1); };
        controller = std::make_unique<MotionController>(*params, timing);
    }
};

// The board's reset keeps its outputs: a connect used to leave the gases of a
// run that ended while the link was down on (and read them back).
TEST_F(BoardConfigurationTest, AConnectPutsOutTheGasesTheBoardsResetKept) {
    struct Case {
        const char* name;
        bool connectedBefore;
    };
    const Case cases[] = {{"a program started again", false}, {"a connect over an open link", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NewController();
        if (c.connectedBefore) {
            ASSERT_NO_FATAL_FAILURE(ConnectToIdle());
        }
        OutputsLeftOn(*simulator, kGasBits | 0x1);
        ASSERT_NO_FATAL_FAILURE(ConnectToIdle());
        EXPECT_EQ(simulator->Snapshot().outputs & kGasBits, 0u);
        EXPECT_FALSE(simulator->Snapshot().torchOn);
        PollTurns();
        EXPECT_EQ(params->OutputsState.Get() & kGasBits, 0u);
    }
}

// A board switched off and on after any buffer of the connect's upload, or
// after the configuration update, used to keep only the buffers after it
// (machine mode, origin, safe height, speeds, soft limits) while the
// controller said Idle: the connect ends with the whole configuration on the
// board.
TEST_F(BoardConfigurationTest, ARestartDuringTheConnectsUploadEndsWithTheWholeConfiguration) {
    NewController();
    ASSERT_NO_FATAL_FAILURE(ConnectToIdle());
    const size_t buffers = OfCode(Records(), CommandCode::SetParameters).size();
    ASSERT_GE(buffers, 8u);
    EXPECT_TRUE(Differing(*simulator, *params).empty());

    struct Moment {
        CommandCode after;
        int count;
    };
    std::vector<Moment> moments;
    for (size_t k = 1; k <= buffers; ++k)
        moments.push_back({CommandCode::SetParameters, static_cast<int>(k)});
    moments.push_back({CommandCode::UpdateConfig, 1});
    for (const Moment& m : moments) {
        SCOPED_TRACE(testing::Message() << "restart after command " << static_cast<int>(m.after) << " #" << m.count);
        simulator->PowerCycle();
        NewController();
        simulator->PowerCycleAfter(m.after, m.count);
        ASSERT_NO_FATAL_FAILURE(ConnectToIdle());
        EXPECT_EQ(Differing(*simulator, *params), std::vector<int>{});
        // And the poll finds nothing to mend.
        PollTurns();
        EXPECT_EQ(controller->BoardRestarts(), 0u);
    }
}

// A board whose power-on value of the parameter used to tell a restart
// equals the configured one (X's steps per mm, 1000 by default on both
// sides) started over unseen. The mark is new at every connect, lies in a
// parameter nothing else uses, and is never stored.
TEST_F(BoardConfigurationTest, ARestartIsSeenWhateverTheBoardStartsWith) {
    const auto markOnTheBoard = [&] {
        const auto held = simulator->WithMachine([&](const BoardMachine& m) {
            return m.Parameter(static_cast<uint32_t>(params->Free26.id));
        });
        uint32_t bits = 0;
        if (held && held->size() == sizeof bits)
            std::memcpy(&bits, held->data(), sizeof bits);
        return bits;
    };
    NewController();
    std::vector<uint32_t> marks;
    for (int connect = 0; connect < 3; ++connect) {
        ASSERT_NO_FATAL_FAILURE(ConnectToIdle());
        marks.push_back(markOnTheBoard());
        // Below the normal range of floats, not zero: no default is such a number.
        EXPECT_EQ(marks.back() & 0x7F800000u, 0u);
        EXPECT_NE(marks.back() & 0x007FFFFFu, 0u);
    }
    EXPECT_NE(marks[0], marks[1]);
    EXPECT_NE(marks[1], marks[2]);
    EXPECT_EQ(params->Free26.Get(), 0.0f);
    EXPECT_FALSE(params->Free26.modified.load());

    // At rest, nothing moved since power-on: no counter can tell.
    PollTurns();
    simulator->PowerCycle();
    EXPECT_TRUE(Eventually([&] { return controller->BoardRestarts() == 1; }, 5000));
    EXPECT_TRUE(Eventually([&] { return Differing(*simulator, *params).empty(); }, 5000));
    EXPECT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }, 5000));
}

}  // namespace
}  // namespace controller_test
