/*
 * Runs the UDP request and answer exchange against a scripted board on a loopback address and
 * checks what the caller gets back, what went on the wire and what was traced. The board's handler
 * receives each request's header and returns the datagrams to send back, so a test chooses between
 * silence, good answers and malformed ones. Pauses between attempts go into a list, which makes
 * the retry schedule something to compare exactly. A board has to be bound and the link opened
 * before a request can be answered, and a trace is closed before its text is read.
 */
#include "motion/UdpLink.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "ScriptedBoard.h"
#include "support/Loopback.h"
#include "support/ScratchTempFolder.h"
#include "support/FileText.h"

namespace {

using Datagram = ScriptedBoard::Datagram;

// The pauses are recorded instead of slept. A board that answers is given a
// long time-out, so a slow machine never turns an answer into a lost one; a
// board that is meant to stay silent, a short one.
constexpr int kSilentTimeoutMs = 40;
constexpr int kAnswerTimeoutMs = 2000;
// A link of five attempts whose pause callback fills a list. The callback holds this object's
// address, so the object must stay where it was built; the mutex member already rules out copying.
// The list and the mutex are declared before the link so that they exist before it and outlive it.
// The last test shows the other two numbers at work: 200 is the pause after a failed send, 25 the
// step by which the pause after each attempt grows.
struct FastLink {
    std::vector<int> pauses;
    std::mutex lock;
    UdpLink link;
    explicit FastLink(int receiveTimeoutMs)
        : link(LinkTimings{5, receiveTimeoutMs, 200, 25, [this](int ms) {
                               std::lock_guard<std::mutex> guard(lock);
                               pauses.push_back(ms);
                           }}) {}
};

class UdpLinkTest : public ScratchTempFolderTest {
protected:
    // Each test gets its own loopback address, so boards on the same fixed port do not meet each
    // other's datagrams.
    std::string host = UniqueLoopbackAddress();
    FastLink fast{kSilentTimeoutMs};
    UdpLink& link = fast.link;
    uint8_t reply[64] = {};
    // A value no answer can have: still -1 after a request means the link did not report a length.
    int replyLength = -1;

    int Request(const std::vector<uint8_t>& payload) {
        return link.Request(payload.data(), static_cast<int>(payload.size()), reply, sizeof reply, &replyLength);
    }
};

TEST_F(UdpLinkTest, SilentBoardCostsFiveAttemptsWithGrowingPauses) {
    ScriptedBoard board(host, [](const PacketHeader&, int) { return std::vector<Datagram>{}; });
    ASSERT_TRUE(board.IsBound());
    ASSERT_EQ(link.Open(host, kBoardPort), 0);
    ASSERT_TRUE(link.OpenTrace(folder + "-trace.txt"));

    EXPECT_EQ(Request({1, 2, 3}), ETIMEDOUT);
    // The pause after attempt i is i times 25 ms, counted from 0, and the fifth attempt is
    // followed by one too.
    EXPECT_EQ(fast.pauses, (std::vector<int>{0, 25, 50, 75, 100}));
    // Each time-out counts as one error, while the malformed answers in the next test count none.
    EXPECT_EQ(link.Errors(), 5);
    EXPECT_EQ(link.PacketsSent(), 5);

    // Every attempt carries the request's sequence with a new tick and CRC.
    const std::vector<Datagram> sent = board.Requests();
    ASSERT_EQ(sent.size(), 5u);
    for (const Datagram& d : sent) {
        const PacketHeader h = PacketHeader::Load(d.data());
        EXPECT_EQ(h.sequence, 1u);
        EXPECT_EQ(h.type, static_cast<uint16_t>(PacketType::DATA));
        EXPECT_EQ(CheckPacket(d.data(), d.size()), PacketCheck::Ok);
    }
    // Four silent waits lie between the first and the fifth send, so their ticks are compared
    // rather than those of neighbours.
    EXPECT_NE(PacketHeader::Load(sent[0].data()).tick, PacketHeader::Load(sent[4].data()).tick);

    link.CloseTrace();
    const std::string trace = ReadFileText(folder + "-trace.txt");
    for (int i = 0; i < 5; ++i) {
        // 110 is ETIMEDOUT on Linux, written to the trace as a plain number.
        EXPECT_NE(trace.find("RecvError 110, retry " + std::to_string(i) + "\n"), std::string::npos) << trace;
    }
    EXPECT_NE(trace.find("SendRequest Error 110, retry 0\n"), std::string::npos);
    EXPECT_EQ(trace.rfind("Open\n", 0), 0u);

    // The next request carries the next number, also after Close and Open.
    link.Close();
    // A second Close on a closed link must be harmless.
    link.Close();
    ASSERT_EQ(link.Open(host, kBoardPort), 0);
    fast.pauses.clear();
    EXPECT_EQ(Request({}), ETIMEDOUT);
    // Five attempts used up one number, and reopening does not restart the count: a restart would
    // show 1 here.
    EXPECT_EQ(PacketHeader::Load(board.Requests().back().data()).sequence, 2u);
}

TEST_F(UdpLinkTest, AnswerKindsAndMalformedDatagrams) {
    struct Case {
        const char* name;
        // The answer to each attempt, given the request's sequence.
        std::function<std::vector<Datagram>(uint32_t sequence)> answer;
        int result;
        size_t attempts;
        std::vector<uint8_t> copied;  // reply bytes expected (empty: reply left alone)
        // Zero in all the cases, as an unusable answer is retried without being counted as an
        // error.
        int errors;
    };
    const std::vector<uint8_t> four = {0xA1, 0xA2, 0xA3, 0xA4};
    const std::vector<Case> cases = {
        {"ACK", [&](uint32_t s) { return std::vector<Datagram>{ScriptedBoard::Answer(s, PacketType::ACK, four)}; },
         0, 1, four, 0},
        {"NACK ends at once with its payload copied",
         [&](uint32_t s) { return std::vector<Datagram>{ScriptedBoard::Answer(s, PacketType::NACK, four)}; },
         UdpLink::kNack, 1, four, 0},
        {"EACK fails each attempt, payload still copied",
         [&](uint32_t s) { return std::vector<Datagram>{ScriptedBoard::Answer(s, PacketType::EACK, four)}; },
         UdpLink::kInvalidAnswer, 5, four, 0},
        {"bad CRC is not an error",
         [&](uint32_t s) {
             Datagram d = ScriptedBoard::Answer(s, PacketType::ACK, four);
             // One bit changed after the packet was sealed, so the checksum no longer matches.
             d[17] ^= 1;
             return std::vector<Datagram>{d};
         },
         UdpLink::kInvalidAnswer, 5, {}, 0},
        {"shorter than a header",
         [&](uint32_t s) {
             Datagram d = ScriptedBoard::Answer(s, PacketType::ACK, four);
             // Cuts the datagram off just before its length field, which starts at byte 10.
             d.resize(10);
             return std::vector<Datagram>{d};
         },
         UdpLink::kInvalidAnswer, 5, {}, 0},
        {"length field beyond the datagram",
         [&](uint32_t s) {
             Datagram d = ScriptedBoard::Answer(s, PacketType::ACK, four);
             wire::StoreU16(d.data() + 10, 40);
             // Sealed again after the length was changed to 40, so the checksum is right and the
             // refusal can come only from the length check.
             SealPacket(d.data(), d.size());
             return std::vector<Datagram>{d};
         },
         UdpLink::kInvalidAnswer, 5, {}, 0},
        {"larger than any packet",
         [&](uint32_t s) {
             Datagram d = ScriptedBoard::Answer(s, PacketType::ACK, four);
             d.resize(700, 0xEE);
             return std::vector<Datagram>{d};
         },
         UdpLink::kInvalidAnswer, 5, {}, 0},
        {"payload longer than the reply buffer",
         [&](uint32_t s) {
             // A well-formed packet one byte too long for the 64-byte buffer: it is refused whole,
             // not cut to fit.
             return std::vector<Datagram>{ScriptedBoard::Answer(s, PacketType::ACK, std::vector<uint8_t>(65, 0x77))};
         },
         UdpLink::kInvalidAnswer, 5, {}, 0},
        {"a stale answer first is read past within the attempt",
         [&](uint32_t s) {
             // For the first request, numbered 1, these carry 0, 8 and 1. The two wrong numbers
             // are read past without ending the attempt, whereas a malformed datagram ends it;
             // hence one packet sent here and five there.
             return std::vector<Datagram>{ScriptedBoard::Answer(s - 1, PacketType::ACK, {1}),
                                          ScriptedBoard::Answer(s + 7, PacketType::ACK, {2}),
                                          ScriptedBoard::Answer(s, PacketType::ACK, four)};
         },
         0, 1, four, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string caseHost = UniqueLoopbackAddress();
        ScriptedBoard board(caseHost, [&](const PacketHeader& h, int) { return c.answer(h.sequence); });
        ASSERT_TRUE(board.IsBound());
        // A new link for each case starts its sequence and counters afresh. With the long
        // time-out, five quick attempts that each got a bad answer are told apart from five
        // time-outs.
        FastLink caseLink(kAnswerTimeoutMs);
        ASSERT_EQ(caseLink.link.Open(caseHost, kBoardPort), 0);
        // The reply buffer is 64 bytes inside a larger canary area.
        uint8_t area[96];
        // The reply buffer is bytes 16 to 79, so bytes 15 and 80 are its nearest neighbours and
        // must keep 0xCD.
        std::fill(std::begin(area), std::end(area), 0xCD);
        int length = -1;
        const std::vector<uint8_t> payload = {5, 6};
        EXPECT_EQ(caseLink.link.Request(payload.data(), 2, area + 16, 64, &length), c.result);
        EXPECT_EQ(caseLink.link.PacketsSent(), static_cast<int>(c.attempts));
        EXPECT_EQ(caseLink.link.Errors(), c.errors);
        if (!c.copied.empty()) {
            EXPECT_EQ(length, static_cast<int>(c.copied.size()));
            EXPECT_TRUE(std::equal(c.copied.begin(), c.copied.end(), area + 16));
        } else {
            // A refused answer leaves both the length and the first reply byte as they were.
            EXPECT_EQ(length, -1);
            EXPECT_EQ(area[16], 0xCD);
        }
        EXPECT_EQ(area[15], 0xCD);
        EXPECT_EQ(area[80], 0xCD) << "nothing written past the reply buffer";
    }
}

TEST_F(UdpLinkTest, AnswersFromAnotherSenderAreNeverTaken) {
    platform::UdpSocket stranger;
    // Port 0 lets the system pick a free port. The address is the board's own, so the link has to
    // compare the sender's port as well to tell the two apart.
    ASSERT_EQ(stranger.Bind(host, 0), 0);
    ScriptedBoard* boardPtr = nullptr;
    ScriptedBoard board(host, [&](const PacketHeader& h, int) {
        // The board stays silent; a stranger on the same address answers.
        const Datagram d = ScriptedBoard::Answer(h.sequence, PacketType::ACK, {1, 2, 3, 4});
        (void)stranger.SendTo(d.data(), d.size(), boardPtr->LastSender());
        return std::vector<Datagram>{};
    });
    // The handler needs the board it is passed to, so it goes through a pointer. It is set before
    // the link opens, thus before a request can make the handler run.
    boardPtr = &board;
    ASSERT_TRUE(board.IsBound());
    ASSERT_EQ(link.Open(host, kBoardPort), 0);
    // Each attempt met an acknowledgement with the right sequence, yet the result is the same as
    // for silence.
    EXPECT_EQ(Request({1}), ETIMEDOUT);
    EXPECT_EQ(replyLength, -1);
}

TEST_F(UdpLinkTest, PacketTraceLines) {
    ScriptedBoard board(host, [](const PacketHeader& h, int) {
        return std::vector<Datagram>{ScriptedBoard::Answer(h.sequence, PacketType::ACK, {0x0a, 0xff})};
    });
    ASSERT_TRUE(board.IsBound());
    // The long time-out keeps a slow answer from causing a second attempt, whose lines would upset
    // the three read below.
    FastLink answered(kAnswerTimeoutMs);
    ASSERT_EQ(answered.link.Open(host, kBoardPort), 0);
    const std::string path = folder + "-trace.txt";
    ASSERT_TRUE(answered.link.OpenTrace(path));
    const uint8_t payload[] = {0x01, 0x20, 0x03};
    EXPECT_EQ(answered.link.Request(payload, 3, reply, sizeof reply, &replyLength), 0);
    answered.link.CloseTrace();
    std::istringstream lines(ReadFileText(path));
    std::string open, sent, received;
    std::getline(lines, open);
    std::getline(lines, sent);
    std::getline(lines, received);
    EXPECT_EQ(open, "Open");
    // The tick (10 characters after the direction) varies; the rest is fixed.
    ASSERT_EQ(sent.size(), 42u) << sent;
    // Two characters of direction, ten of tick and thirty of type, sequence, length and hex bytes
    // make the 42. The sizes are asserted first because substr throws when it starts past the end.
    EXPECT_EQ(sent.substr(0, 2), "S ");
    EXPECT_EQ(sent.substr(12), " DATA        1   3    01 20 03");
    ASSERT_GT(received.size(), 12u) << received;
    EXPECT_EQ(received.substr(0, 2), "R ");
    EXPECT_EQ(received.substr(12), "  ACK        1   2    0a ff");
}

TEST_F(UdpLinkTest, OpenFailsForAnUnknownHostAndRefusesOversizedRequests) {
    // Names under .invalid are reserved never to resolve, so the failure does not depend on the
    // network.
    EXPECT_EQ(link.Open("no-such-host.invalid", kBoardPort), EHOSTUNREACH);
    EXPECT_FALSE(link.IsOpen());
    std::vector<uint8_t> big(513);
    EXPECT_EQ(link.Request(big.data(), 513, reply, sizeof reply, &replyLength), EMSGSIZE);
    // The oversized request was refused before it took a sequence number, and on a link that is
    // not open, so the size is checked ahead of the socket.
    EXPECT_EQ(link.Sequence(), 0u);
    // A request on a closed link fails with the socket's error, attempts and all.
    EXPECT_EQ(Request({1}), EBADF);
    // Each failed send pauses 200 ms and then the usual growing step. The list was not cleared
    // after the oversized request, so the match also shows that one made no attempt.
    EXPECT_EQ(fast.pauses, (std::vector<int>{200, 0, 200, 25, 200, 50, 200, 75, 200, 100}));
}

}  // namespace
