#pragma once
// The board simulator: a BoardMachine behind a UDP socket on port 8888 of an
// address of its own, answering the link's packets as the board does. It is
// what the program talks to when no board is configured, and what the
// controller and application tests run against (in-process, on its own
// thread, each test on its own loopback address).
//
// As a board it: answers ACK with the command's reply, or NACK while busy;
// keeps each reply per sender and packet sequence, so a request sent again
// after a lost answer is answered from the cache and never executed twice;
// ignores datagrams that are short, inconsistent or fail their CRC.
//
// For tests it can: lose, corrupt, duplicate and delay datagrams (seeded, so
// a run repeats); stop answering (link loss); run simulated time at a speed
// factor or only when stepped; and everything BoardMachine's controls offer.
//
// Thread rule: every public function may be called from any thread while the
// simulator runs; the machine is guarded by one lock. Start and Stop from one
// thread. The socket and the thread are closed and joined by Stop or the
// destructor.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "boardsim/BoardMachine.h"
#include "platform/UdpSocket.h"
#include "protocol/PacketHeader.h"

namespace boardsim {

// Deliberate faults of the network between program and board. Each
// probability applies to each datagram, in both directions.
struct NetworkFaults {
    double loss = 0.0;         // dropped
    double corruption = 0.0;   // one byte changed
    double duplication = 0.0;  // delivered twice
    double delay = 0.0;        // held back delayMs before delivery
    int delayMs = 0;
    uint32_t seed = 1;
};

// One DATA packet the simulator received and how it answered.
struct PacketEvent {
    uint32_t sequence = 0;
    CommandCode code{};
    enum class Answer { Executed, FromCache, Nack, Dropped } answer = Answer::Executed;
    // When it arrived (platform::MonotonicUs, the clock of every process on
    // this computer), lost or not: the time it went on the wire, give or
    // take the loopback's microseconds.
    uint64_t receivedUs = 0;
    // Its answer was lost on the way back (or none went out): the sender
    // heard nothing of it.
    bool answerLost = false;
};

class BoardSimulator {
public:
    struct Options {
        std::string host = "127.0.0.1";
        uint16_t port = 8888;
        // Simulated seconds per real second; 0 = time moves only by Advance.
        double timeScale = 1.0;
    };

    explicit BoardSimulator(Options options);
    BoardSimulator() : BoardSimulator(Options{}) {}
    ~BoardSimulator();
    BoardSimulator(const BoardSimulator&) = delete;
    BoardSimulator& operator=(const BoardSimulator&) = delete;

    // Binds the socket and starts the thread. 0 or an errno value.
    int Start();
    void Stop();
    const Options& GetOptions() const { return options; }

    // ---- Network faults
    void SetNetworkFaults(const NetworkFaults& faults);
    // While lost, every datagram is ignored (the board does not answer).
    void SetLinkLost(bool lost);
    // The next count commands of this code are taken, but no answer to them
    // arrives, not even to the program's resends of them: the board acts on
    // a command the program counts as failed.
    void LoseAnswersTo(CommandCode code, int count);
    // The next count datagrams carrying this command are lost on their way
    // to the board: it neither takes nor answers them (a request and its
    // resends lost while the rest of the link works).
    void LoseRequestsOf(CommandCode code, int count);

    // Switches the board off and on (BoardMachine::PowerCycle); the replies
    // it kept for resent requests go with its memory.
    void PowerCycle();
    // Switches the board off and on right after it has taken and answered
    // the count-th next command of this code (the answer still goes out): a
    // restart at an exact point of a sequence of commands. Returns how many
    // records the board held when armed: the restart follows the count-th
    // record of that code after them.
    size_t PowerCycleAfter(CommandCode code, int count);
    // Stops answering (SetLinkLost(true)) right after it has taken and
    // answered the count-th next command of this code: a board gone silent
    // at an exact point.
    void LoseLinkAfter(CommandCode code, int count);

    // ---- Time
    void SetTimeScale(double scale);
    // Moves simulated time forward by ms (in 1 ms steps).
    void Advance(int64_t ms);

    // ---- The machine: runs fn under the simulator's lock. Tests use it for
    // the machine's controls and for reading its record and state.
    template <class Fn>
    auto WithMachine(Fn&& fn) {
        std::lock_guard<std::mutex> guard(lock);
        return fn(machine);
    }
    BoardSnapshot Snapshot();
    std::vector<BoardRecord> Records();
    std::vector<PacketEvent> Packets();

    // Waits (real time, at most timeoutMs) until pred(machine) holds; true
    // when it did.
    bool WaitFor(const std::function<bool(const BoardMachine&)>& pred, int timeoutMs);

private:
    struct Outgoing {
        uint64_t dueUs;  // monotonic clock
        std::vector<uint8_t> bytes;
        platform::UdpAddress to;
    };
    struct CachedReply {
        platform::UdpAddress from;
        uint32_t sequence;
        std::vector<uint8_t> request;  // the payload, to tell a resend from a new request
        std::vector<uint8_t> packet;
    };

    void Run();
    void Handle(const uint8_t* datagram, size_t size, const platform::UdpAddress& from);
    // False when the network lost the packet.
    bool Deliver(std::vector<uint8_t> packet, const platform::UdpAddress& to);
    void SendDue();
    bool Chance(double p);

    Options options;
    platform::UdpSocket socket;
    std::jthread thread;
    std::atomic<bool> running{false};

    // Guards everything below.
    std::mutex lock;
    BoardMachine machine;
    NetworkFaults faults;
    std::mt19937 random{1};
    bool linkLost = false;
    CommandCode silencedCode{};
    int silencedLeft = 0;
    // The senders and sequences of the taken commands whose answers are lost.
    std::vector<std::pair<platform::UdpAddress, uint32_t>> silencedSequences;
    CommandCode droppedCode{};
    int droppedLeft = 0;
    CommandCode restartCode{};
    int restartLeft = 0;
    CommandCode loseLinkCode{};
    int loseLinkLeft = 0;
    double timeScale = 1.0;
    uint64_t lastRealUs = 0;
    double pendingSimUs = 0.0;
    std::deque<CachedReply> cache;
    std::vector<Outgoing> outgoing;
    std::vector<PacketEvent> packets;
};

}  // namespace boardsim
