#include "motion/ZuInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LinkTestSupport.h"
#include "ScriptedBoard.h"
#include "motion/ParameterBuffer.h"
#include "platform/Clock.h"
#include "platform/UdpSocket.h"
#include "support/BoardSimulatorFixture.h"

namespace {

using boardsim::BoardStatus;

class ZuInterfaceTest : public ConnectedLinkTest {
protected:

    // Log lines written since `from`, leaving out the lines of the send path.
    std::vector<std::string> CommandLogLines(size_t from) const {
        std::vector<std::string> lines = LinkLogLines();
        std::vector<std::string> out;
        for (size_t i = from; i < lines.size(); ++i) {
            const std::string& l = lines[i];
            if (l != "SendRequest" && l.rfind("SendRequest end", 0) != 0 && l.rfind("sendMovement", 0) != 0 &&
                l.find("messages sent") == std::string::npos && l != "SendData exit") {
                out.push_back(l);
            }
        }
        return out;
    }
};

TEST_F(ZuInterfaceTest, EveryCommandSendsItsPayloadAndLogLine) {
    const Position p(1, 2, 3, 4, 5, 6);
    const std::vector<uint8_t> records = {69, 0, 0, 1, 1, 2, 0, 0, 4, 9, 9, 9, 9};
    const std::vector<uint8_t> piece = {1, 2, 3, 4, 5};
    struct Case {
        const char* name;
        std::function<bool(ZuInterface&)> call;
        CommandCode code;
        std::vector<uint8_t> payload;
        const char* log;        // nullptr: the command writes no line
        bool clearsIdle;
        bool queued;
    };
    const std::vector<Case> cases = {
        {"Stop", [](ZuInterface& z) { return z.Stop(); }, CommandCode::Stop, {}, "Stop", true, false},
        {"Hold", [](ZuInterface& z) { return z.Hold(); }, CommandCode::Hold, {}, nullptr, true, false},
        {"Resume", [](ZuInterface& z) { return z.Resume(); }, CommandCode::Resume, {}, "Resume", true, false},
        {"UpdateConfig", [](ZuInterface& z) { return z.UpdateConfig(); }, CommandCode::UpdateConfig, {},
         "UpdateConfig", false, false},
        {"UpdateConfig with flag", [](ZuInterface& z) { return z.UpdateConfig(true); },
         CommandCode::UpdateConfigWithFlag, Bytes().U32(1).v, "UpdateConfig", false, false},
        {"Reboot", [](ZuInterface& z) { return z.Reboot(); }, CommandCode::Reboot,
         Bytes().U32(0).U32(kFirmwareGuard1).U32(kFirmwareGuard2).v, "Reboot", false, false},
        {"Setposition", [&](ZuInterface& z) { return z.Setposition(p); }, CommandCode::Setposition,
         Bytes().F32s({1, 2, 3, 4, 5, 6}).v, "Setposition", false, false},
        {"FeedOverride", [](ZuInterface& z) { return z.FeedOverride(50.0f); }, CommandCode::FeedOverride,
         Bytes().F32(0.5f).v, "Feed Overide 50.000000", false, false},
        {"SpindleSpeedOverride", [](ZuInterface& z) { return z.SpindleSpeedOverride(1.5f); },
         CommandCode::SpindleSpeedOverride, Bytes().F32(1.5f).v, "Spindle speed Overide 1.500000", false, false},
        {"SetParameters direct sends the whole area",
         [&](ZuInterface& z) { return z.SetParameters(static_cast<uint32_t>(records.size()), records.data(), false); },
         CommandCode::SetParameters, Bytes().U32(13).Raw(records).Zeros(256 - 13).v, "Set parameters", false, false},
        {"SetParameters queued sends the records",
         [&](ZuInterface& z) { return z.SetParameters(static_cast<uint32_t>(records.size()), records.data(), true); },
         CommandCode::SetParameters, Bytes().U32(13).Raw(records).v, "Set parameters", false, true},
        {"JogOn", [](ZuInterface& z) { return z.JogOn(2, 600.0f, JogDirection::Minus); }, CommandCode::JogOn,
         Bytes().I32(-1).I32(2).F32(600).U32(1).Zeros(4).v, nullptr, true, false},
        {"JogAxes", [](ZuInterface& z) { return z.JogAxes(3, {10, -20, 0, 0, 0, 0}); }, CommandCode::JogAxes,
         Bytes().I32(-1).U32(3).F32s({10, -20, 0, 0, 0, 0}).v, nullptr, true, false},
        {"JogOff", [](ZuInterface& z) { return z.JogOff(2); }, CommandCode::JogOff,
         Bytes().I32(-1).I32(2).Zeros(12).v, nullptr, true, false},
        {"Command18", [](ZuInterface& z) { return z.Command18(7, 9); }, CommandCode::Command18,
         Bytes().U32(7).U32(9).v, nullptr, true, false},
        {"Home sends line -1 and the axes in order",
         [](ZuInterface& z) {
             const int32_t axes[] = {2, 0};
             return z.Home(55, 2, axes);
         },
         CommandCode::Home, Bytes().I32(-1).I32(2).I32(2).I32(0).Zeros(16).v, nullptr, true, false},
        {"MoveTo", [&](ZuInterface& z) { return z.MoveTo(120, p, 3000.0f, true, false); }, CommandCode::MoveTo,
         Bytes().I32(120).F32(3000).F32s({1, 2, 3, 4, 5, 6}).U32(1).v,
         "MoveTo(120,(1.000000,2.000000,3.000000,4.000000,5.000000,6.000000),3000.000000)", true, false},
        {"ProbeTo", [&](ZuInterface& z) { return z.ProbeTo(130, p, true, false); }, CommandCode::ProbeTo,
         Bytes().I32(130).F32(0).F32s({1, 2, 3, 4, 5, 6}).U32(0).U32(1).v,
         "ProbeTo(130,(1.000000,2.000000,3.000000,4.000000,5.000000,6.000000)", true, false},
        {"ProbeTo with feed", [&](ZuInterface& z) { return z.ProbeTo(140, p, 500.0f, false); },
         CommandCode::ProbeToWithFeed, Bytes().I32(140).F32(500).F32s({1, 2, 3, 4, 5, 6}).U32(0).v,
         "ProbeTo(140,(1.000000,2.000000,3.000000,4.000000,5.000000,6.000000),500.000000)", true, false},
        {"ArcTo",
         [&](ZuInterface& z) { return z.ArcTo(150, p, Vector3(7, 8, 9), Vector3(0, 0, -1), 2000.0f, true, false); },
         CommandCode::ArcTo, Bytes().I32(150).F32(2000).F32s({1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, -1}).U32(1).v,
         "ArcTo(150,e=(1.000000,2.000000,3.000000,4.000000,5.000000,6.000000),c=(7.000000 8.000000,9.000000),"
         "normal(0.000000,0.000000,-1.000000),1,2000.000000)",
         true, false},
        {"Delay of 0 ms sends 1", [](ZuInterface& z) { return z.Delay(160, 0, 0, false); }, CommandCode::Delay,
         Bytes().I32(160).U32(1).I32(0).v, "Delay ln 160 delay 0", false, false},
        {"Spindle on with speed 0 sends 1e6", [](ZuInterface& z) { return z.Spindle(170, true, 0.0f, false); },
         CommandCode::Spindle, Bytes().I32(170).F32(1000000.0f).U8(1).U8(1).Zeros(2).v, "Spindle On 170", false,
         false},
        {"Spindle off queued with -0 and speed 0.5",
         [](ZuInterface& z) { return z.Spindle(171, false, -0.0f, true) && z.Spindle(172, false, 0.5f, true); },
         CommandCode::Spindle, Bytes().I32(172).F32(0.5f).U8(0).U8(0).Zeros(2).v, "Spindle Off 172", false, true},
        {"SpindleSpeed is queued whatever its argument",
         [](ZuInterface& z) { return z.SpindleSpeed(180, 2400, false); }, CommandCode::SpindleSpeed,
         Bytes().I32(180).U32(2400).U8(1).U8(0).Zeros(2).v, "Spindle speed 2400.000000", false, true},
        {"SetOutput sends the value as passed", [](ZuInterface& z) { return z.SetOutput(190, 5, true, true, false); },
         CommandCode::SetOutput, Bytes().I32(190).U32(1).I32(5).U8(1).Zeros(3).v, "Set Outputs ln 190 Out 00000005",
         false, false},
        {"SetOutputs", [](ZuInterface& z) { return z.SetOutputs(200, 0x81, false); }, CommandCode::SetOutputs,
         Bytes().I32(200).U32(1).U32(0x81).v, "Set Outputs ln 200 Out 00000081", false, false},
        {"LoadProgramSegment",
         [&](ZuInterface& z) { return z.LoadProgramSegment(3, 512, piece.data(), 5); },
         CommandCode::LoadProgramSegment, Bytes().U32(3).U32(512).U32(5).Raw(piece).Zeros(251).v,
         "Load program segment", false, false},
        {"SetProgramControl", [](ZuInterface& z) { return z.SetProgramControl(1, 2, 3, 4); },
         CommandCode::SetProgramControl, Bytes().U32(1).U32(2).U32(3).U32(4).v, "Set program control", false, false},
        {"ThcControl is queued", [](ZuInterface& z) { return z.ThcControl(210, 1); }, CommandCode::ThcControl,
         Bytes().I32(210).I32(1).v, "ThcControl ln 210 function 1", false, true},
        {"ThcJog", [](ZuInterface& z) { return z.ThcJog(-1); }, CommandCode::ThcJog, Bytes().I32(-1).v,
         "Thc Jog -1", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        simulator->WithMachine([](boardsim::BoardMachine& m) { m.Halt(); });
        ASSERT_TRUE(link->GetStatus());
        ASSERT_TRUE(link->IsIdle());
        const size_t logFrom = LinkLogLines().size();
        ASSERT_TRUE(c.call(*link));
        if (c.queued) {
            EXPECT_FALSE(link->IsQueueEmpty());
            link->SendData();
            EXPECT_TRUE(link->IsQueueEmpty());
        } else {
            EXPECT_EQ(link->IsIdle(), !c.clearsIdle);
        }
        const std::vector<boardsim::BoardRecord> records = simulator->Records();
        ASSERT_FALSE(records.empty());
        EXPECT_EQ(records.back().code, c.code);
        EXPECT_EQ(records.back().payload, c.payload);
        const std::vector<std::string> logged = CommandLogLines(logFrom);
        if (c.log != nullptr) {
            ASSERT_FALSE(logged.empty());
            EXPECT_EQ(logged.back(), c.log);
        } else {
            EXPECT_TRUE(logged.empty()) << logged.front();
        }
    }
}

TEST_F(ZuInterfaceTest, RefusedArgumentsSendNothing) {
    const size_t before = simulator->Records().size();
    const int32_t seven[] = {0, 1, 2, 3, 4, 5, 0};
    EXPECT_FALSE(link->Home(-1, 7, seven));
    std::vector<uint8_t> data(257, 1);
    const size_t logFrom = LinkLogLines().size();
    EXPECT_FALSE(link->LoadProgramSegment(0, 0, data.data(), 257));
    EXPECT_EQ(CommandLogLines(logFrom), std::vector<std::string>{"Load program segment"});
    EXPECT_TRUE(link->LoadProgramSegment(0, 0, data.data(), 256));
    EXPECT_EQ(simulator->Records().back().payload.size(), 268u);
    std::vector<uint8_t> records(260, 0);
    EXPECT_FALSE(link->SetParameters(257, records.data(), false));
    EXPECT_FALSE(link->GetParameters(257, records.data()));
    EXPECT_EQ(simulator->Records().size(), before + 1);
}

TEST_F(ZuInterfaceTest, StatusUpdatesIdleEventsAndArcWait) {
    // The first successful status of a run that finds the board idle is an idle event.
    uint32_t fault = 99, sub = 99, word = 99;
    ASSERT_TRUE(link->GetStatus(&fault, &sub, &word));
    EXPECT_EQ(link->IdleEventCount(), 1);
    EXPECT_TRUE(link->IsLinkOk());
    EXPECT_EQ(fault, 0u);
    EXPECT_EQ(sub, 0u);
    EXPECT_EQ(word, 1u);

    simulator->WithMachine([](boardsim::BoardMachine& m) { m.InjectStopFault(5, 9); });
    ASSERT_TRUE(link->GetStatus(&fault, &sub));
    EXPECT_EQ(fault, 5u);
    EXPECT_EQ(sub, 9u);
    EXPECT_EQ(link->IdleEventCount(), 1) << "still idle: no new edge";
    ASSERT_TRUE(link->Reset());

    // A delay of kind 2 holds the board with ArcWait 2 until command 34 lets it go.
    ASSERT_TRUE(link->Delay(10, 10000000, 2, false));
    ASSERT_TRUE(link->GetStatus(nullptr, nullptr, &word));
    EXPECT_EQ(word, 2u << 8);
    EXPECT_EQ(link->ArcWait(), 2u);
    EXPECT_FALSE(link->IsIdle());

    // The link is lost: the count becomes -1 once and ArcWait reads 0.
    simulator->SetLinkLost(true);
    EXPECT_FALSE(link->GetStatus(&fault));
    EXPECT_EQ(link->IdleEventCount(), -1);
    EXPECT_FALSE(link->IsLinkOk());
    EXPECT_EQ(link->ArcWait(), 0u);
    EXPECT_FALSE(link->GetStatus());
    EXPECT_EQ(link->IdleEventCount(), -1);

    // Back: the next rising edge of the idle bit counts from -1 to 0.
    simulator->SetLinkLost(false);
    ASSERT_TRUE(link->GetStatus());
    EXPECT_EQ(link->IdleEventCount(), -1);
    ASSERT_TRUE(link->UpdateConfig(true));
    simulator->Advance(5);
    ASSERT_TRUE(link->GetStatus(nullptr, nullptr, &word));
    EXPECT_EQ(word, 1u);
    EXPECT_EQ(link->IdleEventCount(), 0);
}

TEST_F(ZuInterfaceTest, ResetPurgesSettlesAndPolls) {
    ASSERT_TRUE(link->MoveTo(10, Position(1, 0, 0, 0, 0, 0), 100, true, true));
    recorder.Take();
    ASSERT_TRUE(link->Reset());
    EXPECT_TRUE(link->IsQueueEmpty());
    EXPECT_EQ(recorder.Take(), std::vector<int>{500});
    EXPECT_TRUE(link->IsLinkOk());

    // Reset taken but no status answered: four polls 100 ms apart, then false.
    simulator->WithMachine(
        [](boardsim::BoardMachine& m) { m.RefuseNext(CommandCode::GetStatus, BoardStatus::Refused, 4); });
    EXPECT_FALSE(link->Reset());
    EXPECT_EQ(recorder.Take(), (std::vector<int>{500, 100, 100, 100, 100}));
    EXPECT_FALSE(link->IsLinkOk());

    // Reset refused: false at once, no polls.
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.RefuseNext(CommandCode::Reset, BoardStatus::Refused, 1); });
    EXPECT_FALSE(link->Reset());
    EXPECT_TRUE(recorder.Take().empty());
}

// The link log keeps a shift: the status reads of the poll, about a hundred a
// second, are counted (a line a minute) instead of written one by one, while
// every command and every read that failed, was refused or NACKed is written
// whole, after the count of the answered ones before it.
TEST_F(ZuInterfaceTest, AnsweredStatusReadsAreCountedAndEverythingElseIsWritten) {
    ParameterBuffer buffer;
    const uint32_t value = 0;
    ASSERT_TRUE(buffer.Add(2008, &value, sizeof value));
    const std::uintmax_t bytesBefore = std::filesystem::file_size(LogPath(LinkLog::kFileName));
    const size_t from = LinkLogLines().size();
    for (int i = 0; i < 500; ++i) {
        ASSERT_TRUE(link->GetStatus());
        ASSERT_TRUE(link->GetParameters(static_cast<uint32_t>(buffer.Count()), buffer.Area()));
    }
    EXPECT_TRUE(std::vector<std::string>(LinkLogLines().begin() + static_cast<long>(from), LinkLogLines().end()).empty())
        << "1,000 answered reads wrote lines of their own";
    EXPECT_LT(std::filesystem::file_size(LogPath(LinkLog::kFileName)) - bytesBefore, 100u);

    // A refused read, a NACKed one and a command: each written whole.
    simulator->WithMachine(
        [](boardsim::BoardMachine& m) { m.RefuseNext(CommandCode::GetStatus, BoardStatus::Refused, 1); });
    EXPECT_FALSE(link->GetStatus());
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.NackNext(1); });
    EXPECT_TRUE(link->GetStatus());
    EXPECT_TRUE(link->Stop());
    const std::vector<std::string> lines = LinkLogLines();
    const std::vector<std::string> written(lines.begin() + static_cast<long>(from), lines.end());
    ASSERT_EQ(written.size(), 10u) << ::testing::PrintToString(written);
    EXPECT_EQ(written[0].rfind("1000 status reads answered in ", 0), 0u) << written[0];
    EXPECT_EQ(std::vector<std::string>(written.begin() + 1, written.end()),
              (std::vector<std::string>{"SendRequest", "Get Status", "SendRequest end 1", "SendRequest",
                                        "Get Status NACKed", "SendRequest end 0", "Stop", "SendRequest",
                                        "SendRequest end 0"}));
}

// Past the summary's period the count is written at the next answered read.
TEST_F(ZuInterfaceTest, TheCountOfAnsweredReadsIsWrittenOncePerPeriod) {
    InterfaceTimings timings = recorder.Timings();
    timings.routineSummaryMs = 0;
    link = std::make_unique<ZuInterface>(timings);
    ASSERT_TRUE(link->Connect(host));
    const size_t from = LinkLogLines().size();
    ASSERT_TRUE(link->GetStatus());
    ASSERT_TRUE(link->GetStatus());
    const std::vector<std::string> lines = LinkLogLines();
    ASSERT_EQ(lines.size() - from, 2u);
    for (size_t i = from; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].rfind("1 status reads answered in ", 0), 0u) << lines[i];
}

TEST_F(ZuInterfaceTest, SendRequestResultsAndLogLines) {
    const auto lastEnd = [this] {
        const std::vector<std::string> lines = LinkLogLines();
        return lines.empty() ? std::string() : lines.back();
    };
    // A busy board: answered NACK twice, then taken once.
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.NackNext(2); });
    const uint32_t sequence = link->CommandSequence();
    const size_t from = LinkLogLines().size();
    EXPECT_TRUE(link->SetOutputs(-1, 1, false));
    EXPECT_EQ(link->CommandSequence(), sequence + 3);
    EXPECT_EQ(recorder.Take(), (std::vector<int>{200, 200}));
    const std::vector<std::string> lines = LinkLogLines();
    EXPECT_EQ(std::vector<std::string>(lines.begin() + static_cast<long>(from), lines.end()), (std::vector<std::string>{"Set Outputs ln -1 Out 00000001", "SendRequest", "SendRequest end 0"}));
    int taken = 0;
    for (const boardsim::BoardRecord& r : simulator->Records()) {
        taken += r.code == CommandCode::SetOutputs ? 1 : 0;
    }
    EXPECT_EQ(taken, 1);

    // A non-zero status.
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.RefuseNext(CommandCode::ThcJog, BoardStatus::Refused, 1); });
    EXPECT_FALSE(link->ThcJog(1));
    EXPECT_EQ(link->LastResult(), 5);
    EXPECT_EQ(lastEnd(), "SendRequest end 1");

    // No answer at all.
    simulator->SetLinkLost(true);
    EXPECT_FALSE(link->ThcJog(0));
    EXPECT_EQ(link->LastResult(), -ETIMEDOUT);
    EXPECT_EQ(lastEnd(), "SendRequest end 110");
}

TEST_F(ZuInterfaceTest, GetParametersReadsTheBoardsValuesIntoTheSameRecords) {
    simulator->WithMachine([](boardsim::BoardMachine& m) { m.SetEncoders(77, 88); });
    ParameterBuffer buffer;
    const uint32_t zero = 0;
    const uint8_t flag = 0;
    ASSERT_TRUE(buffer.Add(2007, &zero, 4));
    ASSERT_TRUE(buffer.Add(69, &flag, 1));
    ASSERT_TRUE(buffer.Add(2008, &zero, 4));
    ASSERT_TRUE(link->GetParameters(static_cast<uint32_t>(buffer.Count()), buffer.Area()));
    buffer.Rewind();
    uint8_t value[256];
    uint32_t id = 0;
    size_t length = sizeof value;
    ASSERT_TRUE(buffer.Next(&id, value, &length));
    EXPECT_EQ(id, 2007u);
    EXPECT_EQ(wire::LoadU32(value), 77u);
    length = sizeof value;
    ASSERT_TRUE(buffer.Next(&id, value, &length));
    EXPECT_EQ(id, 69u);
    EXPECT_EQ(value[0], 1);
    length = sizeof value;
    ASSERT_TRUE(buffer.Next(&id, value, &length));
    EXPECT_EQ(wire::LoadU32(value), 88u);
}

// A board whose GetParameters replies differ from the request: each is refused
// and the caller's records stay as they were.
TEST_F(ZuInterfaceTest, GetParametersRefusesRepliesWithOtherRecords) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>& replyMessage)> spoil;
    };
    const std::vector<Case> cases = {
        {"another id", [](std::vector<uint8_t>& m) { m[12] = 70; }},
        {"another length", [](std::vector<uint8_t>& m) { m[15] = 2; }},
        {"records cut short", [](std::vector<uint8_t>& m) { m.erase(m.end() - 3, m.end()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string boardHost = UniqueLoopbackAddress();
        ScriptedBoard board(boardHost, [&](const PacketHeader& h, int) {
            // Echo the request as the reply (status 0), then spoil it.
            std::vector<uint8_t> message = board.Requests().back();
            message.erase(message.begin(), message.begin() + PacketHeader::kSize);
            c.spoil(message);
            return std::vector<ScriptedBoard::Datagram>{ScriptedBoard::Answer(h.sequence, PacketType::ACK, message)};
        });
        ASSERT_TRUE(board.IsBound());
        ZuInterface other(recorder.Timings());
        ASSERT_TRUE(other.Connect(boardHost));
        ParameterBuffer buffer;
        const uint32_t v = 0x11223344u;
        ASSERT_TRUE(buffer.Add(69, &v, 1));
        ASSERT_TRUE(buffer.Add(2, &v, 4));
        const std::vector<uint8_t> before(buffer.Area(), buffer.Area() + buffer.Count());
        EXPECT_FALSE(other.GetParameters(static_cast<uint32_t>(buffer.Count()), buffer.Area()));
        EXPECT_EQ(std::vector<uint8_t>(buffer.Area(), buffer.Area() + buffer.Count()), before);
    }
}

TEST_F(ZuInterfaceTest, NackRoundsResendTheOriginalRequestAndAreBounded) {
    const std::string boardHost = UniqueLoopbackAddress();
    // Always busy, and every NACK carries junk that the link copies over the message.
    ScriptedBoard board(boardHost, [](const PacketHeader& h, int) {
        return std::vector<ScriptedBoard::Datagram>{
            ScriptedBoard::Answer(h.sequence, PacketType::NACK, std::vector<uint8_t>(20, 0xEE))};
    });
    ASSERT_TRUE(board.IsBound());
    InterfaceTimings timings = recorder.Timings();
    timings.maxNackRounds = 3;
    ZuInterface busy(timings);
    ASSERT_TRUE(busy.Connect(boardHost));
    EXPECT_FALSE(busy.FeedOverride(40.0f));
    const std::vector<ScriptedBoard::Datagram> sent = board.Requests();
    ASSERT_EQ(sent.size(), 3u);
    for (const ScriptedBoard::Datagram& d : sent) {
        // Command code and payload as built; only the sequence numbers change.
        EXPECT_EQ(wire::LoadU16(d.data() + 16), static_cast<uint16_t>(CommandCode::FeedOverride));
        EXPECT_EQ(d.size(), 16u + 8u + 4u);
        EXPECT_EQ(wire::LoadF32(d.data() + 24), 0.4f);
    }
    EXPECT_EQ(busy.LastResult(), 1);
    EXPECT_EQ(LinkLogLines().back(), "SendRequest end -1");
}

// A request to stop the program comes while commands of a run wait in the
// queue: none of them reaches the board, before or after the Stop (which
// drops them); what is queued after the Stop goes as usual. A queued dwell
// once went out between the request and the Stop.
TEST_F(ZuInterfaceTest, NothingQueuedGoesOutBetweenARequestToStopAndTheStop) {
    std::atomic<int> request{0};
    link->HoldQueuedCommandsOn(&request);
    const auto delays = [&] {
        int n = 0;
        for (const boardsim::BoardRecord& r : simulator->Records())
            n += r.code == CommandCode::Delay ? 1 : 0;
        return n;
    };
    // Held only once the request is made.
    ASSERT_TRUE(link->Delay(10, 5, 1, true));
    link->SendData();
    ASSERT_EQ(delays(), 1);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(link->Delay(20 + i, 5, 1, true));
    request.store(15);
    link->SendData();
    EXPECT_EQ(delays(), 1) << "a command queued before the request went out after it";
    EXPECT_EQ(link->QueueSize(), 3u);
    ASSERT_TRUE(link->Stop());
    EXPECT_EQ(link->QueueSize(), 0u);
    ASSERT_TRUE(link->Delay(30, 5, 1, true));
    link->SendData();
    EXPECT_EQ(delays(), 2) << "a command queued after the Stop was kept back";
}

TEST_F(ZuInterfaceTest, SendAndWaitMotionPollsUntilTheBoardMoves) {
    recorder.Take();
    EXPECT_TRUE(link->JogOn(0, 600.0f, JogDirection::Plus));
    EXPECT_TRUE(recorder.Take().empty()) << "moving at the first poll: no wait";

    // A board that stays idle (a jog of speed 0 does not move): four more polls, then false.
    ASSERT_TRUE(link->JogOff(0));
    EXPECT_FALSE(link->JogOn(0, 0.0f, JogDirection::Plus));
    EXPECT_EQ(recorder.Take(), (std::vector<int>{50, 50, 50, 50}));
    // Every pad speed 0 is the pad's stop: sent, with no start to wait for.
    EXPECT_TRUE(link->JogAxes(1, {0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(recorder.Take().empty());

    bool called = false;
    EXPECT_FALSE(link->SendAndWaitMotion([&] {
        called = true;
        return false;
    }));
    EXPECT_TRUE(called);
}

TEST_F(ZuInterfaceTest, FirmwareUpdateModeCarriesThisComputersAddress) {
    uint32_t address = 0;
    if (!platform::LocalHostAddress(&address)) {
        EXPECT_FALSE(link->SetFirmwareUpdateMode());
        return;
    }
    ASSERT_TRUE(link->SetFirmwareUpdateMode());
    const boardsim::BoardRecord r = simulator->Records().back();
    EXPECT_EQ(r.code, CommandCode::SetFirmwareUpdateMode);
    EXPECT_EQ(r.payload, Bytes()
                             .U8(static_cast<uint8_t>(address >> 24))
                             .U8(static_cast<uint8_t>(address >> 16))
                             .U8(static_cast<uint8_t>(address >> 8))
                             .U8(static_cast<uint8_t>(address))
                             .U32(kFirmwareGuard1)
                             .U32(kFirmwareGuard2)
                             .v);
}

TEST_F(ZuInterfaceTest, ConnectAndDisconnect) {
    EXPECT_TRUE(link->IsConnected());
    link->Disconnect();
    EXPECT_FALSE(link->IsConnected());
    EXPECT_FALSE(link->GetStatus());
    EXPECT_FALSE(link->Connect("no-such-host.invalid"));
    EXPECT_FALSE(link->IsConnected());
    ASSERT_TRUE(link->Connect(host));
    EXPECT_TRUE(link->GetStatus());
}

}  // namespace

namespace stop_ahead {

using boardsim::PacketEvent;

int StopsTaken(boardsim::BoardSimulator& simulator) {
    const std::vector<boardsim::BoardRecord> records = simulator.Records();
    return static_cast<int>(std::count_if(records.begin(), records.end(),
                                          [](const boardsim::BoardRecord& r) { return r.code == CommandCode::Stop; }));
}

bool Within(const std::function<bool()>& done, int ms) {
    for (int i = 0; i < ms && !done(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// The Stop goes ahead of everything: asked while another thread waits out a
// board that does not answer its status request, it is on the wire at once,
// not after that request's attempts; it is sent again at every attempt until
// the board answers it, and nothing else goes to the board meanwhile. Until
// the hold is released, a command that moves is refused; one that does not
// goes once the Stop is answered.
TEST_F(ZuInterfaceTest, AStopGoesOutAtOnceAndAloneUntilTheBoardAnswersIt) {
    simulator->LoseAnswersTo(CommandCode::GetStatus, 1);
    std::thread waiting([&] { EXPECT_FALSE(link->GetStatus()); });
    // The status request is under way: its first attempt is out.
    ASSERT_TRUE(Within(
        [&] {
            const std::vector<PacketEvent> packets = simulator->Packets();
            return std::any_of(packets.begin(), packets.end(),
                               [](const PacketEvent& p) { return p.code == CommandCode::GetStatus; });
        },
        5000));
    // The first five Stops are lost on their way.
    simulator->LoseRequestsOf(CommandCode::Stop, 5);
    const uint64_t asked = platform::MonotonicUs();
    const uint64_t request = link->RequestStop();
    EXPECT_TRUE(link->StopOnTheWire());
    ASSERT_TRUE(Within([&] { return !link->StopOnTheWire(); }, 5000)) << "the Stop was never answered";
    waiting.join();

    const std::vector<PacketEvent> packets = simulator->Packets();
    const auto firstStop = std::find_if(packets.begin(), packets.end(),
                                        [](const PacketEvent& p) { return p.code == CommandCode::Stop; });
    ASSERT_NE(firstStop, packets.end());
    EXPECT_LT(firstStop->receivedUs - asked, 100'000u) << "the Stop waited for the status request's attempts";
    const auto taken = std::find_if(firstStop, packets.end(), [](const PacketEvent& p) {
        return p.code == CommandCode::Stop && p.answer == PacketEvent::Answer::Executed;
    });
    ASSERT_NE(taken, packets.end());
    EXPECT_EQ(taken - firstStop, 5) << "each lost Stop was sent again at once";
    for (auto p = firstStop; p != taken; ++p) {
        EXPECT_EQ(p->code, CommandCode::Stop) << "something else went out before the Stop was answered";
        EXPECT_EQ(p->sequence, firstStop->sequence) << "a Stop sent again under new numbers";
    }
    EXPECT_EQ(StopsTaken(*simulator), 1) << "the board carried out a Stop twice";

    // Held: a jog is refused and sends nothing; a status read goes.
    const size_t before = simulator->Packets().size();
    EXPECT_FALSE(link->JogOn(0, 100.0f, JogDirection::Plus));
    EXPECT_EQ(simulator->Packets().size(), before) << "a jog went out with the stop's hold open";
    EXPECT_TRUE(link->GetStatus());
    link->ReleaseStopHold(request);
    EXPECT_TRUE(link->JogOn(0, 100.0f, JogDirection::Plus));
}

// A Stop asked of a board that took one and has been sent nothing that
// moves since is not sent again; after a move it is.
TEST_F(ZuInterfaceTest, ASecondStopGoesOutOnlyAfterSomethingMoved) {
    ASSERT_TRUE(link->Stop());
    ASSERT_TRUE(link->Stop());
    EXPECT_EQ(StopsTaken(*simulator), 1);
    ASSERT_TRUE(link->JogOn(0, 100.0f, JogDirection::Plus));
    ASSERT_TRUE(link->Stop());
    EXPECT_EQ(StopsTaken(*simulator), 2);
}

// While the controller drives the board, a status left unanswered stops it
// and counts as a silence of the connection it was asked on. One asked on a
// link a connect has closed and not yet opened again went nowhere: it
// neither counts against the connection opened next nor holds back its
// commands with a stop.
TEST_F(ZuInterfaceTest, AnUnansweredStatusStopsTheBoardOnlyOnTheConnectionItWasAskedOn) {
    link->StopWhenSilent(true);
    link->Disconnect();
    EXPECT_FALSE(link->GetStatus());
    ASSERT_TRUE(link->Connect(host));
    EXPECT_EQ(link->Silences(), 0u) << "a request on the closed link counted against the new connection";
    EXPECT_TRUE(link->JogOn(0, 100.0f, JogDirection::Plus)) << "the new connection held by a stop for the closed one";
    EXPECT_EQ(StopsTaken(*simulator), 0);

    simulator->LoseAnswersTo(CommandCode::GetStatus, 1);
    EXPECT_FALSE(link->GetStatus());
    EXPECT_EQ(link->Silences(), 1u);
    EXPECT_TRUE(Within([&] { return StopsTaken(*simulator) == 1; }, 5000)) << "the silent board was not stopped";
}

}  // namespace stop_ahead
