// The stop a crash sends the board, as the link keeps it ready: sent from a
// socket of its own, as the crash path sends it, it stops a board in the
// middle of a cut with the torch and every output off, and each of its rounds
// is carried out, so that what reaches the board between two rounds is undone.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "LinkTestSupport.h"
#include "core/CrashHandler.h"
#include "platform/UdpSocket.h"
#include "protocol/PacketHeader.h"
#include "protocol/WireBytes.h"

namespace {

using boardsim::BoardMachine;
using boardsim::BoardRecord;

constexpr uint16_t kCutOutput = 3;

class CrashStopTest : public ConnectedLinkTest {
protected:
    void SetUp() override {
        ConnectedLinkTest::SetUp();
        ASSERT_EQ(crashSocket.Bind("0.0.0.0", 0), 0);
    }

    // The torch lit and a cut output on, moves queued behind them.
    void Cutting() {
        ASSERT_TRUE(link->SetOutput(-1, kCutOutput, true, true, false));
        ASSERT_TRUE(link->Spindle(10, true, 0.0f, false));
        for (int i = 1; i <= 5; ++i) {
            ASSERT_TRUE(link->MoveTo(10, Position(100.0f * static_cast<float>(i), 0, 0, 0, 0, 0), 1000.0f, true, true));
        }
        link->SendData();
        simulator->Advance(10);
        const boardsim::BoardSnapshot b = simulator->Snapshot();
        ASSERT_TRUE(b.torchOn && b.outputs != 0 && !b.idle && b.queued > 0);
    }

    CrashDatagrams Prepared() {
        CrashDatagrams stop;
        EXPECT_TRUE(ReadCrashDatagrams(&stop)) << "nothing kept ready";
        return stop;
    }

    void Send(const CrashDatagrams& stop, size_t first, size_t end) {
        for (size_t i = first; i < end; ++i) {
            ASSERT_EQ(crashSocket.SendTo(stop.datagrams[i].bytes.data(), stop.datagrams[i].size, stop.to), 0);
        }
    }

    // Waits until the board has taken `commands` more commands than `before`
    // and rests with the torch and every output off.
    bool AtRestUnlitAfter(size_t before, size_t commands) {
        return simulator->WaitFor(
            [&](const BoardMachine& m) {
                const boardsim::BoardSnapshot b = m.Snapshot();
                return m.Records().size() >= before + commands && b.idle && b.queued == 0 && !b.torchOn &&
                       b.outputs == 0;
            },
            5000);
    }

    platform::UdpSocket crashSocket;
};

TEST_F(CrashStopTest, StopsTheBoardMidCutUnderNumbersAheadOfTheLink) {
    ASSERT_NO_FATAL_FAILURE(Cutting());
    // The link goes on after the cut was queued: the stop follows its numbers.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(link->GetStatus());
    }
    const CrashDatagrams stop = Prepared();
    ASSERT_EQ(stop.count, 9u);
    ASSERT_EQ(stop.perRound, 3u);
    uint32_t address = 0;
    ASSERT_EQ(platform::ResolveIPv4(host, &address), 0);
    EXPECT_EQ(stop.to, (platform::UdpAddress{address, kBoardPort}));
    std::set<uint32_t> numbers;
    for (size_t i = 0; i < stop.count; ++i) {
        const CrashDatagrams::Datagram& d = stop.datagrams[i];
        ASSERT_EQ(CheckPacket(d.bytes.data(), d.size), PacketCheck::Ok);
        const uint32_t number = wire::LoadU32(d.bytes.data());
        EXPECT_GT(number, link->Link().Sequence()) << "a number the link has used";
        numbers.insert(number);
    }
    EXPECT_EQ(numbers.size(), stop.count);

    const size_t before = simulator->Records().size();
    ASSERT_NO_FATAL_FAILURE(Send(stop, 0, stop.count));
    ASSERT_TRUE(AtRestUnlitAfter(before, stop.count)) << "the board cut on";
    const std::vector<BoardRecord> records = simulator->Records();
    const std::vector<BoardRecord> taken(records.begin() + static_cast<std::ptrdiff_t>(before), records.end());
    ASSERT_EQ(taken.size(), stop.count);
    for (size_t i = 0; i < taken.size(); ++i) {
        const CommandCode expected[] = {CommandCode::Stop, CommandCode::Spindle, CommandCode::SetOutputs};
        EXPECT_EQ(taken[i].code, expected[i % 3]) << i;
        EXPECT_FALSE(taken[i].queuedOnBoard) << i << ": behind the moves";
    }
}

// A command that reaches the board after the first round (another thread's,
// sent as the crash began) is undone by the next round.
TEST_F(CrashStopTest, EachRoundIsCarriedOut) {
    ASSERT_NO_FATAL_FAILURE(Cutting());
    const CrashDatagrams stop = Prepared();
    ASSERT_EQ(stop.perRound, 3u);
    size_t before = simulator->Records().size();
    ASSERT_NO_FATAL_FAILURE(Send(stop, 0, stop.perRound));
    ASSERT_TRUE(AtRestUnlitAfter(before, stop.perRound));

    ASSERT_TRUE(link->SetOutput(-1, kCutOutput, true, true, false));
    ASSERT_TRUE(link->Spindle(-1, true, 0.0f, false));
    ASSERT_TRUE(simulator->Snapshot().torchOn);
    before = simulator->Records().size();
    ASSERT_NO_FATAL_FAILURE(Send(stop, stop.perRound, stop.count));
    EXPECT_TRUE(AtRestUnlitAfter(before, stop.count - stop.perRound)) << "a round was taken for a resend";
}

}  // namespace
