/*
 * Checks the path a queued command takes to the board, first on the bare queue and then through a
 * whole interface talking to a simulated or scripted board. A move call only adds to the queue. A
 * send run then polls the board's status, sends from the front and removes an entry once it has
 * been accepted, so a command that fails keeps its place. Most tests call the run directly on the
 * test thread, which makes the link log and the board's records predictable; the thread tests wait
 * with a deadline instead. The movement flag ties the runs together: it is set when a run starts
 * sending, and cleared by a purge or by a run that finds the board idle with nothing queued.
 */
#include "motion/SendQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "LinkTestSupport.h"
#include "ScriptedBoard.h"
#include "motion/ZuInterface.h"
#include "platform/Clock.h"
#include "support/BoardSimulatorFixture.h"

namespace {

using boardsim::BoardRecord;
using boardsim::BoardStatus;

// A sender copies the front entry, exchanges it with the board and then pops by ticket, so the
// queue may change in between. The ticket, not the position, decides what is removed: after the
// purge B is at the front, and popping with A's ticket must fail and leave B in place.
TEST(SendQueue, PopRemovesOnlyTheEntrySentNeverOneQueuedAfterAPurge) {
    SendQueue queue;
    CommandMessage a(CommandCode::MoveTo);
    a.PutI32(0, 10);
    CommandMessage b(CommandCode::MoveTo);
    b.PutI32(0, 20);
    queue.Push(a, 36);
    const std::optional<QueuedCommand> sending = queue.Front();
    ASSERT_TRUE(sending);
    queue.movementStarted.store(true);

    EXPECT_EQ(queue.Purge(), 1u);  // Stop while A's exchange is under way
    EXPECT_FALSE(queue.movementStarted.load());
    queue.Push(b, 36);             // the next movement
    EXPECT_FALSE(queue.PopFront(sending->ticket));
    ASSERT_EQ(queue.Size(), 1u);
    // The payload follows an 8-byte command header, so the value put at payload offset 0 is read
    // back at byte 8.
    EXPECT_EQ(wire::LoadI32(queue.Front()->message.data() + 8), 20);
    EXPECT_TRUE(queue.PopFront(queue.Front()->ticket));
    EXPECT_TRUE(queue.Empty());
    // An old ticket on an empty queue is refused as well.
    EXPECT_FALSE(queue.PopFront(sending->ticket));
}

// The whole payload is filled with 0xAB but only 12 bytes are declared. Byte 8 + 11 = 19 is the
// last one copied, and byte 20 must read 0.
TEST(SendQueue, KeepsTheHeaderAndTheGivenPayloadBytesOnly) {
    SendQueue queue;
    CommandMessage m(CommandCode::Delay);
    for (size_t i = 0; i < CommandMessage::kMaxPayload; ++i) {
        m.PutU8(i, 0xAB);
    }
    queue.Push(m, 12);
    const QueuedCommand entry = *queue.Front();
    EXPECT_EQ(entry.payloadLength, 12);
    EXPECT_EQ(entry.message[8 + 11], 0xAB);
    EXPECT_EQ(entry.message[8 + 12], 0) << "bytes past the payload are not copied";
}

class SendThreadTest : public BoardSimulatorTest {
protected:
    void SetUp() override {
        BoardSimulatorTest::SetUp();
        Make(recorder.Timings());
    }
    void TearDown() override {
        link.reset();
        BoardSimulatorTest::TearDown();
    }
    void Make(const InterfaceTimings& timings) {
        // The old link goes before the new one is built; assignment alone would construct the
        // second while the first still existed.
        link.reset();
        link = std::make_unique<ZuInterface>(timings);
        ASSERT_TRUE(link->Connect(host));
    }
    void QueueMoves(int first, int count) {
        for (int i = 0; i < count; ++i) {
            ASSERT_TRUE(link->MoveTo(first + 10 * i, Position(static_cast<float>(i + 1), 0, 0, 0, 0, 0), 6000.0f,
                                     true, true));
        }
    }
    // Covers everything the simulator has recorded in this test, not just the latest run, so
    // expected lists include the moves of earlier runs.
    std::vector<int32_t> MoveLines() const {
        std::vector<int32_t> lines;
        for (const BoardRecord& r : simulator->Records()) {
            if (r.code == CommandCode::MoveTo) {
                lines.push_back(r.line);
            }
        }
        return lines;
    }
    std::vector<std::string> LinesFrom(size_t from) const {
        const std::vector<std::string> all = LinkLogLines();
        return std::vector<std::string>(all.begin() + static_cast<long>(std::min(from, all.size())), all.end());
    }

    PauseRecorder recorder;
    std::unique_ptr<ZuInterface> link;
};

TEST_F(SendThreadTest, ARunSendsTheQueueInOrderWithItsLogLines) {
    QueueMoves(10, 3);
    EXPECT_TRUE(MoveLines().empty()) << "queuing sends nothing";
    const size_t from = LinkLogLines().size();
    link->SendData();
    // Three moves give three request pairs, so the run's own status poll adds no line to this log.
    EXPECT_EQ(LinesFrom(from),
              (std::vector<std::string>{"sendMovementStarted Queued = 3",
                                        "SendRequest", "SendRequest end 0", "SendRequest", "SendRequest end 0",
                                        "SendRequest", "SendRequest end 0", "3 messages sent", "SendData exit"}));
    EXPECT_EQ(MoveLines(), (std::vector<int32_t>{10, 20, 30}));
    EXPECT_TRUE(link->IsQueueEmpty());
    EXPECT_TRUE(link->MovementStarted());

    // The board is still moving: the flag stays.
    link->SendData();
    EXPECT_TRUE(link->MovementStarted());
    // Once the board is idle with nothing queued, the movement has stopped.
    simulator->Advance(5000);
    // Taken after the board's time has advanced, so that only the lines of the run that notices
    // the idle board are compared.
    const size_t stopFrom = LinkLogLines().size();
    link->SendData();
    EXPECT_FALSE(link->MovementStarted());
    EXPECT_EQ(LinesFrom(stopFrom),
              (std::vector<std::string>{"sendMovementStopped", "SendData exit"}));
}

TEST_F(SendThreadTest, ARunEndsAfterItsTimeAndLeavesTheRest) {
    InterfaceTimings timings = recorder.Timings();
    timings.sendRunMs = -1;  // any time at all is past it
    Make(timings);
    QueueMoves(10, 3);
    const size_t from = LinkLogLines().size();
    link->SendData();
    const std::vector<std::string> lines = LinesFrom(from);
    ASSERT_GE(lines.size(), 2u);
    // The last line is the exit, so the count is the one before it. One command goes out although
    // the time is already up, which means that even the shortest run makes progress; three runs
    // empty the queue of three.
    EXPECT_EQ(lines[lines.size() - 2], "1 messages sent");
    EXPECT_EQ(link->QueueSize(), 2u);
    link->SendData();
    link->SendData();
    EXPECT_EQ(MoveLines(), (std::vector<int32_t>{10, 20, 30}));
}

TEST_F(SendThreadTest, ARefusedCommandStaysQueuedAndIsSentAgainNextRun) {
    QueueMoves(10, 2);
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.RefuseNext(CommandCode::MoveTo, BoardStatus::Refused, 1); });
    const size_t from = LinkLogLines().size();
    link->SendData();
    const std::vector<std::string> lines = LinesFrom(from);
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "SendRequest end 1");
    EXPECT_EQ(lines.back(), "SendData exit");
    EXPECT_EQ(link->QueueSize(), 2u);
    link->SendData();
    EXPECT_EQ(MoveLines(), (std::vector<int32_t>{10, 20}));
}

TEST_F(SendThreadTest, APurgeEmptiesTheQueueAndStartsTheNextMovementAfresh) {
    QueueMoves(10, 2);
    link->SendData();
    EXPECT_TRUE(link->MovementStarted());
    QueueMoves(100, 3);
    ASSERT_TRUE(link->Stop());
    EXPECT_TRUE(link->IsQueueEmpty());
    EXPECT_FALSE(link->MovementStarted());
    EXPECT_EQ(simulator->Records().back().code, CommandCode::Stop);

    QueueMoves(200, 1);
    const size_t from = LinkLogLines().size();
    link->SendData();
    const std::vector<std::string> lines = LinesFrom(from);
    ASSERT_GE(lines.size(), 1u);
    // The start line shows that the purge cleared the flag: the move after a stop counts as a new
    // movement.
    EXPECT_EQ(lines[0], "sendMovementStarted Queued = 1");
    EXPECT_EQ(MoveLines(), (std::vector<int32_t>{10, 20, 200}));
}

// A Stop or a Reset purges the queue while a send run waits out the board's
// busy answers to a queued move: the move the run copied before the purge
// must never reach the board after the stop.
TEST_F(SendThreadTest, AMovePurgedWhileTheBoardIsBusyIsNeverSentAfterTheStop) {
    struct Case {
        const char* name;
        std::function<bool(ZuInterface&)> purge;
        CommandCode code;
    };
    const Case cases[] = {{"stop", [](ZuInterface& z) { return z.Stop(); }, CommandCode::Stop},
                          {"reset", [](ZuInterface& z) { return z.Reset(); }, CommandCode::Reset}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InterfaceTimings timings = recorder.Timings();
        bool purged = false;
        // The hook has to be in the timings before the link is made from them, so it reaches the
        // link through this pointer, filled in after Make.
        ZuInterface* self = nullptr;
        // The operator's stop lands in the pause after the busy answer.
        timings.link.pause = [&](int) {
            // The flag is set before the purge is called, so a pause during the purge's own
            // exchange would not start a second one.
            if (!std::exchange(purged, true)) {
                EXPECT_TRUE(c.purge(*self));
            }
        };
        Make(timings);
        self = link.get();
        const size_t before = simulator->Records().size();
        QueueMoves(10, 2);
        simulator->WithMachine([](boardsim::BoardMachine& m) { m.NackNext(1, CommandCode::MoveTo); });
        link->SendData();
        ASSERT_TRUE(purged);
        const std::vector<BoardRecord> all = simulator->Records();
        std::vector<CommandCode> codes;
        for (size_t i = before; i < all.size(); ++i) {
            if (all[i].code != CommandCode::GetStatus && all[i].code != CommandCode::GetParameters)
                codes.push_back(all[i].code);
        }
        EXPECT_EQ(codes, std::vector<CommandCode>{c.code});
        EXPECT_TRUE(link->IsQueueEmpty());
    }
}

TEST_F(SendThreadTest, ARunWhoseStatusPollFailsSendsNothing) {
    QueueMoves(10, 1);
    simulator->SetLinkLost(true);
    link->SendData();
    EXPECT_EQ(link->QueueSize(), 1u);
    EXPECT_FALSE(link->IsLinkOk());
    EXPECT_EQ(LinkLogLines().back(), "SendData exit");
}

TEST_F(SendThreadTest, TheSendThreadStartsOnlyWhenCommandsWait) {
    link->StartSendThread();
    EXPECT_FALSE(link->IsSendRunning());
    QueueMoves(10, 5);
    link->StartSendThread();
    const uint64_t deadline = platform::MonotonicMs() + 5000;
    // An empty queue is not enough: the run that sent the last command may still be finishing. The
    // deadline turns a stuck run into a failed comparison instead of a hang.
    while ((!link->IsQueueEmpty() || link->IsSendRunning()) && platform::MonotonicMs() < deadline) {
        link->StartSendThread();  // as the poll does every cycle
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(MoveLines(), (std::vector<int32_t>{10, 20, 30, 40, 50}));
}

// A queued command whose five attempts all go unanswered may still have been
// carried out (only the answers were lost): the next run sends it as the same
// request, under the same numbers, so the board answers from its cache.
TEST_F(SendThreadTest, AnUnansweredQueuedCommandIsSentAgainAsTheSameRequest) {
    const std::string boardHost = UniqueLoopbackAddress();
    int moves = 0;
    ScriptedBoard board(boardHost, [&](const PacketHeader& h, int) {
        std::vector<uint8_t> reply(CommandMessage::kHeaderSize);
        // The board stores a request before it calls the script and releases its lock first, so
        // the last entry is the request being answered and reading it here does not deadlock.
        const std::vector<uint8_t> request = board.Requests().back();
        // The command header starts at byte 16 of the datagram. Echoing its 8 bytes returns the
        // code and the command sequence that the answer belongs to.
        std::copy(request.begin() + 16, request.begin() + 24, reply.begin());
        if (wire::LoadU16(request.data() + 16) == static_cast<uint16_t>(CommandCode::GetStatus)) {
            reply.resize(reply.size() + 12, 0);
            // With the 8-byte header in front, index 16 is byte 8 of the 12-byte status payload.
            reply[16] = 1;  // idle
        } else if (++moves <= 5) {
            return std::vector<ScriptedBoard::Datagram>{};  // taken, but every answer lost
        }
        return std::vector<ScriptedBoard::Datagram>{ScriptedBoard::Answer(h.sequence, PacketType::ACK, reply)};
    });
    ASSERT_TRUE(board.IsBound());
    // The default time-out: a late answer to the sixth MoveTo would mean a
    // seventh. The five lost answers cost five whole time-outs.
    ZuInterface other(recorder.Timings());
    ASSERT_TRUE(other.Connect(boardHost));
    ASSERT_TRUE(other.MoveTo(10, Position(1, 0, 0, 0, 0, 0), 100, true, true));
    other.SendData();
    EXPECT_EQ(other.QueueSize(), 1u);
    other.SendData();
    EXPECT_TRUE(other.IsQueueEmpty());

    std::vector<std::pair<uint32_t, uint32_t>> moveNumbers;  // packet and command sequence
    for (const ScriptedBoard::Datagram& d : board.Requests()) {
        if (wire::LoadU16(d.data() + 16) == static_cast<uint16_t>(CommandCode::MoveTo)) {
            moveNumbers.emplace_back(wire::LoadU32(d.data()), wire::LoadU32(d.data() + 20));
        }
    }
    // Five unanswered attempts in the first run and one answered in the second. Fresh numbers on
    // the sixth would make it a new command to the board, which could then carry out the move
    // twice.
    ASSERT_EQ(moveNumbers.size(), 6u);
    for (const auto& n : moveNumbers) {
        EXPECT_EQ(n, moveNumbers.front());
    }
}

// Under 5 % loss, corruption, duplication and late answers, every queued
// command reaches the board once and in order, while another thread polls.
TEST_F(SendThreadTest, EveryQueuedCommandArrivesOnceAndInOrderOverABadNetwork) {
    Make(recorder.Timings(20));
    boardsim::NetworkFaults faults;
    faults.loss = 0.05;
    faults.corruption = 0.05;
    faults.duplication = 0.05;
    faults.delay = 0.05;
    faults.delayMs = 30;  // past the receive time-out: the answer arrives stale
    faults.seed = 12345;
    simulator->SetNetworkFaults(faults);
    constexpr int kCommands = 300;
    QueueMoves(10, kCommands);

    std::atomic<bool> done{false};
    std::thread poll([&] {
        while (!done.load()) {
            (void)link->GetStatus();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    const uint64_t deadline = platform::MonotonicMs() + 60000;
    while ((!link->IsQueueEmpty() || link->IsSendRunning()) && platform::MonotonicMs() < deadline) {
        // Called on every pass because a run can end early on a failed exchange and leave commands
        // queued; the next one resumes at the same entry.
        link->StartSendThread();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    done.store(true);
    poll.join();

    std::vector<int32_t> expected;
    for (int i = 0; i < kCommands; ++i) {
        expected.push_back(10 + 10 * i);
    }
    // Comparing the whole list, 10 to 3000, catches a lost, repeated or swapped move alike.
    EXPECT_EQ(MoveLines(), expected);
    // The faults did happen: some requests were answered from the board's cache.
    int fromCache = 0;
    for (const boardsim::PacketEvent& e : simulator->Packets()) {
        fromCache += e.answer == boardsim::PacketEvent::Answer::FromCache ? 1 : 0;
    }
    // Without this the test could pass on a network that happened to lose no answers, proving
    // nothing about repeated requests.
    EXPECT_GT(fromCache, 0);
}

}  // namespace
