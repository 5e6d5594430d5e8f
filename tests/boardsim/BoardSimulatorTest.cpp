/*
 * Drives the simulated board over real UDP sockets, from outside, the way a client program would.
 * The fixture tests seal a packet by hand, send it on a connected loopback socket and compare the
 * raw answer with what the simulator recorded. They cover repeated requests, datagrams that get no
 * answer, and the pace of simulated time. The last test starts the simulator as a separate process
 * instead and talks to it through UdpLink, so it also covers start-up and an orderly end.
 */
#include "boardsim/BoardSimulator.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <string>
#include <vector>

#include "motion/UdpLink.h"
#include "platform/UdpSocket.h"
#include "protocol/CommandMessage.h"
#include "support/Loopback.h"

// POSIX leaves this declaration to the program; it stands outside the unnamed namespace so that it
// names the C library's variable.
extern char** environ;

namespace {

using boardsim::BoardSimulator;
using boardsim::PacketEvent;

// The header's length counts the command header and payload but not the packet header. Sealing
// comes last, because bytes changed afterwards would no longer match the seal.
std::vector<uint8_t> DataPacket(uint32_t sequence, const CommandMessage& m, int payloadLength) {
    std::vector<uint8_t> p(PacketHeader::kSize + CommandMessage::kHeaderSize + static_cast<size_t>(payloadLength));
    PacketHeader h;
    h.sequence = sequence;
    h.type = static_cast<uint16_t>(PacketType::DATA);
    h.length = static_cast<uint16_t>(p.size() - PacketHeader::kSize);
    h.Store(p.data());
    std::copy(m.bytes.begin(), m.bytes.begin() + static_cast<long>(h.length), p.begin() + PacketHeader::kSize);
    SealPacket(p.data(), p.size());
    return p;
}

// How long an exchange waits: long where an answer is due (the simulator's
// thread may be slow to run on a loaded machine), short where none may come.
constexpr int kAnswerWaitMs = 5000;
constexpr int kSilenceWaitMs = 100;

// Sends a datagram and waits for one answer; empty when none came.
std::vector<uint8_t> Exchange(platform::UdpSocket& s, const std::vector<uint8_t>& packet,
                              int waitMs = kAnswerWaitMs) {
    EXPECT_EQ(s.Send(packet.data(), packet.size()), 0);
    std::vector<uint8_t> answer(PacketHeader::kMaxPacket);
    size_t size = 0;
    if (s.Receive(answer.data(), answer.size(), &size, waitMs) != 0) {
        return {};
    }
    // Cut to the received size, so that comparing two answers compares exactly their datagrams.
    answer.resize(size);
    return answer;
}

class BoardSimulatorNetTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(simulator.Start(), 0);
        ASSERT_EQ(client.Connect(host, kBoardPort), 0);
    }
    // Declared before the simulator, whose initializer reads it: members are initialized in
    // declaration order.
    std::string host = UniqueLoopbackAddress();
    BoardSimulator simulator{BoardSimulator::Options{host, kBoardPort, 0.0}};
    platform::UdpSocket client;
};

TEST_F(BoardSimulatorNetTest, ARequestSentAgainIsAnsweredFromTheCacheNotCarriedOutTwice) {
    CommandMessage outputs(CommandCode::SetOutputs);
    outputs.PutI32(0, -1);
    outputs.PutU32(4, 1);
    outputs.PutU32(8, 0x5);
    const std::vector<uint8_t> first = Exchange(client, DataPacket(5, outputs, 12));
    ASSERT_EQ(first.size(), PacketHeader::kSize + CommandMessage::kHeaderSize);
    EXPECT_EQ(CheckPacket(first.data(), first.size()), PacketCheck::Ok);
    EXPECT_EQ(PacketHeader::Load(first.data()).type, static_cast<uint16_t>(PacketType::ACK));
    EXPECT_EQ(PacketHeader::Load(first.data()).sequence, 5u);

    EXPECT_EQ(Exchange(client, DataPacket(5, outputs, 12)), first);
    EXPECT_EQ(simulator.Records().size(), 1u);

    // The same sequence with another request is a new request.
    outputs.PutU32(8, 0x6);
    // Sequence 5 again, but the payload is now 0x6 instead of 0x5, so the sequence number alone
    // must not select the cached answer.
    EXPECT_FALSE(Exchange(client, DataPacket(5, outputs, 12)).empty());
    EXPECT_EQ(simulator.Records().size(), 2u);
    EXPECT_EQ(simulator.Snapshot().outputs, 0x6u);

    std::vector<PacketEvent::Answer> answers;
    for (const PacketEvent& e : simulator.Packets()) {
        answers.push_back(e.answer);
    }
    EXPECT_EQ(answers, (std::vector<PacketEvent::Answer>{PacketEvent::Answer::Executed, PacketEvent::Answer::FromCache,
                                                         PacketEvent::Answer::Executed}));
}

TEST_F(BoardSimulatorNetTest, WhatCannotBeTrustedIsNotAnswered) {
    const CommandMessage status(CommandCode::GetStatus);
    std::vector<uint8_t> bad = DataPacket(1, status, 0);
    // Changed after sealing, so the packet check has to fail.
    bad[18] ^= 1;
    EXPECT_TRUE(Exchange(client, bad, kSilenceWaitMs).empty());
    std::vector<uint8_t> ack = DataPacket(2, status, 0);
    ack[8] = static_cast<uint8_t>(PacketType::ACK);
    // Sealed again after the type was changed, so the check passes and only the type can be the
    // reason for silence.
    SealPacket(ack.data(), ack.size());
    EXPECT_TRUE(Exchange(client, ack, kSilenceWaitMs).empty());

    simulator.SetLinkLost(true);
    EXPECT_TRUE(Exchange(client, DataPacket(3, status, 0), kSilenceWaitMs).empty());
    simulator.SetLinkLost(false);
    const std::vector<uint8_t> answer = Exchange(client, DataPacket(4, status, 0));
    ASSERT_EQ(answer.size(), PacketHeader::kSize + CommandMessage::kHeaderSize + 12);
}

TEST_F(BoardSimulatorNetTest, SimulatedTimeRunsAtItsScale) {
    CommandMessage move(CommandCode::MoveTo);
    move.PutI32(0, 10);
    move.PutF32(4, 600.0f);
    move.PutPosition(8, Position(100, 0, 0, 0, 0, 0));  // about 10 s at 10 mm/s
    ASSERT_FALSE(Exchange(client, DataPacket(1, move, 36)).empty());
    // Milliseconds here: one second at 10 mm/s is 10 mm, less a little for getting up to speed.
    simulator.Advance(1000);
    EXPECT_NEAR(simulator.Snapshot().position.x, 9.8f, 0.5f);
    // The remaining 90 mm or so need about 9 s of simulated time, some 9 ms of real time at this
    // scale.
    simulator.SetTimeScale(1000.0);
    EXPECT_TRUE(simulator.WaitFor([](const boardsim::BoardMachine& m) { return m.Snapshot().idle; }, 10000));
    EXPECT_EQ(simulator.Snapshot().position.x, 100.0f);
}

// The program: started by its process id, asked for its status, stopped.
TEST(BoardSimulatorProgram, ServesABoardUntilItIsStopped) {
    const std::string host = UniqueLoopbackAddress();
    const std::string program = std::string(ZU_BINARY_DIR) + "/src/boardsim/zu-board-sim";
    std::vector<std::string> args = {program, "--host", host, "--speed", "10"};
    std::vector<char*> argv;
    // The pointers refer to the strings inside args, which must stay unchanged until the spawn.
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ), 0);

    UdpLink link(LinkTimings{50, 20, 20, 5, nullptr});
    ASSERT_EQ(link.Open(host, kBoardPort), 0);
    // The same message buffer holds the request and then receives the reply.
    CommandMessage status(CommandCode::GetStatus);
    int replyLength = 0;
    // The program needs a moment to bind its socket: up to 250 attempts.
    EXPECT_EQ(link.Request(status.bytes.data(), 8, status.bytes.data(), static_cast<int>(status.bytes.size()),
                           &replyLength),
              0);
    // 8 header bytes and three 4-byte status values.
    EXPECT_EQ(replyLength, 20);
    EXPECT_EQ(status.GetU32(8), 1u) << "idle";

    ASSERT_EQ(kill(pid, SIGTERM), 0);
    int wstatus = 0;
    ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
    // True only if the program caught SIGTERM and exited by itself; death by the signal's default
    // action would not count as an exit.
    EXPECT_TRUE(WIFEXITED(wstatus));
    EXPECT_EQ(WEXITSTATUS(wstatus), 0);
}

}  // namespace
