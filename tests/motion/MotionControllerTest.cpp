/*
 * Runs a MotionController against a simulated board and checks both ends: what the controller
 * holds and which commands reached the board. A connected test calls ConnectToIdle, notes how many
 * records the board has logged, acts on the controller, then reads the records added since. Test
 * and controller share the params object, so values are set on it directly, and its modified flags
 * show what still waits for upload. Failure cases come from the simulator, which can lose the link
 * or refuse a command.
 */
#include "motion/MotionController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ControllerFixture.h"
#include "core/MessageRegistry.h"
#include "motion/ParameterBuffer.h"

namespace controller_test {
namespace {

TEST_F(ControllerTest, NewControllerIsInInitAndNotConnected) {
    EXPECT_EQ(State(), MotionStates::Init);
    EXPECT_FALSE(controller->IsConnected());
    // Set by hand, as nothing has been read from a board yet.
    params->IsIdle.Set(true);
    EXPECT_TRUE(controller->IsIdle());  // Init counts as idle when the board says so
    EXPECT_EQ(controller->ElapsedTime(), 0.0f);
    EXPECT_EQ(controller->EstimatedTime(), 0.0f);
    // Texts are matched exactly, accents and the double space in 1001 included.
    EXPECT_EQ(GetMessageText(1006), "Não foi possivel connectar com o dispositivo ZuRirovo.");
    EXPECT_EQ(GetMessageText(1013), "Nehum programa esta carregado.");
    EXPECT_EQ(GetMessageText(1001), "Controladora não está  conectada");
    PollTurns();
    EXPECT_EQ(params->HomingDoneCount.Get(), 0xFFFFFFFFu);  // unknown while nothing is read
    EXPECT_EQ(params->HomeMultipleDoneCount.Get(), 0xFFFFFFFFu);
}

TEST_F(ControllerTest, ConnectUploadsEveryPersistentBoardParameterThenReadsStatus) {
    params->PierceTime.Set(2.5f);
    params->Kerf.Set(1.5f);  // an application parameter: never uploaded, keeps its flag
    ConnectToIdle();
    EXPECT_EQ(params->MotionState.Get(), static_cast<uint32_t>(MotionStates::Idle));
    EXPECT_TRUE(controller->IsConnected());

    const std::vector<BoardRecord> records = Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.front().code, CommandCode::Reset);

    // Every SetParameters exchange of the upload, then UpdateConfig, in order.
    size_t recordBytes = 0;
    int parameterCount = 0;
    bool updateConfigSeen = false;
    for (const BoardRecord& r : records) {
        if (r.code == CommandCode::SetParameters) {
            // UpdateConfig has to come last: a SetParameters after it fails here.
            EXPECT_FALSE(updateConfigSeen);
            // The payload opens with the byte count of the records behind it, which excludes these
            // four bytes.
            const auto length = PayloadAt<uint32_t>(r, 0);
            EXPECT_LE(length, 256u);
            recordBytes += length;
            ParameterBuffer buffer;
            std::memcpy(buffer.Area(), r.payload.data() + 4, length);
            // Read the records back through a buffer of the exchange's length.
            size_t offset = 0;
            while (offset < length) {
                // Each record is a 4-byte header, then the value. The low 24 bits of the header
                // are the parameter's id and the top 8 the value's size: id 46 with a 4-byte value
                // gives 0x0400002E and takes 8 bytes in all.
                const auto header = PayloadAt<uint32_t>(r, 4 + offset);
                const uint32_t id = header & 0xFFFFFFu;
                const size_t size = header >> 24;
                const ParameterBase* p = params->Find(static_cast<int>(id));
                // Stops the test on an unknown id, before p is dereferenced below.
                ASSERT_NE(p, nullptr) << id;
                EXPECT_NE(p->scope, ApplicationScope) << p->name;
                EXPECT_TRUE(p->IsPersistent()) << p->name;
                EXPECT_EQ(size, p->Size()) << p->name;
                offset += 4 + size;
                ++parameterCount;
            }
        } else if (r.code == CommandCode::UpdateConfig) {
            updateConfigSeen = true;
        }
    }
    EXPECT_TRUE(updateConfigSeen);
    // Exact totals: 255 headers take 1020 of the 1946 bytes and leave 926 for values. Adding,
    // removing or resizing a persistent board parameter changes these numbers.
    EXPECT_EQ(parameterCount, 255);
    EXPECT_EQ(recordBytes, 1946u);
    // 1946 bytes in exchanges of at most 256 need eight, since seven carry no more than 1792.
    EXPECT_GE(OfCode(records, CommandCode::SetParameters).size(), 8u);
    EXPECT_GE(PacketCount(CommandCode::GetParameters), 2u);  // the status read

    // The board took the values; the uploaded flags are clear, the others stay.
    const auto pierce = simulator->WithMachine([](boardsim::BoardMachine& m) { return m.Parameter(46); });
    ASSERT_TRUE(pierce.has_value());
    float value = 0;
    std::memcpy(&value, pierce->data(), 4);
    EXPECT_EQ(value, 2.5f);
    EXPECT_FALSE(params->PierceTime.modified);
    EXPECT_TRUE(params->Kerf.modified);
}

TEST_F(ControllerTest, ConnectNeverSwitchesAnOutputOn) {
    // A word saved while the torch burned, loaded back from the settings.
    params->OutputsState.SetValue(0x5u, true);
    ConnectToIdle();
    const auto uploaded = simulator->WithMachine([](boardsim::BoardMachine& m) { return m.Parameter(6); });
    // The upload may leave the word out. If the board did get it, it must be 0; word starts at 1
    // so that a zero can come only from the copy.
    if (uploaded.has_value()) {
        uint32_t word = 1;
        std::memcpy(&word, uploaded->data(), 4);
        EXPECT_EQ(word, 0u);
    }
    EXPECT_EQ(simulator->Snapshot().outputs, 0u);
    EXPECT_EQ(params->OutputsState.Get(), 0u);
}

// A failed connect leaves no fault; the controller goes on seeking the
// board, which may still run what it was given before.
TEST_F(SilentBoardTest, FailedConnectLeavesNoFaultAndSeeksTheBoard) {
    simulator->SetLinkLost(true);
    EXPECT_FALSE(controller->Connect());
    EXPECT_EQ(State(), MotionStates::Disconnected);
    EXPECT_EQ(params->StopFault.Get(), 0u);
    // The link object remains after the failure, although IsConnected is false.
    ASSERT_NE(controller->Link(), nullptr);
    EXPECT_FALSE(controller->IsConnected());

    simulator->SetLinkLost(false);
    ConnectToIdle();
    // Connecting again while connected reopens the link and ends in Idle.
    ConnectToIdle();
}

TEST_F(ControllerTest, UploadFailureKeepsTheModifiedFlagsOfWhatTheBoardDidNotTake) {
    ConnectToIdle();
    params->SafeZ.Set(42.0f);
    // Together with SafeZ this checks the flags at the list's end as well as before it.
    params->Axes[5].JogSpeedPercent.Set(33.0f);  // the last parameter of the list
    simulator->WithMachine([](boardsim::BoardMachine& m) {
        // With 100 refusals, not one, sending again does not get the values through.
        m.RefuseNext(CommandCode::SetParameters, boardsim::BoardStatus::Refused, 100);
    });
    EXPECT_FALSE(controller->UpdateParameters());
    EXPECT_TRUE(params->SafeZ.modified);
    EXPECT_TRUE(params->Axes[5].JogSpeedPercent.modified);
}

TEST_F(ControllerTest, ModifiedOnlyUploadSendsWhatChangedThenUpdateConfig) {
    ConnectToIdle();
    const size_t before = Records().size();
    // The mode is set to the value it already has, and one upload is still expected: asking marks
    // the parameter for sending even when nothing differs.
    const int32_t sameMode = static_cast<int32_t>(params->MachineMode.Get());
    const uint32_t ticket = controller->AskSetMachineMode(sameMode);
    ASSERT_NE(ticket, 0u);
    // The request is carried out apart from this thread, so the log is read only once its outcome
    // is in.
    ASSERT_TRUE(Eventually([&] { return TakeOutcome(ticket).has_value(); }));
    const std::vector<BoardRecord> after = RecordsSince(before);
    const auto sets = OfCode(after, CommandCode::SetParameters);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(PayloadAt<uint32_t>(sets[0], 0), 8u);  // MachineMode alone: one 4-byte record
    // The record's header follows the 4-byte length, so it sits at offset 4; MachineMode has id 1.
    EXPECT_EQ(PayloadAt<uint32_t>(sets[0], 4) & 0xFFFFFFu, 1u);
    EXPECT_EQ(OfCode(after, CommandCode::UpdateConfig).size(), 1u);
    EXPECT_FALSE(params->MachineMode.modified);
}

// No board is connected here, so the result of each wait rests on the IsIdle parameter that the
// test sets.
TEST_F(ControllerTest, WaitIdle) {
    EXPECT_FALSE(controller->WaitIdle(0.0f));
    EXPECT_FALSE(controller->WaitIdle(0.0009f));
    params->IsIdle.Set(true);
    EXPECT_TRUE(controller->WaitIdle(1.0f));
    params->IsIdle.Set(false);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(controller->WaitIdle(0.05f));  // five polls of 1 ms
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
}

TEST_F(ControllerTest, StateChangeProtocolWritesMotionStateEvenForTheSameState) {
    ConnectToIdle();
    // The state is Idle before and after, so its value alone would show nothing. Clearing the flag
    // first makes the write visible.
    params->MotionState.modified = false;
    EXPECT_TRUE(MotionControllerTestAccess::EnterIdle(*controller));
    EXPECT_TRUE(params->MotionState.modified);
    EXPECT_EQ(State(), MotionStates::Idle);
}

TEST_F(ControllerTest, EnterEmergencySwitchesTheOutputsOffFromIdleOnly) {
    ConnectToIdle();
    // Changes the controller's copy only, as if two outputs were on; false leaves the parameter
    // unmodified.
    params->OutputsState.SetValue(0x3u, false);
    size_t before = Records().size();
    EXPECT_TRUE(MotionControllerTestAccess::EnterEmergency(*controller));
    EXPECT_EQ(State(), MotionStates::EmergencyStop);
    EXPECT_EQ(params->OutputsState.Get(), 0u);
    auto outputs = OfCode(RecordsSince(before), CommandCode::SetOutputs);
    ASSERT_EQ(outputs.size(), 1u);
    // The output word lies at offset 8 of the SetOutputs payload.
    EXPECT_EQ(PayloadAt<uint32_t>(outputs[0], 8), 0u);

    // From Disconnected nothing is sent, and the change still happens.
    {
        // Holding the lock keeps the poll from changing the state between the two calls.
        auto hold = controller->Lock();
        ASSERT_TRUE(MotionControllerTestAccess::ChangeState(*controller, MotionStates::Disconnected));
        // Counted again after the state change, so that the SetOutputs of the first half is left
        // out.
        before = Records().size();
        EXPECT_TRUE(MotionControllerTestAccess::EnterEmergency(*controller));
    }
    EXPECT_EQ(OfCode(RecordsSince(before), CommandCode::SetOutputs).size(), 0u);
}

TEST_F(SilentBoardTest, CommandFailureWithoutAnOpenLinkEndsDisconnectedWithCommError) {
    EXPECT_FALSE(MotionControllerTestAccess::OnCommandFailed(*controller));  // before any connect: no link
    EXPECT_EQ(State(), MotionStates::Disconnected);
    // The same fault code is expected whether there was never a link or, as below, the link is
    // lost.
    EXPECT_EQ(params->StopFault.Get(), 8u);

    // From Disconnected a failed Reset is the same failure, and Connect still
    // brings the board back (the emergency state would refuse it).
    simulator->SetLinkLost(true);
    EXPECT_FALSE(controller->Reset());
    EXPECT_EQ(State(), MotionStates::Disconnected);
    EXPECT_EQ(params->StopFault.Get(), 8u);
    simulator->SetLinkLost(false);
    // Reset alone brings the controller from Disconnected to Idle once the board answers; no
    // Connect call is needed.
    EXPECT_TRUE(controller->Reset());
    EXPECT_EQ(State(), MotionStates::Idle);
}

TEST_F(ControllerTest, KerfAndFlagsInIdle) {
    ConnectToIdle();
    // A known value with a clear flag, so that the refused calls can be seen to touch neither.
    params->Kerf.SetValue(1.0f, false);
    EXPECT_FALSE(controller->SetKerf(-0.5f));
    // NaN compares false with everything, so a plain test for "below zero" would let it through.
    EXPECT_FALSE(controller->SetKerf(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_EQ(params->Kerf.Get(), 1.0f);
    EXPECT_FALSE(params->Kerf.modified);
    // Zero is the lowest kerf accepted.
    EXPECT_TRUE(controller->SetKerf(0.0f));
    EXPECT_EQ(params->Kerf.Get(), 0.0f);
    EXPECT_TRUE(params->Kerf.modified);

    EXPECT_TRUE(controller->SetUseCuttingFeedRate(true));
    EXPECT_TRUE(MotionControllerTestAccess::UseCuttingFeed(*controller));
    EXPECT_TRUE(controller->SetStoredFlag(false));
    EXPECT_FALSE(MotionControllerTestAccess::StoredFlag(*controller));
}

TEST_F(ControllerTest, SetProgramOffsetUploadsItAndTheToolPositionFollows) {
    ConnectToIdle();
    const Position offset{10, 20, 0, 0, 0, 0};
    EXPECT_TRUE(controller->SetProgramOffset(offset));
    EXPECT_EQ(controller->ProgramOffset().x, 10.0f);
    EXPECT_FALSE(params->ProgramOffset.modified);  // uploaded
    // Lets the poll refresh the machine position before it is compared.
    PollTurns();
    const Position machine = params->MachineCoordinate.Get();
    // Tool position is machine position minus program offset: with an offset of 10, machine x 110
    // reads as 100.
    EXPECT_EQ(controller->ToolPosition().x, machine.x - 10.0f);
    EXPECT_EQ(controller->CurrentPosition().y, machine.y - 20.0f);
}

TEST_F(ControllerTest, DestructionStopsThePollBeforeTheLinkGoes) {
    ConnectToIdle();
    // The listener refers to this local, so the controller must be gone before the test body ends;
    // the reset at the end sees to that.
    std::atomic<int> calls{0};
    controller->AddLineListener([&calls](int32_t) { calls.fetch_add(1); });
    controller->StopBackground();
    // Sampled after StopBackground has returned. A poll still running would move the count during
    // the 20 ms.
    const int seen = turns.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(turns.load(), seen);
    controller.reset();  // joins nothing more, disconnects, closes the logs
}

}  // namespace
}  // namespace controller_test
