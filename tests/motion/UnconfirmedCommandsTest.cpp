// Commands the board did not confirm: a connect it did not answer while it
// still ran what it was given before, a pad stop or a Stop it refused, and a
// Home it took whose answer was lost. None may leave the board moving or lit
// while the controller believes it at rest.
#include <gtest/gtest.h>

#include "ControllerFixture.h"
#include "motion/ZuInterface.h"

namespace controller_test {
namespace {

using boardsim::BoardMachine;
using boardsim::BoardStatus;

bool AtRest(const BoardMachine& m) { return m.Snapshot().idle; }

// An earlier run of the program left the board jogging with its torch lit,
// and the link is down when this one connects. The failed connect leaves the
// controller seeking the board; at its first answer the board is stopped and
// put out before anything else, and the operator is told (LinkReturns).
TEST_F(SilentBoardTest, ABoardThatDidNotAnswerTheConnectIsStoppedAtItsFirstAnswer) {
    {
        ZuInterface earlier(PatientTiming().link);
        ASSERT_TRUE(earlier.Connect(address));
        ASSERT_TRUE(earlier.Reset());
        ASSERT_TRUE(earlier.Spindle(-1, true, 0.0f, false));
        ASSERT_TRUE(earlier.JogOn(0, 1800.0f, JogDirection::Plus));
        earlier.Disconnect();
    }
    simulator->SetLinkLost(true);
    EXPECT_FALSE(controller->Connect());
    EXPECT_EQ(State(), MotionStates::Disconnected);
    EXPECT_FALSE(controller->IsConnected());

    const size_t before = Records().size();
    simulator->SetLinkLost(false);
    ASSERT_TRUE(simulator->WaitFor([](const BoardMachine& m) { return AtRest(m) && !m.Snapshot().torchOn; }, 10000));
    ASSERT_TRUE(Eventually([&] { return controller->LinkReturns() == 1u; }, 10000));
    std::vector<CommandCode> first;
    for (const BoardRecord& r : RecordsSince(before)) {
        if (r.code != CommandCode::GetStatus && r.code != CommandCode::GetParameters)
            first.push_back(r.code);
    }
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first[0], CommandCode::Stop);
    EXPECT_EQ(first[1], CommandCode::Spindle);
    EXPECT_EQ(State(), MotionStates::Disconnected);
    EXPECT_TRUE(controller->Reset());
    EXPECT_EQ(State(), MotionStates::Idle);
}

// The jog pad's stop (every factor 0) that the board does not take falls
// back to each axis's JogOff, then to Stop, then to the emergency state with
// the stop owed, which the poll asks again until the board takes it.
TEST_F(ControllerTest, APadStopNotTakenStillStopsTheAxes) {
    struct Case {
        const char* name;
        std::function<void(BoardSimulator&)> fault;
        MotionStates after;
    };
    const Case cases[] = {
        {"pad stop refused",
         [](BoardSimulator& s) {
             s.WithMachine([](BoardMachine& m) { m.RefuseNext(CommandCode::JogAxes, BoardStatus::Refused, 1); });
         },
         MotionStates::Idle},
        {"pad stop busy until the exchange gives up",
         [](BoardSimulator& s) {
             s.WithMachine([](BoardMachine& m) { m.NackNext(FastTiming().link.maxNackRounds, CommandCode::JogAxes); });
         },
         MotionStates::Idle},
        {"pad stop and JogOff refused",
         [](BoardSimulator& s) {
             s.WithMachine([](BoardMachine& m) {
                 m.RefuseNext(CommandCode::JogAxes, BoardStatus::Refused, 1);
                 m.RefuseNext(CommandCode::JogOff, BoardStatus::Refused, 1);
             });
         },
         MotionStates::Idle},
        {"every stop refused for a while",
         [](BoardSimulator& s) {
             s.WithMachine([](BoardMachine& m) {
                 m.RefuseNext(CommandCode::JogAxes, BoardStatus::Refused, 1);
                 m.RefuseNext(CommandCode::JogOff, BoardStatus::Refused, 7);
                 m.RefuseNext(CommandCode::Stop, BoardStatus::Refused, 3);
                 m.RefuseNext(CommandCode::Reset, BoardStatus::Refused, 1);
             });
         },
         MotionStates::EmergencyStop},
    };
    const float go[6] = {0.5f, -0.5f, 0, 0, 0, 0};
    const float stop[6] = {};
    ConnectToIdle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(controller->Reset());
        ASSERT_TRUE(controller->JogAxes(3, go));
        ASSERT_FALSE(simulator->Snapshot().idle);
        {
            auto hold = controller->Lock();  // the poll's owed stop waits until the pad's stop is done
            c.fault(*simulator);
            (void)controller->JogAxes(3, stop);
        }
        EXPECT_TRUE(simulator->WaitFor(AtRest, 5000));
        EXPECT_TRUE(Eventually([&] { return State() == c.after; }, 5000)) << ToString(State());
    }
}

// A Stop the board keeps refusing (a jog under way, the torch lit by hand):
// the torch goes out at once, sent directly, the jogs are stopped and the
// board is reset; the controller is in the emergency state. A board that
// refuses the reset as well still takes a released key's JogOff there.
TEST_F(ControllerTest, AStopTheBoardKeepsRefusingStillPutsTheTorchOutAndEndsTheJog) {
    struct Case {
        const char* name;
        int jogOffsRefused;  // of the fallback's six
        int resetsRefused;
        bool restAfterStop;  // before the key's release
    };
    const Case cases[] = {
        {"the reset is taken", 6, 0, true},
        {"the jogs' stops are taken", 0, 1, true},
        {"only the key's release is taken", 6, 1, false},
    };
    ConnectToIdle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(controller->Reset());
        ASSERT_TRUE(controller->SetTorch(true));
        ASSERT_TRUE(simulator->WaitFor([](const BoardMachine& m) { return m.Snapshot().torchOn; }, 5000));
        ASSERT_TRUE(controller->Jog(0, JogDirection::Plus, 50));
        ASSERT_FALSE(simulator->Snapshot().idle);
        auto hold = controller->Lock();  // no poll turn asks the owed stop again in between
        simulator->WithMachine([&](BoardMachine& m) {
            m.RefuseNext(CommandCode::Stop, BoardStatus::Refused, 3);
            m.RefuseNext(CommandCode::JogOff, BoardStatus::Refused, c.jogOffsRefused);
            m.RefuseNext(CommandCode::Reset, BoardStatus::Refused, c.resetsRefused);
        });
        EXPECT_FALSE(controller->Stop());
        EXPECT_EQ(State(), MotionStates::EmergencyStop);
        EXPECT_FALSE(simulator->Snapshot().torchOn);
        EXPECT_EQ(simulator->Snapshot().idle, c.restAfterStop);
        EXPECT_TRUE(controller->JogOff(0));
        EXPECT_TRUE(simulator->Snapshot().idle);
    }
}

// A Home the board took but whose answer was lost: the controller stays in
// Home while the board homes (a torch-on is refused there) and returns to
// Idle once it is done. One the board refused changes nothing. One lost on
// its way, with the status read after it, leaves the controller in Home only
// until a status read shows the board at rest with nothing homed: it never
// began, and no axis counts as referenced.
TEST_F(SilentBoardTest, AHomeWhoseAnswerWasLostLastsWhileTheBoardHomes) {
    struct Case {
        const char* name;
        std::function<void(BoardSimulator&)> fault;
        MotionStates after;
        bool homes;       // the board takes the Home
        bool referenced;  // axis 0 counts as referenced after it (a refusal changes nothing)
    };
    const Case cases[] = {
        {"answer lost", [](BoardSimulator& s) { s.LoseAnswersTo(CommandCode::Home, 1); }, MotionStates::Home, true,
         true},
        {"refused",
         [](BoardSimulator& s) {
             s.WithMachine([](BoardMachine& m) { m.RefuseNext(CommandCode::Home, BoardStatus::Refused, 1); });
         },
         MotionStates::Idle, false, true},
        {"request and the status read after it lost",
         [](BoardSimulator& s) {
             s.LoseRequestsOf(CommandCode::Home, FastTiming().link.link.retryCount);
             s.WithMachine([](BoardMachine& m) { m.RefuseNext(CommandCode::GetStatus, BoardStatus::Refused, 1); });
         },
         MotionStates::Home, false, false},
    };
    ConnectToIdle();
    simulator->WithMachine([](BoardMachine& m) { m.SetHomingTimeMs(1500); });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t homingsBefore = simulator->Snapshot().homingDoneCount;
        const size_t before = Records().size();
        {
            auto hold = controller->Lock();  // no poll turn takes the status refusal meant for the Home's read
            c.fault(*simulator);
            EXPECT_FALSE(controller->Home({0}));
            EXPECT_EQ(State(), c.after);
            if (c.after == MotionStates::Home) {
                EXPECT_FALSE(controller->SetTorch(true));
                EXPECT_FALSE(simulator->Snapshot().torchOn);
            }
        }
        EXPECT_TRUE(simulator->WaitFor(AtRest, 10000));
        EXPECT_TRUE(Eventually([&] { return State() == MotionStates::Idle; }, 10000));
        EXPECT_EQ(OfCode(RecordsSince(before), CommandCode::Spindle).size(), 0u);
        EXPECT_EQ(simulator->Snapshot().homingDoneCount > homingsBefore, c.homes);
        EXPECT_EQ(controller->IsAxisReferenced(0), c.referenced);
    }
}

}  // namespace
}  // namespace controller_test
