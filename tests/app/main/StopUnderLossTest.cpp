// The Stop on a link that loses seven datagrams in ten, mid-cut, in the real
// window against the simulator. Whether the operator leaves (OK in the leave
// dialog) or nobody is there and a status request goes unanswered, the first
// Stop is on the wire at once, ahead of whatever the program was sending or
// sending again, and the board rests with its torch and outputs off within
// about a second: each attempt carries the Stop again until the board has
// answered it. Several loss seeds, each a run of its own.
//
// The times are the simulator's: when each datagram reached it (lost or not)
// against the moment the OK was clicked, or the moment the program gave up
// the unanswered status request. The board rests the instant it takes a Stop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "app/main/CuttingSession.h"
#include "app/main/WindowClose.h"
#include "platform/Clock.h"

namespace {

using boardsim::PacketEvent;

constexpr uint32_t kLossSeeds[] = {11, 29, 47, 83, 131};
constexpr double kLoss = 0.7;
// A status request is given up this long after its last attempt went out:
// the link's wait for an answer.
constexpr uint64_t kAnswerWaitUs = 200'000;

// Seconds from one microsecond stamp of the monotonic clock to another.
double Seconds(uint64_t fromUs, uint64_t toUs) {
    return (static_cast<double>(toUs) - static_cast<double>(fromUs)) / 1e6;
}

// The first Stop datagram that reached the simulator at or after fromUs,
// lost or not; and the first the board took.
std::optional<uint64_t> FirstStop(const std::vector<PacketEvent>& packets, uint64_t fromUs, bool taken) {
    for (const PacketEvent& p : packets) {
        if (p.code != CommandCode::Stop || p.receivedUs < fromUs)
            continue;
        if (!taken || p.answer == PacketEvent::Answer::Executed)
            return p.receivedUs;
    }
    return std::nullopt;
}

// When the program gave up the first status request sent at or after fromUs
// that got no answer at any attempt: its last attempt plus the wait for the
// answer. Only a request followed by a later one (of any command: the
// program numbers its datagrams in one series) counts as given up.
std::optional<uint64_t> FirstUnansweredStatus(const std::vector<PacketEvent>& packets, uint64_t fromUs) {
    struct Request {
        uint64_t firstUs = 0, lastUs = 0;
        bool answered = false;
    };
    std::map<uint32_t, Request> requests;
    uint32_t lastSequence = 0;
    for (const PacketEvent& p : packets) {
        lastSequence = std::max(lastSequence, p.sequence);
        if (p.code != CommandCode::GetStatus || p.receivedUs < fromUs)
            continue;
        Request& r = requests[p.sequence];
        if (r.firstUs == 0)
            r.firstUs = p.receivedUs;
        r.lastUs = p.receivedUs;
        r.answered = r.answered || !p.answerLost;
    }
    std::optional<uint64_t> given;
    for (const auto& [sequence, r] : requests) {
        if (!r.answered && sequence < lastSequence && (!given || r.lastUs + kAnswerWaitUs < *given))
            given = r.lastUs + kAnswerWaitUs;
    }
    return given;
}

class StopUnderLossTest : public TwoSquaresSession, public testing::WithParamInterface<uint32_t> {
protected:
    void LoseSevenInTen() {
        boardsim::NetworkFaults faults;
        faults.loss = kLoss;
        faults.seed = GetParam();
        simulator->SetNetworkFaults(faults);
    }

    // The board took a Stop after fromUs; then, once whatever the program
    // does after it is over, it rests unlit with every output off.
    uint64_t BoardStoppedSince(uint64_t fromUs, const char* evidence) {
        std::optional<uint64_t> taken;
        EXPECT_TRUE(WaitUntil([&] { return (taken = FirstStop(simulator->Packets(), fromUs, true)).has_value(); },
                              std::chrono::seconds(30)))
            << "no Stop reached the board" << Evidence(evidence);
        EXPECT_TRUE(WaitUntil([&] {
            const boardsim::BoardSnapshot b = simulator->Snapshot();
            return b.idle && !b.torchOn && b.queued == 0 && b.outputs == 0;
        })) << "the board did not come to rest unlit" << Evidence(evidence);
        return taken.value_or(fromUs);
    }
};

// OK in the leave dialog mid-cut, the loss switched on just before it.
TEST_P(StopUnderLossTest, TheLeavesStopGoesOutAtOnceAndTheBoardRestsWithinASecond) {
    ASSERT_NO_FATAL_FAILURE(CuttingWithTheTorchLit());
    ASSERT_TRUE(RequestWindowClose(window));
    ASSERT_TRUE(ScreenShows("loss-leave.png", LeaveWarningShown, std::chrono::seconds(15)))
        << "no leave dialog" << Evidence("loss-leave");
    ASSERT_TRUE(simulator->Snapshot().torchOn) << "the cut ended before the leave";
    LoseSevenInTen();
    // The OK is taken as its button is let go, the last thing a click does:
    // the time counts from the end of the click. One a loaded machine did
    // not take is made again, and the time counts from the last before the
    // Stop.
    constexpr int kOkX = 721, kOkY = 466;
    uint64_t clickBeganUs = 0, clickedUs = 0;
    std::optional<uint64_t> firstStop;
    for (int tries = 0; tries < 4 && !firstStop; ++tries) {
        clickBeganUs = platform::MonotonicUs();
        ASSERT_TRUE(Click(kOkX, kOkY));
        clickedUs = platform::MonotonicUs();
        WaitUntil([&] { return (firstStop = FirstStop(simulator->Packets(), clickBeganUs, false)).has_value(); },
                  std::chrono::seconds(6));
    }
    ASSERT_TRUE(firstStop.has_value()) << "no Stop after the leave's OK" << Evidence("loss-leave-ok");
    const uint64_t restUs = BoardStoppedSince(clickBeganUs, "loss-leave-rest");
    std::printf("seed %u: leave's OK to the first Stop on the wire %.3f s, to the board at rest %.3f s\n", GetParam(),
                Seconds(clickedUs, *firstStop), Seconds(clickedUs, restUs));
    EXPECT_LE(Seconds(clickedUs, *firstStop), 0.2) << "the Stop waited behind other traffic";
    EXPECT_LE(Seconds(clickedUs, restUs), 1.0) << "the board went on cutting";
}

// Nobody there: the loss switched on mid-cut, the program finds a status
// request unanswered and stops the board by itself.
TEST_P(StopUnderLossTest, TheLostLinksStopGoesOutAtOnceAndTheBoardRestsWithinASecondAndAHalf) {
    ASSERT_NO_FATAL_FAILURE(CuttingWithTheTorchLit());
    const uint64_t lossUs = platform::MonotonicUs();
    LoseSevenInTen();
    const uint64_t restUs = BoardStoppedSince(lossUs, "loss-link-rest");
    const std::vector<PacketEvent> packets = simulator->Packets();
    const std::optional<uint64_t> givenUp = FirstUnansweredStatus(packets, lossUs);
    ASSERT_TRUE(givenUp.has_value()) << "the board was stopped before any status went unanswered";
    const std::optional<uint64_t> firstStop = FirstStop(packets, lossUs, false);
    ASSERT_TRUE(firstStop.has_value());
    std::printf("seed %u: unanswered status to the first Stop on the wire %.3f s, to the board at rest %.3f s\n",
                GetParam(), Seconds(*givenUp, *firstStop), Seconds(*givenUp, restUs));
    EXPECT_LE(Seconds(*givenUp, *firstStop), 0.2) << "the Stop waited behind other traffic";
    EXPECT_LE(Seconds(*givenUp, restUs), 1.5) << "the board went on cutting";
}

INSTANTIATE_TEST_SUITE_P(Seeds, StopUnderLossTest, testing::ValuesIn(kLossSeeds));

}  // namespace
